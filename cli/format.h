// The three output forms of a snapshot (text like `sensors`, JSON, Prometheus text exposition)
// and the CSV log rows of the watch mode.
#pragma once

#include <map>
#include <optional>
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

// The fields of one CSV row of --log: a column per reading of every chip. The board's readings
// are named by their id and unit ("vcore_a_volts", "temp2_celsius"); a kernel chip's by the
// chip's name, its feature's raw name and the unit ("coretemp-isa-0000.temp1_celsius",
// "nct6775-isa-0290.fan2_rpm"), its value the feature's primary value (its input). The board's
// readings come first, then the kernel's chips sorted by name, each in its driver's order, so that
// the columns stay the same from boot to boot. `fahrenheit` (-f) makes temperatures
// "_fahrenheit" columns in degrees Fahrenheit.
struct CsvField {
  std::string column;
  std::optional<double> value;  // nothing: unreadable in this pass
};
std::vector<CsvField> CsvFields(const Snapshot* board, const std::vector<kernel::Chip>& kernelChips,
                                bool fahrenheit = false);
// "time" and the fields' columns.
std::vector<std::string> CsvColumns(const std::vector<CsvField>& fields);
std::string CsvHeader(const std::vector<std::string>& columns);
// A row for the given columns (those of the first pass, so that every row fits the header);
// a column without a field in this pass, or without a value, is left empty.
std::string CsvRow(const std::vector<std::string>& columns, const std::string& time,
                   const std::vector<CsvField>& fields);

std::string IsoTimeNow();

}  // namespace mbsensors
