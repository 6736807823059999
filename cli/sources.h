// Opening the two sources of readings for one run: the kernel's hwmon chips through libsensors
// and the board's chip through the sensor library, with the reason when the board has none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "exports.h"
#include "hwmon_model.h"
#include "hwmon_source.h"
#include "snapshot.h"

namespace mbsensors {

struct Sources {
  std::unique_ptr<kernel::HwmonSource> hwmon;  // null: left out, or libsensors would not start
  readings::Exports lib;
  readings::Snapshot board;  // hardware probed once; readings filled by each pass
  bool haveBoard = false;
  std::string boardMissing;  // why the board's chip is not there
  bool unlisted = false;     // read the attributes libsensors does not list (for the metrics)
  bool stableIds = false;    // resolve the chips' stable ids (for the metrics and JSON)

  std::vector<kernel::Chip> ReadKernel() const;
  // Reads the board's chip into `board` when there is one.
  void ReadBoard();
};

// Opens the kernel's chips (unless the options leave them out). A configuration named with -c
// must open: otherwise the exit code (2) is returned. The default configuration failing only
// costs the kernel's chips. What libsensors could not parse is said on standard error, as
// `sensors` says it.
std::optional<int> OpenKernel(const Options& options, Sources* sources);

// Loads the sensor library and probes the board's chip; sets haveBoard or boardMissing.
void OpenBoard(Sources* sources);

// A kernel chip that is the board's chip itself wins: the board is then left out, with the reason.
void PreferKernelDriver(const std::vector<kernel::Chip>& kernelChips, Sources* sources);

}  // namespace mbsensors
