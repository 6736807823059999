// Opening the sources of one run.
#include "sources.h"

#include <cstdio>

#include "board_chip.h"
#include "exit_codes.h"
#include "unlisted_attributes.h"

namespace mbsensors {

std::vector<kernel::Chip> Sources::ReadKernel() const {
  std::vector<kernel::Chip> chips = hwmon ? hwmon->Read() : std::vector<kernel::Chip>{};
  for (kernel::Chip& c : chips) {
    if (unlisted) kernel::ReadUnlistedAttributes(&c);
    if (stableIds) kernel::FillStableId(&c);
  }
  return chips;
}

void Sources::ReadBoard() {
  if (haveBoard) board.readings = readings::ReadSensors(lib, board.hardware);
}

std::optional<int> OpenKernel(const Options& opt, Sources* sources) {
  if (opt.noKernel || opt.Changing()) return std::nullopt;
  std::string error;
  sources->hwmon = kernel::HwmonSource::Open(opt.sensorsConfig, &error);
  if (!sources->hwmon) {
    std::fprintf(stderr, "mbsensors: %s\n", error.c_str());
    if (!opt.sensorsConfig.empty() || opt.applySets) return kExitUsage;
  } else {
    std::fputs(sources->hwmon->ConfigWarnings().c_str(), stderr);
  }
  return std::nullopt;
}

void OpenBoard(Sources* sources) {
  std::string error;
  if (!readings::OpenSensorLibrary(&sources->lib, &error)) {
    sources->boardMissing = error;
  } else {
    sources->board.hardware = readings::ProbeHardware(sources->lib);
    if (sources->board.hardware.chipKind == 0)
      sources->boardMissing =
          std::string("no monitoring hardware found") +
          (sources->board.hardware.platformCode == 0 ? "" : " (no known chip answered)");
  }
  sources->haveBoard = sources->boardMissing.empty();
}

void PreferKernelDriver(const std::vector<kernel::Chip>& kernelChips, Sources* sources) {
  for (const kernel::Chip& c : kernelChips)
    if (sources->haveBoard && kernel::IsBoardChip(sources->board.hardware, c)) {
      sources->haveBoard = false;
      sources->boardMissing = "the board's chip is served by the kernel driver " + c.prefix;
    }
}

}  // namespace mbsensors
