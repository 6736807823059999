// Changes to the board's monitoring chip: a temperature threshold, a fan low limit, a beep
// switch, clearing the chassis-intrusion latch. One call makes the change, asks the hardware
// service whether it refused it, and reads back what the chip holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "exports.h"

namespace readings {

struct Change {
  enum class What { TemperatureLimit, FanLowLimit, Beep, ClearIntrusion };
  What what = What::TemperatureLimit;
  int32_t index = 0;  // temperature channel, fan number or beep index; 0 for the latch
  int32_t value = 0;  // degrees Celsius, RPM, or 0/1; unused for the latch
};

struct ChangeResult {
  // The chip holds what was asked: the same threshold or switch, a fan limit to within its
  // divisor's step; for the latch, the clear was not refused.
  bool taken = false;
  // What the chip holds afterwards, read back: degrees, RPM, 0/1. Absent when the change was
  // refused (nothing is read then), where the hardware keeps no such limit or switch, and for
  // the latch, whose status shares a clear-on-read register with other alarms.
  std::optional<int32_t> held;
  std::optional<int32_t> heldHysteresis;  // a temperature threshold's hysteresis, read with it
  // Why the hardware service refused the change; empty when it did not.
  std::string refusal;
  // Fan outputs' duties, when they join the changes, report here too: what was asked, what the
  // output holds, the refusal.
  // The hardware answered but keeps no such limit or switch (a road without it).
  bool unsupported() const { return refusal.empty() && !held && !taken; }
};

// Whether the change call reads back what the chip holds.
enum class ReadBack {
  Yes,
  // For a caller that makes several changes and reads everything back afterwards itself (the
  // Setting dialog, which shows what the chip holds): nothing is read, nothing is held, and a
  // change that was not refused counts as taken.
  No,
};

// Writes one change and reads back what the chip holds. A road without the limit or switch, or
// one that ignores the write (the BIOS road), leaves it not taken.
ChangeResult ApplyChange(const Exports& lib, const Change& change,
                         ReadBack readBack = ReadBack::Yes);

// The reason the hardware service refused the last call on this thread, or empty.
std::string LastRefusal(const Exports& lib);

// A fan limit is held as a count at the fan's divisor, so the RPM read back is the nearest step
// (3200 asked, 3214 held): a step is well under this share of the request.
inline constexpr double kFanStepShare = 0.05;

}  // namespace readings
