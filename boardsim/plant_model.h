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
#include <vector>

namespace boardsim::plant {

inline constexpr int kDutyMax = 255;

struct FanSpec {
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

struct TempSpec {
  int sensor = 1;                // temperature sensor 1..3 of the chip, tempN of a kernel chip
  std::vector<int> cooledBy;     // the fan inputs whose airflow cools it
  double heatCapacityJK = 200;   // J/K
  double passiveWK = 1;          // W/K with every fan stopped
  double airflowWK = 2;          // W/K added per cooling fan at its top speed
  std::vector<LoadStep> load;    // ascending atS; no load before the first step
  double repeatS = 0;            // > 0: the schedule starts again every repeatS seconds
  std::optional<double> startC;  // at time 0; omitted: settled for the load and fans at time 0
};

struct PlantSpec {
  double ambientC = 25;
  std::vector<FanSpec> fans;
  std::vector<TempSpec> temps;
};

// The heat of a schedule at time tS.
inline double LoadAt(const TempSpec& temp, double tS) {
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

  // Starts settled: each fan at the steady speed of its present duty, each temperature at its
  // start_c or at the balance of its load at time 0 against those fans.
  Plant(PlantSpec spec, const DutyOf& duty) : m_spec(std::move(spec)) {
    m_fans.resize(m_spec.fans.size());
    m_temps.resize(m_spec.temps.size());
    // A duty may follow a temperature and a temperature the fans: start the temperatures at
    // their start_c (or the ambient), set the fans from that, then settle the temperatures.
    for (size_t i = 0; i < m_temps.size(); ++i) {
      m_temps[i].celsius = m_spec.temps[i].startC.value_or(m_spec.ambientC);
    }
    for (size_t i = 0; i < m_fans.size(); ++i) {
      const FanSpec& f = m_spec.fans[i];
      const int d = DutyFor(f, duty);
      m_fans[i].running = d > 0 && d >= f.startDuty;
      m_fans[i].rpm = m_fans[i].running ? Target(f, d) : 0;
    }
    for (size_t i = 0; i < m_temps.size(); ++i) {
      const TempSpec& t = m_spec.temps[i];
      if (!t.startC) m_temps[i].celsius = Balance(t, LoadAt(t, 0));
    }
  }

  const PlantSpec& spec() const { return m_spec; }
  double NowS() const { return m_nowS; }

  // Moves the plant to time tS (seconds since it started); time never goes back.
  void AdvanceTo(double tS, const DutyOf& duty) {
    if (!(tS > m_nowS)) return;
    const double step = std::max(kStepS, (tS - m_nowS) / kMaxStepsPerAdvance);
    while (m_nowS < tS) {
      const double dt = std::min(step, tS - m_nowS);
      Step(dt, duty);
      m_nowS += dt;
    }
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
    return i < 0 ? m_spec.ambientC : m_temps[static_cast<size_t>(i)].celsius;
  }

 private:
  struct FanState {
    bool running = false;
    double rpm = 0;
  };
  struct TempState {
    double celsius = 0;
  };

  int DutyFor(const FanSpec& f, const DutyOf& duty) const {
    const int d = f.output > 0 && duty ? duty(f.output, *this) : kDutyMax;
    return std::clamp(d, 0, kDutyMax);
  }

  static double Target(const FanSpec& f, int duty) { return f.topRpm * duty / kDutyMax; }

  double Conductance(const TempSpec& t) const {
    double g = t.passiveWK;
    for (int input : t.cooledBy) {
      const int i = FanIndex(input);
      if (i < 0) continue;
      const FanSpec& f = m_spec.fans[static_cast<size_t>(i)];
      if (f.topRpm > 0) g += t.airflowWK * m_fans[static_cast<size_t>(i)].rpm / f.topRpm;
    }
    return g;
  }

  double Balance(const TempSpec& t, double watts) const {
    const double g = Conductance(t);
    return g > 0 ? m_spec.ambientC + watts / g : m_spec.ambientC;
  }

  void Step(double dt, const DutyOf& duty) {
    for (size_t i = 0; i < m_fans.size(); ++i) {
      const FanSpec& f = m_spec.fans[i];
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
      const TempSpec& t = m_spec.temps[i];
      const double watts = LoadAt(t, m_nowS);
      const double g = Conductance(t);
      double& c = m_temps[i].celsius;
      if (g > 0) {
        const double settled = m_spec.ambientC + watts / g;
        c = settled + (c - settled) * std::exp(-g * dt / t.heatCapacityJK);
      } else {
        c += watts * dt / t.heatCapacityJK;
      }
    }
  }

  int FanIndex(int input) const {
    for (size_t i = 0; i < m_spec.fans.size(); ++i) {
      if (m_spec.fans[i].input == input) return static_cast<int>(i);
    }
    return -1;
  }
  int TempIndex(int sensor) const {
    for (size_t i = 0; i < m_spec.temps.size(); ++i) {
      if (m_spec.temps[i].sensor == sensor) return static_cast<int>(i);
    }
    return -1;
  }

  PlantSpec m_spec;
  std::vector<FanState> m_fans;
  std::vector<TempState> m_temps;
  double m_nowS = 0;
};

}  // namespace boardsim::plant
