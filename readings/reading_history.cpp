// The history of each reading's value.
#include "reading_history.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace readings {
namespace {

// Closes the span being averaged into one whole-run point; at kWholeRunPoints the points pair
// up into spans twice as long.
void CloseSpan(History::Track& t) {
  if (t.spanCount == 0) return;
  t.wholeRun.push_back({t.spanStart, t.spanSum / t.spanCount});
  t.spanSum = 0;
  t.spanCount = 0;
  if (t.wholeRun.size() < History::kWholeRunPoints) return;
  std::vector<History::Point> paired;
  paired.reserve(History::kWholeRunPoints);
  for (size_t i = 0; i + 1 < t.wholeRun.size(); i += 2) {
    const double a = t.wholeRun[i].value, b = t.wholeRun[i + 1].value;
    // A gap stays a gap only where both halves were gaps.
    const double mean = std::isnan(a) ? b : std::isnan(b) ? a : (a + b) / 2;
    paired.push_back({t.wholeRun[i].time, mean});
  }
  if (t.wholeRun.size() % 2 != 0) paired.push_back(t.wholeRun.back());
  t.wholeRun = std::move(paired);
  t.wholeRunSpan *= 2;
}

void AddToWholeRun(History::Track& t, double value, History::Clock::time_point now) {
  if (now - t.spanStart >= t.wholeRunSpan) {
    CloseSpan(t);
    t.spanStart = now;
  }
  if (std::isnan(value)) return;
  t.spanSum += value;
  ++t.spanCount;
}

}  // namespace

History::History(Clock::duration window, size_t maxSamples)
    : m_window(window), m_step(window / static_cast<long>(std::max<size_t>(maxSamples, 1))) {}

void History::Add(std::string_view chip, std::string_view feature, std::optional<double> value,
                  Clock::time_point now) {
  const bool readable = value && std::isfinite(*value);
  auto it = m_tracks.find(std::pair<std::string_view, std::string_view>(chip, feature));
  if (it == m_tracks.end()) {
    if (!readable) return;  // a track begins with a value
    it = m_tracks.emplace(std::pair(std::string(chip), std::string(feature)), Track{}).first;
    it->second.lowest = it->second.highest = *value;
    it->second.wholeRunSpan = kFirstWholeRunSpan;
    it->second.spanStart = now;
  }
  Track& t = it->second;
  const double v = readable ? *value : std::numeric_limits<double>::quiet_NaN();
  if (readable) {
    t.lowest = std::min(t.lowest, v);
    t.highest = std::max(t.highest, v);
  }
  if (t.samples.empty() || now - t.samples.back().time >= m_step) t.samples.push_back({now, v});
  while (!t.samples.empty() && now - t.samples.front().time > m_window) t.samples.pop_front();
  AddToWholeRun(t, v, now);
}

void History::Add(const readings::Sample& sample) {
  for (const ChipSample& c : sample.chips)
    for (const SampleReading& r : c.readings)
      if (r.graphed) Add(r.key.chip, r.key.feature, r.value, sample.time);
}

void History::Add(const std::vector<kernel::Chip>& chips, Clock::time_point now) {
  for (const kernel::Chip& chip : chips)
    for (const kernel::Feature& f : chip.features) Add(chip.name, f.name, PrimaryValue(f), now);
}

const History::Track* History::Find(std::string_view chip, std::string_view feature) const {
  auto it = m_tracks.find(std::pair<std::string_view, std::string_view>(chip, feature));
  return it == m_tracks.end() ? nullptr : &it->second;
}

}  // namespace readings
