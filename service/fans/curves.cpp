#include "curves.h"

#include <algorithm>

namespace fans {
namespace {

// Deeper than any configuration nests (its maxima cannot go round: the parser refuses cycles).
constexpr int kMaxDepth = 32;

CurveValue Missing(const std::string& sensor, const Temperatures& temperatures) {
  CurveValue v;
  v.sensor = sensor;
  auto it = temperatures.find(sensor);
  v.missing = sensor + ": " + (it == temperatures.end() ? "vanished"
                               : it->second.error.empty() ? "cannot be read" : it->second.error);
  return v;
}

}  // namespace

double DutyOnPoints(const std::vector<CurvePoint>& points, double celsius) {
  if (points.empty()) return 100;
  if (celsius <= points.front().celsius) return points.front().duty;
  for (size_t i = 1; i < points.size(); ++i) {
    const CurvePoint& a = points[i - 1];
    const CurvePoint& b = points[i];
    if (celsius <= b.celsius)
      return a.duty + (b.duty - a.duty) * (celsius - a.celsius) / (b.celsius - a.celsius);
  }
  return points.back().duty;
}

void CurveSet::Step(const Temperatures& temperatures, double seconds) {
  m_values.clear();
  for (const auto& [name, curve] : m_curves) Evaluate(name, temperatures, seconds, 0);
}

const CurveValue& CurveSet::Value(const std::string& name) const {
  static const CurveValue kNone{std::nullopt, {}, std::nullopt, "no such curve"};
  auto it = m_values.find(name);
  return it == m_values.end() ? kNone : it->second;
}

const CurveValue& CurveSet::Evaluate(const std::string& name, const Temperatures& temperatures,
                                     double seconds, int depth) {
  if (auto done = m_values.find(name); done != m_values.end()) return done->second;
  CurveValue value;
  auto it = m_curves.find(name);
  if (it == m_curves.end() || depth > kMaxDepth) {
    value.missing = "no such curve: " + name;
    return m_values[name] = value;
  }
  const CurveConfig& curve = it->second;
  State& state = m_state[name];
  if (curve.kind == CurveKind::Max) {
    // Any part unreadable makes the whole unsure: the fan goes to its fail-safe duty.
    for (const std::string& part : curve.curves) {
      const CurveValue& v = Evaluate(part, temperatures, seconds, depth + 1);
      if (!v.duty) {
        value = v;
        value.duty.reset();
        break;
      }
      if (!value.duty || *v.duty > *value.duty) value = v;
    }
    return m_values[name] = value;
  }
  auto t = temperatures.find(curve.sensor);
  if (t == temperatures.end() || !t->second.celsius) {
    state = State{};
    return m_values[name] = Missing(curve.sensor, temperatures);
  }
  const double celsius = *t->second.celsius;
  value.sensor = curve.sensor;
  value.celsius = celsius;
  if (curve.kind == CurveKind::Points) {
    // Rising, the curve follows at once; falling, only once the temperature has dropped by the
    // hysteresis, and then it lags by that much.
    double at = celsius;
    if (state.effective && celsius < *state.effective) {
      at = celsius > *state.effective - curve.hysteresis ? *state.effective : celsius + curve.hysteresis;
    }
    state.effective = at;
    value.duty = DutyOnPoints(curve.points, at);
    return m_values[name] = value;
  }
  // PID, direct-acting: hotter than the target asks for more duty.
  const double error = celsius - curve.target;
  if (seconds > 0) state.integral += curve.ki * error * seconds;
  // The integral alone never drives the output past its range (anti-windup).
  state.integral = std::clamp(state.integral, curve.minDuty, curve.maxDuty);
  double derivative = 0;
  if (seconds > 0 && state.lastError) derivative = (error - *state.lastError) / seconds;
  state.lastError = error;
  value.duty = std::clamp(curve.kp * error + state.integral + curve.kd * derivative, curve.minDuty,
                          curve.maxDuty);
  return m_values[name] = value;
}

}  // namespace fans
