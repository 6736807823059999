// What the board's BIOS programs into a monitoring device's voltage limits at power-on, written
// once for every model: an input the board gives a nominal value gets a window of +/-10 % around
// it, the larger code in the high register (also on inputs whose code falls as the voltage
// rises); an input without one keeps the widest window, which never alarms.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "sensors.h"

namespace boardsim {

// `Slot` names an input's limit registers and sensor (members high, low, sensor);
// codeFor(slot, mv) is the device's code for a voltage on that input; store(reg, code) puts a
// limit into the register file.
template <class Slot, class CodeFor, class Store>
void ProgramVoltageLimits(std::span<const Slot> slots, const SensorSet& sensors, CodeFor codeFor,
                          Store store) {
  for (const Slot& slot : slots) {
    uint8_t high = 0xFF;
    uint8_t low = 0x00;
    if (sensors.Has(slot.sensor)) {
      const double mv = sensors.Nominal(slot.sensor);
      const uint8_t a = codeFor(slot, mv * 1.1);
      const uint8_t b = codeFor(slot, mv * 0.9);
      high = std::max(a, b);
      low = std::min(a, b);
    }
    store(slot.high, high);
    store(slot.low, low);
  }
}

}  // namespace boardsim
