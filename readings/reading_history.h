// What a display keeps of each reading over time: the lowest and highest value since it was first
// seen, the values of the last hour at a bounded resolution, and a coarse line of the whole run.
// One history per consumer, fed by its Samples on its own thread; nothing here locks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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
    float value;  // NaN: no reading then (a gap in a graph)
  };

  // One reading's history. Values are kept as floats, 4 bytes a step: an hour at 1 s is 14 KB.
  class Track {
   public:
    double lowest = 0, highest = 0;  // since the reading was first seen, over readable values

    // The window, oldest first: one value per step (the first reading that fell in it), NaN for
    // a step with no reading or an unreadable one; none older than the window.
    size_t Count() const { return m_count; }
    float At(size_t i) const { return m_ring[(m_head + i) % m_ring.size()]; }
    Clock::time_point TimeAt(size_t i) const {
      return m_origin + m_step * static_cast<Clock::rep>(m_firstSlot + static_cast<int64_t>(i));
    }
    Point operator[](size_t i) const { return {TimeAt(i), At(i)}; }
    std::vector<float> Values() const;

    // The whole run, oldest first: each value the mean over one span (NaN: none readable in
    // it); the spans double, and the values pair up, whenever kWholeRunPoints are reached, so
    // the line stays bounded however long the program runs.
    const std::vector<float>& WholeRun() const { return m_wholeRun; }
    Clock::duration WholeRunSpan() const { return m_span; }
    Clock::time_point WholeRunTime(size_t i) const {
      return m_origin + m_span * static_cast<Clock::rep>(i);
    }

   private:
    friend class History;
    void Add(float value, bool readable, Clock::time_point now, size_t capacity);
    void Push(float value, size_t capacity);
    void AddToWholeRun(float value, bool readable, Clock::time_point now);

    Clock::time_point m_origin{};  // the time of the first reading
    Clock::duration m_step{};
    std::vector<float> m_ring;     // grows to the window's steps, then wraps
    size_t m_head = 0, m_count = 0;
    int64_t m_firstSlot = 0, m_lastSlot = -1;  // steps since the origin
    std::vector<float> m_wholeRun;
    Clock::duration m_span{};
    double m_spanSum = 0;  // the span being averaged into the next whole-run value
    int m_spanCount = 0;
  };
  static constexpr size_t kWholeRunPoints = 720;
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
  size_t m_capacity;  // steps in the window
  std::map<std::pair<std::string, std::string>, Track, KeyLess> m_tracks;
};

}  // namespace readings
