// Physical sensor inputs of a monitoring device, in real units (mV, degrees Celsius, RPM, VID
// code), with an optional periodic wobble and scripted changes over time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace boardsim {

enum class SensorKind : uint8_t { Millivolts, Celsius, Rpm, Code };

struct SensorKey {
  std::string_view name;  // key in the board file's sensors table
  SensorKind kind;
  double min;             // accepted range of a value in the board file
  double max;
};

// Inputs of the Winbond-family and ITE chips, in this order (indexes into SensorScript).
enum ChipSensor : int {
  kVcoreA, kVcoreB, kV33, kV5, kV12, kVn12, kVn5, kV5sb, kVbat,
  kTemp1, kTemp2, kTemp3, kFan1, kFan2, kFan3, kVidA, kChipSensorCount
};
std::span<const SensorKey> ChipSensorKeys();

// Inputs of the VIA southbridge's monitor, in this order.
enum SouthSensor : int {
  kSouthVcoreA, kSouthVcoreB, kSouthV33, kSouthV5, kSouthV12,
  kSouthTemp1, kSouthTemp2, kSouthFan1, kSouthFan2, kSouthSensorCount
};
std::span<const SensorKey> SouthSensorKeys();

// Periodic wobble: each input moves by up to its kind's amplitude around its nominal value,
// every input with its own phase, one full swing every periodS seconds.
struct SensorDrift {
  double voltageMv = 0;
  double tempC = 0;
  double fanRpm = 0;
  double periodS = 10;
};

// A scripted change: from atS on (for forS seconds, repeated every everyS seconds when given)
// the input reads `value` instead of its nominal value.
struct SensorFault {
  int sensor = 0;
  double atS = 0;
  double value = 0;
  double forS = -1;    // < 0: for ever
  double everyS = 0;   // <= 0: once
};

struct SensorScript {
  std::vector<std::optional<double>> nominal;  // indexed by the device's sensor enum
  SensorDrift drift;
  std::vector<SensorFault> faults;
};

class SensorSet {
 public:
  SensorSet(std::span<const SensorKey> keys, SensorScript script);
  bool Has(int sensor) const;
  // Nominal value, without drift or faults (0 when not given).
  double Nominal(int sensor) const;
  // The value at time nowMs: a fault active then, else nominal plus drift.
  double ValueAt(int sensor, uint64_t nowMs) const;
  // The value of the fault active at nowMs, if one is.
  std::optional<double> FaultAt(int sensor, uint64_t nowMs) const;

 private:
  std::span<const SensorKey> m_keys;
  SensorScript m_script;
};

}  // namespace boardsim
