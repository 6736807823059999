// The alarm rule and the history of each feature's value.
#include "sensor_history.h"

#include <algorithm>

namespace kernel {
namespace {

// Flags that mean the reading is wrong or out of its limits, whatever their prefix.
bool IsAlarmFlag(const std::string& role) {
  return role == "alarm" || role == "fault" ||
         (role.size() > 6 && role.compare(role.size() - 6, 6, "_alarm") == 0);
}

constexpr const char* kUpperLimits[] = {"max", "crit", "emergency", "cap"};
constexpr const char* kLowerLimits[] = {"min", "lcrit"};

}  // namespace

std::optional<double> PrimaryValue(const Feature& f) {
  switch (f.type) {
    case FeatureType::Vid:
    case FeatureType::BeepEnable:
      return f.Value("");
    case FeatureType::Intrusion:
      return f.Value("alarm");
    case FeatureType::Power:
      if (f.Find("input")) return f.Value("input");
      return f.Value("average");
    default:
      return f.Value("input");
  }
}

bool InAlarm(const Feature& f) {
  if (f.type == FeatureType::BeepEnable || f.type == FeatureType::Vid) return false;
  for (const Subfeature& s : f.subfeatures)
    if (IsAlarmFlag(s.role) && s.value && *s.value != 0) return true;
  if (f.type == FeatureType::Intrusion) return false;
  const std::optional<double> v = PrimaryValue(f);
  if (!v) return false;
  for (const char* role : kUpperLimits)
    if (auto limit = f.Value(role); limit && *v > *limit) return true;
  for (const char* role : kLowerLimits) {
    auto limit = f.Value(role);
    if (!limit || (f.type == FeatureType::Fan && *limit == 0)) continue;
    if (*v < *limit) return true;
  }
  return false;
}

SensorHistory::SensorHistory(Clock::duration window, size_t maxSamples)
    : m_window(window), m_step(window / static_cast<long>(std::max<size_t>(maxSamples, 1))) {}

void SensorHistory::Add(const std::vector<Chip>& chips, Clock::time_point now) {
  for (const Chip& chip : chips) {
    for (const Feature& f : chip.features) {
      const std::optional<double> v = PrimaryValue(f);
      if (!v) continue;
      auto [it, fresh] = m_tracks.try_emplace({chip.name, f.name});
      Track& t = it->second;
      if (fresh) {
        t.lowest = t.highest = *v;
      } else {
        t.lowest = std::min(t.lowest, *v);
        t.highest = std::max(t.highest, *v);
      }
      if (t.samples.empty() || now - t.samples.back().time >= m_step)
        t.samples.push_back({now, *v});
      while (!t.samples.empty() && now - t.samples.front().time > m_window) t.samples.pop_front();
    }
  }
}

const SensorHistory::Track* SensorHistory::Find(const std::string& chip,
                                                const std::string& feature) const {
  auto it = m_tracks.find({chip, feature});
  return it == m_tracks.end() ? nullptr : &it->second;
}

}  // namespace kernel
