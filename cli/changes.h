// The changes mbsensors can make to the monitoring hardware: what the monitor program's Setting
// dialog changes (a temperature threshold, a fan low limit, a beep switch) and the intrusion
// latch. Every change is parsed and range-checked before the library is even loaded; the
// settable readings and their ranges are the readings table's.
#pragma once

#include <string>

#include "exports.h"

namespace mbsensors {

struct Change {
  enum class What { TemperatureLimit, FanLowLimit, Beep } what;
  int index = 0;  // temperature channel, fan number or beep index
  int value = 0;  // degrees Celsius, RPM, or 0/1
};

// The accepted forms with their ranges, as the help text and the usage messages give them,
// built from the readings table.
std::string ChangeSyntax();

// Parses "temp2=70", "fan1=3000" or "beep9=on". On error returns false with a message.
bool ParseChange(const std::string& text, Change* change, std::string* error);

struct ChangeOutcome {
  bool taken = false;  // the hardware holds what was asked (a fan limit to its divisor's step)
  std::string text;    // what the hardware holds afterwards, or why nothing changed
};

// Writes one change and reads back what the hardware holds (readings::ApplyChange), in words. A
// road without the beep switch, or one that keeps no such limit or ignores the write (the BIOS
// road), leaves it not taken.
ChangeOutcome ApplyChange(const readings::Exports& lib, const Change& change);
// Clears the chassis-intrusion latch: "intrusion: cleared", or the service's refusal.
ChangeOutcome ClearIntrusion(const readings::Exports& lib);

// The reason the hardware service refused the last call, or empty.
std::string LastRefusal(const readings::Exports& lib);

}  // namespace mbsensors
