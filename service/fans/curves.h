// The curves of a configuration, evaluated once per tick: piecewise-linear points over one
// temperature (with hysteresis on the way down), the largest of several curves, and PID to a
// target temperature. Curves keep state between ticks (the hysteresis' memory, the PID's
// integral), so each is stepped exactly once per tick however many fans follow it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "fan_config.h"
#include "sources.h"

namespace fans {

struct CurveValue {
  std::optional<double> duty;  // percent; nothing when a temperature it needs is missing
  std::string sensor;          // the temperature that decided it (for a maximum, the winner's)
  std::optional<double> celsius;
  std::string missing;         // why there is no duty: "coretemp-isa-0000/temp1: vanished"
};

// Linear interpolation between points; the first point's duty below it, the last's above.
double DutyOnPoints(const std::vector<CurvePoint>& points, double celsius);

class CurveSet {
 public:
  explicit CurveSet(std::map<std::string, CurveConfig> curves) : m_curves(std::move(curves)) {}

  // Steps every curve on this tick's temperatures; `seconds` since the last step (0: the first,
  // or after a jump of the clock, when the curves start afresh).
  void Step(const Temperatures& temperatures, double seconds);
  const CurveValue& Value(const std::string& name) const;
  // Adds or replaces a curve; it starts afresh, the others keep their memory.
  void Define(const CurveConfig& curve) {
    m_curves[curve.name] = curve;
    m_state.erase(curve.name);
  }
  void Forget(const std::string& name) {
    m_curves.erase(name);
    m_state.erase(name);
  }
  // Forget the memory of hysteresis and PID (after a suspend the old values mean nothing).
  void Reset() { m_state.clear(); }

 private:
  struct State {
    std::optional<double> effective;  // Points: the temperature the curve is read at
    double integral = 0;              // Pid
    std::optional<double> lastError;  // Pid
  };
  const CurveValue& Evaluate(const std::string& name, const Temperatures& temperatures, double seconds,
                             int depth);

  std::map<std::string, CurveConfig> m_curves;
  std::map<std::string, State> m_state;
  std::map<std::string, CurveValue> m_values;  // this tick's
};

}  // namespace fans
