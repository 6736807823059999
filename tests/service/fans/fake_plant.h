// A small plant for the controller's tests: fans whose speed follows their duty (a start duty
// from standstill, a stop duty once turning, a top speed reached at a top duty, a first-order
// lag) and one temperature per fan that follows a heat load against the cooling of its fan's
// airflow, all on a virtual clock the test advances.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output.h"
#include "sources.h"

namespace fanstest {

class VirtualClock : public fans::Clock {
 public:
  double Now() override { return m_now; }
  void Advance(double seconds) { m_now += seconds; }

 private:
  double m_now = 1000;
};

struct FanModel {
  double startDuty = 30;  // percent: starts from standstill at or above
  double stopDuty = 20;   // percent: stops below, once turning
  double topDuty = 80;    // percent: top speed at or above
  int topRpm = 2000;
  double lagSeconds = 2;
  bool blocked = false;   // seized: never turns
  bool hasTach = true;
  // The output.
  int mode = 2;           // pwmN_enable: firmware's automatic mode at the start
  int duty = 100;         // raw 0..255
  int firmwareDuty = 100; // what the firmware drives in automatic mode
  double rpm = 0;
  bool vanished = false;
  // Its temperature.
  double celsius = 40;
  double ambient = 25;
  double loadWatts = 20;
  double heatCapacity = 50;   // joules per degree
  double coolingAtTop = 4;    // watts per degree at top speed
  double stillCooling = 0.2;  // watts per degree with the fan standing
  bool sensorUnreadable = false;
  bool sensorVanished = false;
};

class Plant {
 public:
  std::vector<FanModel> fans;
  std::string chip = "sim-isa-0290";

  std::string OutputId(size_t i) const { return chip + "/pwm" + std::to_string(i + 1); }
  std::string SensorKey(size_t i) const { return chip + "/temp" + std::to_string(i + 1); }

  double DrivenPercent(const FanModel& f) const {
    const int raw = f.mode == 1 ? f.duty : f.mode == 0 ? 255 : f.firmwareDuty;
    return 100.0 * raw / 255;
  }

  void Advance(double seconds) {
    for (FanModel& f : fans) {
      if (f.vanished) continue;
      const double duty = DrivenPercent(f);
      double wanted = 0;
      const bool turning = f.rpm > 1;
      if (!f.blocked && duty >= (turning ? f.stopDuty : f.startDuty))
        wanted = f.topRpm * std::min(1.0, duty / f.topDuty);
      f.rpm += (wanted - f.rpm) * (1 - std::exp(-seconds / f.lagSeconds));
      if (wanted == 0 && f.rpm < 1) f.rpm = 0;
      const double cooling = f.stillCooling + (f.coolingAtTop - f.stillCooling) * f.rpm / f.topRpm;
      // Small sub-steps keep the temperature's integration stable for any tick.
      for (double left = seconds; left > 0; left -= 0.1) {
        const double dt = std::min(0.1, left);
        f.celsius += dt * (f.loadWatts - cooling * (f.celsius - f.ambient)) / f.heatCapacity;
      }
    }
  }
};

class PlantOutput : public fans::Output {
 public:
  PlantOutput(Plant& plant, size_t index) : m_plant(plant), m_index(index), m_id(plant.OutputId(index)) {}
  const std::string& Id() const override { return m_id; }
  int MaxDuty() const override { return 255; }
  int ManualMode() const override { return 1; }
  std::string ModeName(int mode) const override { return mode == 1 ? "manual" : mode == 0 ? "full" : "automatic"; }
  bool Read(fans::OutputValues* v, std::string* error) override {
    if (fan().vanished) return Gone(error);
    *v = {fan().mode, fan().mode == 1 ? fan().duty : fan().firmwareDuty};
    return true;
  }
  bool WriteMode(int mode, std::string* error) override {
    if (fan().vanished) return Gone(error);
    ++modeWrites;
    fan().mode = mode;
    return true;
  }
  bool WriteDuty(int duty, std::string* error) override {
    if (fan().vanished) return Gone(error);
    ++dutyWrites;
    fan().duty = duty;
    if (fan().mode != 1) fan().firmwareDuty = duty;
    return true;
  }
  std::optional<int> ReadRpm() override {
    if (fan().vanished || !fan().hasTach) return std::nullopt;
    return static_cast<int>(std::lround(fan().rpm));
  }
  int modeWrites = 0, dutyWrites = 0;

 private:
  FanModel& fan() { return m_plant.fans[m_index]; }
  static bool Gone(std::string* error) {
    *error = "no such device";
    return false;
  }
  Plant& m_plant;
  size_t m_index;
  std::string m_id;
};

class PlantCatalog : public fans::OutputCatalog {
 public:
  explicit PlantCatalog(Plant& plant) : m_plant(plant) {}
  std::vector<std::string> Ids() override {
    std::vector<std::string> ids;
    for (size_t i = 0; i < m_plant.fans.size(); ++i)
      if (!m_plant.fans[i].vanished) ids.push_back(m_plant.OutputId(i));
    return ids;
  }
  std::unique_ptr<fans::Output> Open(const std::string& id, const std::string&, std::string* error) override {
    for (size_t i = 0; i < m_plant.fans.size(); ++i)
      if (m_plant.OutputId(i) == id && !m_plant.fans[i].vanished) {
        auto output = std::make_unique<PlantOutput>(m_plant, i);
        opened.push_back(output.get());
        return output;
      }
    *error = "no output " + id;
    return nullptr;
  }
  std::vector<PlantOutput*> opened;

 private:
  Plant& m_plant;
};

class PlantTemperatures : public fans::TemperatureSource {
 public:
  explicit PlantTemperatures(Plant& plant) : m_plant(plant) {}
  fans::Temperatures Read() override {
    fans::Temperatures t;
    for (size_t i = 0; i < m_plant.fans.size(); ++i) {
      const FanModel& f = m_plant.fans[i];
      if (f.sensorVanished) continue;
      fans::Temperature temp;
      if (f.sensorUnreadable) temp.error = "I/O error";
      else temp.celsius = std::round(f.celsius * 1000) / 1000;
      t[m_plant.SensorKey(i)] = temp;
    }
    return t;
  }

 private:
  Plant& m_plant;
};

}  // namespace fanstest
