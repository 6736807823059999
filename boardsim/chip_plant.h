// A chip's plant on the machine's clock: the fans its PWM outputs drive and the temperatures
// they cool, brought up to the clock before each reading and before each register write that
// can change a duty, so that a duty written at time t acts from t on.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "clock.h"
#include "plant_model.h"
#include "sensors.h"

namespace boardsim {

class ChipPlant {
 public:
  ChipPlant(const plant::PlantConfig& config, const Clock& clock, plant::Plant::DutyOf duty)
      : m_clock(clock), m_duty(std::move(duty)), m_plant(config, m_duty) {}

  void CatchUp() const { m_plant.AdvanceTo(static_cast<double>(m_clock.NowMs()) / 1000.0, m_duty); }

  // The plant's value of chip input `sensor` (kFan1..kFan3 in RPM, kTemp1..kTemp3 in degrees)
  // now, when the plant drives that input.
  std::optional<double> Value(int sensor) const {
    if (sensor >= kFan1 && sensor <= kFan3 && m_plant.HasFan(sensor - kFan1 + 1)) {
      CatchUp();
      return m_plant.FanRpm(sensor - kFan1 + 1);
    }
    if (sensor >= kTemp1 && sensor <= kTemp3 && m_plant.HasTemp(sensor - kTemp1 + 1)) {
      CatchUp();
      return m_plant.TempC(sensor - kTemp1 + 1);
    }
    return std::nullopt;
  }

  const plant::Plant& Now() const {
    CatchUp();
    return m_plant;
  }

 private:
  const Clock& m_clock;
  plant::Plant::DutyOf m_duty;
  mutable plant::Plant m_plant;
};

// The temperature a chip measures on sensor 1..3 at nowMs, for its own automatic fan control: a
// scripted fault, else the plant's temperature, else the board's scripted value.
inline double MeasuredTemp(const SensorSet& sensors, const plant::Plant& plant, int sensor,
                           uint64_t nowMs) {
  const int input = kTemp1 + sensor - 1;
  if (const auto fault = sensors.FaultAt(input, nowMs)) return *fault;
  if (plant.HasTemp(sensor)) return plant.TempC(sensor);
  return sensors.ValueAt(input, nowMs);
}

}  // namespace boardsim
