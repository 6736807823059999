// One pass over the whole machine: every chip of both sources, every reading with its value,
// limits and alarm state, and why a source is missing. Plain data: a front end presents it, a
// controller acts on it; nothing here formats for a display.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hwmon_model.h"
#include "limit_roles.h"
#include "snapshot.h"

namespace readings {

using Clock = std::chrono::steady_clock;

// Why a source of readings is missing. One list for every front end.
enum class Missing {
  None,                     // the source is there
  NotWanted,                // the caller left it out (mbsensors --no-kernel, a change alone)
  LibraryNotLoadable,       // libmbsense.so not found, or it lacks an export
  NoMonitoringHardware,     // the sensor library found no chip it knows on this board
  SimulatedBoardHasNoChip,  // PYXDRV_SIM names a board without a monitoring chip
  ServiceUnreachable,       // without root the chip is reached only through mbsensed: not running
  ServedByKernel,           // a kernel driver serves the board's chip: it is shown from there
  KernelInitFailed,         // libsensors could not start: no sysfs, a bad or unreadable config
  NoKernelChips,            // no chip under /sys/class/hwmon
  NoKernelReadings,         // kernel chips, none with a reading
};

struct SourceState {
  Missing missing = Missing::None;
  // What goes with the reason: the loader's or libsensors' words, the board file, the driver.
  std::string detail;
  bool Present() const { return missing == Missing::None; }
  // The reason as a clause ("no monitoring hardware found (no known chip answered)"), with its
  // detail; empty when the source is there.
  std::string Text() const;
};

enum class SourceKind { Board, Kernel };

// A reading's name that stays the same from pass to pass: the chip's name as libsensors prints
// it ("coretemp-isa-0000", the board's "mbsense-virtual-0") and the feature's ("temp1").
struct ReadingKey {
  std::string chip;
  std::string feature;
  bool operator==(const ReadingKey& o) const { return chip == o.chip && feature == o.feature; }
  bool operator!=(const ReadingKey& o) const { return !(*this == o); }
  bool operator<(const ReadingKey& o) const {
    const int c = chip.compare(o.chip);
    return c != 0 ? c < 0 : feature < o.feature;
  }
};

struct LimitValue {
  LimitRole role;
  double value;  // in the reading's unit
};

// One reading: a chip's feature as the model sees it.
struct SampleReading {
  ReadingKey key;
  std::string label;  // the driver's or the configuration's label, else the feature's name
  kernel::FeatureType type = kernel::FeatureType::Unknown;
  std::optional<double> value;     // PrimaryValue: in the type's unit; absent when unreadable
  std::string error;               // why there is no value, in libsensors' words; else empty
  std::vector<LimitValue> limits;  // every limit the chip keeps for it, in LimitRole order
  AlarmState alarm;
  bool graphed = false;            // IsGraphed: its values make a history
  size_t chip = 0, feature = 0;    // where its feature is: Sample::chips[chip].chip.features[feature]

  std::optional<double> Limit(LimitRole role) const {
    for (const LimitValue& l : limits)
      if (l.role == role) return l.value;
    return std::nullopt;
  }
};

struct ChipSample {
  kernel::Chip chip;  // every feature and subfeature as read, for the `sensors` layouts
  SourceKind source = SourceKind::Kernel;
  std::vector<SampleReading> readings;  // one per feature, in the chip's order
};

struct Sample {
  Clock::time_point time{};
  bool valuesOnly = false;  // a values-only pass: the board's limits, alarms and beeps not read
  // The board's pass as the library's exports gave it, when the board's chip is one of `chips`
  // (for the hardware page and mbsensors' own text).
  std::optional<Snapshot> board;
  // The board's chip first when it is shown, then the kernel's, de-duplicated: a kernel chip
  // that is the board's chip itself stands for it.
  std::vector<ChipSample> chips;
  SourceState boardState, kernelState;

  const SampleReading* Find(const ReadingKey& key) const;
  const SampleReading* Find(std::string_view chip, std::string_view feature) const;
  // Every reading in alarm, in chip order: with its value, and the limit crossed in its alarm.
  std::vector<const SampleReading*> Alarms() const;
  // Copies of the chips, for code that takes the plain model.
  std::vector<kernel::Chip> Chips() const;
  std::vector<kernel::Chip> KernelChips() const;
  bool AnyReading() const;
};

// The readings of one chip: one per feature, limits and alarm decided by limit_roles.h.
std::vector<SampleReading> ReadingsOf(const kernel::Chip& chip, size_t chipIndex);

// A Sample of chips read elsewhere (a test's, or a pass that came over the wire): the board's
// pass, if any, as the first chip unless one of `kernelChips` is the board's chip itself, which
// then stands for it; the states say so (ServedByKernel, NoKernelChips, NoKernelReadings).
// Machine::Read makes its Samples this way.
Sample MakeSample(std::optional<Snapshot> board, std::vector<kernel::Chip> kernelChips,
                  Clock::time_point time, bool valuesOnly = false);

}  // namespace readings
