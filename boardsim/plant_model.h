// The physical plant behind a board's fan outputs: fans whose speed follows their duty and
// temperatures that follow a heat load against a cooling that grows with the fans' airflow.
// Header-only and free of the chip models, so that the simulated board and the kernel-side test
// plant run the same physics.
//
// A fan: stopped, it starts once its duty reaches start_duty; running, it stops once its duty
// falls below stop_duty (start_duty >= stop_duty, the hysteresis of a real motor). Its speed
// approaches top_rpm x duty / 255 while running, 0 while stopped, with a first-order lag of time
// constant tau. A temperature: C dT/dt = P(t) - G (T - ambient), with G = passive + airflow x
// the sum over its cooling fans of rpm / top_rpm, and P(t) its load schedule.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace boardsim::plant {

inline constexpr int kDutyMax = 255;

struct FanConfig {
  int input = 1;              // the fan it is: input 1..3 of the chip, fanN of a kernel chip
  int output = 0;             // the PWM output (1..) that drives it; 0: none, always at full duty
  double topRpm = 3000;       // at duty 255
  int startDuty = 0;          // a stopped fan starts at this duty or above (and above 0)
  int stopDuty = 0;           // a running fan stops below this duty
  double timeConstantS = 1;   // first-order lag of the speed
};

struct LoadStep {
  double atS = 0;    // from this second of the schedule on
  double watts = 0;  // the heat put in
};

struct TempConfig {
  int sensor = 1;                // temperature sensor 1..3 of the chip, tempN of a kernel chip
  std::vector<int> cooledBy;     // the fan inputs whose airflow cools it
  double heatCapacityJK = 200;   // J/K
  double passiveWK = 1;          // W/K with every fan stopped
  double airflowWK = 2;          // W/K added per cooling fan at its top speed
  std::vector<LoadStep> load;    // ascending atS; no load before the first step
  double repeatS = 0;            // > 0: the schedule starts again every repeatS seconds
  std::optional<double> startC;  // at time 0; omitted: settled for the load and fans at time 0
};

struct PlantConfig {
  double ambientC = 25;
  std::vector<FanConfig> fans;
  std::vector<TempConfig> temps;
};

// The heat of a schedule at time tS.
inline double LoadAt(const TempConfig& temp, double tS) {
  if (temp.repeatS > 0) tS = std::fmod(tS, temp.repeatS);
  double watts = 0;
  for (const LoadStep& step : temp.load) {
    if (step.atS > tS) break;
    watts = step.watts;
  }
  return watts;
}

class Plant {
 public:
  // The duty (0..255) each PWM output drives at the moment, asked at every step; it may look at
  // the plant's temperatures (a chip's automatic mode does).
  using DutyOf = std::function<int(int output, const Plant& plant)>;

  // Integration step; a long gap (a real-time clock after hours) uses fewer, longer steps.
  static constexpr double kStepS = 0.05;
  static constexpr double kMaxStepsPerAdvance = 200000;
  static constexpr int kSettlingRounds = 4;

  // Starts settled: each fan at the steady speed of its present duty, each temperature at its
  // start_c or at the balance of its load at time 0 against those fans.
  Plant(PlantConfig config, const DutyOf& duty) : m_config(std::move(config)) {
    m_fans.resize(m_config.fans.size());
    m_temps.resize(m_config.temps.size());
    // A duty may follow a temperature and a temperature the fans: start the temperatures at
    // their start_c (or the ambient), then set the fans and settle the temperatures in turn a
    // few times, which reaches the balance of any chip's stepwise automatic control.
    for (size_t i = 0; i < m_temps.size(); ++i) {
      m_temps[i].celsius = m_config.temps[i].startC.value_or(m_config.ambientC);
    }
    for (int round = 0; round < kSettlingRounds; ++round) {
      for (size_t i = 0; i < m_fans.size(); ++i) {
        const FanConfig& f = m_config.fans[i];
        const int d = DutyFor(f, duty);
        m_fans[i].running = d > 0 && d >= f.startDuty;
        m_fans[i].rpm = m_fans[i].running ? Target(f, d) : 0;
      }
      for (size_t i = 0; i < m_temps.size(); ++i) {
        const TempConfig& t = m_config.temps[i];
        if (!t.startC) m_temps[i].celsius = Balance(t, LoadAt(t, 0));
      }
    }
  }

  const PlantConfig& config() const { return m_config; }
  double NowS() const { return m_nowS; }

  // Moves the plant to time tS (seconds since it started); time never goes back. The gap is cut
  // into equal steps of at most kStepS (fewer, longer ones past kMaxStepsPerAdvance), counted
  // rather than summed, so that any gap at any time ends.
  void AdvanceTo(double tS, const DutyOf& duty) {
    if (!(tS > m_nowS)) return;
    const double start = m_nowS;
    const double gap = tS - start;
    const double steps = std::clamp(std::ceil(gap / kStepS), 1.0, kMaxStepsPerAdvance);
    const double dt = gap / steps;
    for (double i = 0; i < steps; ++i) {
      m_nowS = start + i * dt;
      Step(dt, duty);
    }
    m_nowS = tS;
  }

  bool HasFan(int input) const { return FanIndex(input) >= 0; }
  bool HasTemp(int sensor) const { return TempIndex(sensor) >= 0; }
  // RPM of fan `input`, 0 when the plant has no such fan.
  double FanRpm(int input) const {
    const int i = FanIndex(input);
    return i < 0 ? 0 : m_fans[static_cast<size_t>(i)].rpm;
  }
  bool FanRunning(int input) const {
    const int i = FanIndex(input);
    return i >= 0 && m_fans[static_cast<size_t>(i)].running;
  }
  // Degrees of temperature `sensor`, the ambient when the plant has no such temperature.
  double TempC(int sensor) const {
    const int i = TempIndex(sensor);
    return i < 0 ? m_config.ambientC : m_temps[static_cast<size_t>(i)].celsius;
  }

 private:
  struct FanState {
    bool running = false;
    double rpm = 0;
  };
  struct TempState {
    double celsius = 0;
  };

  int DutyFor(const FanConfig& f, const DutyOf& duty) const {
    const int d = f.output > 0 && duty ? duty(f.output, *this) : kDutyMax;
    return std::clamp(d, 0, kDutyMax);
  }

  static double Target(const FanConfig& f, int duty) { return f.topRpm * duty / kDutyMax; }

  double Conductance(const TempConfig& t) const {
    double g = t.passiveWK;
    for (int input : t.cooledBy) {
      const int i = FanIndex(input);
      if (i < 0) continue;
      const FanConfig& f = m_config.fans[static_cast<size_t>(i)];
      if (f.topRpm > 0) g += t.airflowWK * m_fans[static_cast<size_t>(i)].rpm / f.topRpm;
    }
    return g;
  }

  double Balance(const TempConfig& t, double watts) const {
    const double g = Conductance(t);
    return g > 0 ? m_config.ambientC + watts / g : m_config.ambientC;
  }

  void Step(double dt, const DutyOf& duty) {
    for (size_t i = 0; i < m_fans.size(); ++i) {
      const FanConfig& f = m_config.fans[i];
      const int d = DutyFor(f, duty);
      FanState& s = m_fans[i];
      if (s.running) {
        if (d == 0 || d < f.stopDuty) s.running = false;
      } else if (d > 0 && d >= f.startDuty) {
        s.running = true;
      }
      const double target = s.running ? Target(f, d) : 0;
      const double tau = f.timeConstantS > 0 ? f.timeConstantS : kStepS;
      s.rpm += (target - s.rpm) * (1 - std::exp(-dt / tau));
    }
    // Exact over the step for the load and airflow at its start, so no step size overshoots.
    for (size_t i = 0; i < m_temps.size(); ++i) {
      const TempConfig& t = m_config.temps[i];
      const double watts = LoadAt(t, m_nowS);
      const double g = Conductance(t);
      double& c = m_temps[i].celsius;
      if (g > 0) {
        const double settled = m_config.ambientC + watts / g;
        c = settled + (c - settled) * std::exp(-g * dt / t.heatCapacityJK);
      } else {
        c += watts * dt / t.heatCapacityJK;
      }
    }
  }

  int FanIndex(int input) const {
    for (size_t i = 0; i < m_config.fans.size(); ++i) {
      if (m_config.fans[i].input == input) return static_cast<int>(i);
    }
    return -1;
  }
  int TempIndex(int sensor) const {
    for (size_t i = 0; i < m_config.temps.size(); ++i) {
      if (m_config.temps[i].sensor == sensor) return static_cast<int>(i);
    }
    return -1;
  }

  PlantConfig m_config;
  std::vector<FanState> m_fans;
  std::vector<TempState> m_temps;
  double m_nowS = 0;
};

}  // namespace boardsim::plant
