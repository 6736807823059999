// The three output forms of a snapshot (text like `sensors`, JSON, Prometheus text exposition)
// and the CSV log rows of the watch mode.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hwmon_model.h"
#include "snapshot.h"

namespace mbsensors {

using readings::Reading;
using readings::Snapshot;

// Lowest and highest value seen of each reading since the watch started, by reading id.
struct Extremes {
  struct Range {
    double min = 0, max = 0;
  };
  std::map<std::string, Range> byId;
  void Add(const std::vector<Reading>& readings);
};

// `extremes` adds the "seen" column of the watch mode; nullptr leaves it out. A non-zero `width`
// (the terminal's columns) makes the readings abbreviate and drop columns until they fit.
// `fahrenheit` (-f) shows temperatures in degrees Fahrenheit, converted as `sensors -f` does.
std::string FormatText(const Snapshot& snap, const Extremes* extremes, size_t width = 0,
                       bool fahrenheit = false);
// One JSON document; `time` is an ISO 8601 UTC time stamp.
std::string FormatJson(const Snapshot& snap, const std::string& time);
// The same with the kernel's chips under "kernel_chips"; `board` nullptr when the board has no
// monitoring chip the library can reach ("hardware": null, no readings).
std::string FormatJson(const Snapshot* board, const std::vector<kernel::Chip>& kernelChips,
                       const std::string& time);
// Every source's metrics: the board chip's families, the kernel chips' node_exporter-style
// families (see AddHwmonMetrics), and mbsensors_up (1 when any source gave readings); in the
// Prometheus text format (FormatMetrics) or in OpenMetrics (FormatOpenMetrics, ending in # EOF).
std::string FormatMetrics(const Snapshot* board, const std::vector<kernel::Chip>& kernelChips);
std::string FormatOpenMetrics(const Snapshot* board, const std::vector<kernel::Chip>& kernelChips);

// CSV columns: "time" and one per reading id with its unit ("vcore_a_volts", "temp2_celsius").
std::vector<std::string> CsvColumns(const std::vector<Reading>& readings);
std::string CsvHeader(const std::vector<std::string>& columns);
// A row for the given columns; readings missing from this pass leave their field empty.
std::string CsvRow(const std::vector<std::string>& columns, const std::string& time,
                   const std::vector<Reading>& readings);

std::string IsoTimeNow();

}  // namespace mbsensors
