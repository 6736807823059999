// Sensor keys per device and the time behaviour of physical inputs.
#include "sensors.h"

#include <cmath>
#include <numbers>

namespace boardsim {
namespace {

constexpr SensorKey kChipKeys[kChipSensorCount] = {
    {"vcore_a_mv", SensorKind::Millivolts, 0, 4080},
    {"vcore_b_mv", SensorKind::Millivolts, 0, 4080},
    {"v33_mv", SensorKind::Millivolts, 0, 4080},
    {"v5_mv", SensorKind::Millivolts, 0, 6854},
    {"v12_mv", SensorKind::Millivolts, 0, 16320},
    {"vn12_mv", SensorKind::Millivolts, 0, 16969},
    {"vn5_mv", SensorKind::Millivolts, 0, 8777},
    {"v5sb_mv", SensorKind::Millivolts, 0, 6854},
    {"vbat_mv", SensorKind::Millivolts, 0, 4080},
    {"temp1_c", SensorKind::Celsius, -128, 127},
    {"temp2_c", SensorKind::Celsius, -128, 127},
    {"temp3_c", SensorKind::Celsius, -128, 127},
    {"fan1_rpm", SensorKind::Rpm, 0, 1350000},
    {"fan2_rpm", SensorKind::Rpm, 0, 1350000},
    {"fan3_rpm", SensorKind::Rpm, 0, 1350000},
    {"vid_a", SensorKind::Code, 0, 31},
};

constexpr SensorKey kSouthKeys[kSouthSensorCount] = {
    {"vcore_a_mv", SensorKind::Millivolts, 0, 3200},
    {"vcore_b_mv", SensorKind::Millivolts, 0, 3200},
    {"v33_mv", SensorKind::Millivolts, 0, 4300},
    {"v5_mv", SensorKind::Millivolts, 0, 6700},
    {"v12_mv", SensorKind::Millivolts, 0, 16200},
    {"temp1_c", SensorKind::Celsius, 0, 94},
    {"temp2_c", SensorKind::Celsius, 0, 94},
    {"fan1_rpm", SensorKind::Rpm, 0, 1310720},
    {"fan2_rpm", SensorKind::Rpm, 0, 1310720},
};

double Amplitude(const SensorDrift& drift, SensorKind kind) {
  switch (kind) {
    case SensorKind::Millivolts: return drift.voltageMv;
    case SensorKind::Celsius: return drift.tempC;
    case SensorKind::Rpm: return drift.fanRpm;
    case SensorKind::Code: return 0;  // a VID code is wired, it does not wobble
  }
  return 0;
}

bool FaultActive(const SensorFault& fault, double nowS) {
  if (nowS < fault.atS) return false;
  double since = nowS - fault.atS;
  if (fault.everyS > 0) since = std::fmod(since, fault.everyS);
  return fault.forS < 0 || since < fault.forS;
}

}  // namespace

std::span<const SensorKey> ChipSensorKeys() { return kChipKeys; }
std::span<const SensorKey> SouthSensorKeys() { return kSouthKeys; }

SensorSet::SensorSet(std::span<const SensorKey> keys, SensorScript script)
    : m_keys(keys), m_script(std::move(script)) {
  m_script.nominal.resize(keys.size());
}

bool SensorSet::Has(int sensor) const { return m_script.nominal[sensor].has_value(); }

double SensorSet::Nominal(int sensor) const { return m_script.nominal[sensor].value_or(0); }

std::optional<double> SensorSet::FaultAt(int sensor, uint64_t nowMs) const {
  const double nowS = static_cast<double>(nowMs) / 1000.0;
  // The last fault listed wins where several are active at once.
  for (auto it = m_script.faults.rbegin(); it != m_script.faults.rend(); ++it) {
    if (it->sensor == sensor && FaultActive(*it, nowS)) return it->value;
  }
  return std::nullopt;
}

double SensorSet::ValueAt(int sensor, uint64_t nowMs) const {
  if (const auto fault = FaultAt(sensor, nowMs)) return *fault;
  const double nowS = static_cast<double>(nowMs) / 1000.0;
  const double nominal = Nominal(sensor);
  const double amplitude = Amplitude(m_script.drift, m_keys[sensor].kind);
  // A stopped fan stays stopped and a missing input stays at zero.
  if (amplitude == 0 || nominal == 0 || m_script.drift.periodS <= 0) return nominal;
  const double phase = 2 * std::numbers::pi * (nowS / m_script.drift.periodS + sensor * 0.37);
  return nominal + amplitude * std::sin(phase);
}

}  // namespace boardsim
