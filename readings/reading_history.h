// What a display keeps of each reading over time: the lowest and highest value since it was first
// seen, the values of the last hour at a bounded resolution, and a coarse line of the whole run.
// One history per consumer, fed by its Samples on its own thread; nothing here locks.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hwmon_model.h"
#include "machine_sample.h"

namespace readings {

class History {
 public:
  using Clock = std::chrono::steady_clock;
  struct Point {
    Clock::time_point time;
    double value;  // NaN: the reading could not be read then (a gap in a graph)
  };
  using Sample = Point;
  struct Track {
    double lowest = 0, highest = 0;  // since the reading was first seen, over readable values
    std::deque<Point> samples;       // oldest first, none older than the window
    // The whole run, oldest first: each point the mean of one span of time; the spans double
    // (and the points pair up) whenever kWholeRunPoints are reached, so the line stays bounded.
    std::vector<Point> wholeRun;
    Clock::duration wholeRunSpan{};
    // The span being averaged into the next whole-run point.
    double spanSum = 0;
    int spanCount = 0;
    Clock::time_point spanStart{};
  };
  static constexpr size_t kWholeRunPoints = 1440;
  static constexpr Clock::duration kFirstWholeRunSpan = std::chrono::minutes(1);

  // Keeps `window` of samples, at most one per window / maxSamples: an hour at 1 s by default.
  explicit History(Clock::duration window = std::chrono::hours(1), size_t maxSamples = 3600);

  // Every graphed reading of a pass.
  void Add(const readings::Sample& sample);
  // Every feature of plain chips, by PrimaryValue.
  void Add(const std::vector<kernel::Chip>& chips, Clock::time_point now);
  // One reading's value; nothing: unreadable (a gap once the track exists).
  void Add(std::string_view chip, std::string_view feature, std::optional<double> value,
           Clock::time_point now);

  // The track of a reading, or nullptr before it had a value.
  const Track* Find(std::string_view chip, std::string_view feature) const;
  const Track* Find(const ReadingKey& key) const { return Find(key.chip, key.feature); }

  Clock::duration Window() const { return m_window; }
  Clock::duration Step() const { return m_step; }

 private:
  struct KeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      const int c = std::string_view(a.first).compare(std::string_view(b.first));
      return c != 0 ? c < 0 : std::string_view(a.second) < std::string_view(b.second);
    }
  };
  Clock::duration m_window, m_step;
  std::map<std::pair<std::string, std::string>, Track, KeyLess> m_tracks;
};

}  // namespace readings
