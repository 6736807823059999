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

// The accepted forms with their ranges, for the help text:
// "temp1..3=DEGREES (0-200), fan1..3=RPM (2657-7000), beep1..17=on|off".
std::string ChangeSyntax();

// Parses "temp2=70", "fan1=3000" or "beep9=on". On error returns false with a message.
bool ParseChange(const std::string& text, Change* change, std::string* error);

// Writes one change and describes what the hardware holds afterwards. When the hardware service
// refused the change, *refusal receives its one-line reason (and stays empty otherwise).
std::string ApplyChange(const readings::Exports& lib, const Change& change, std::string* refusal);

// The reason the service refused the last call, or empty.
std::string LastRefusal(const readings::Exports& lib);

}  // namespace mbsensors
