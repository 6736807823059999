// What a display of chips keeps over time: per feature, the lowest and highest value since it was
// first seen and the values of the last hour for a graph; and the rule that says whether a
// feature is in alarm. No toolkit here: a page draws from it, mbsensors --watch prints from it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hwmon_model.h"

namespace kernel {

// The value a feature is shown and graphed by: its input; a power meter's average when it has no
// input; the single value of a VID, intrusion latch or beep switch. Nothing when it is unreadable.
std::optional<double> PrimaryValue(const Feature& f);

// In alarm: an alarm or fault flag the chip sets, or the value past a limit the chip keeps (above
// max, crit or emergency; below min or lcrit). A fan's low limit of 0 is no limit.
bool InAlarm(const Feature& f);

class SensorHistory {
 public:
  using Clock = std::chrono::steady_clock;
  struct Sample {
    Clock::time_point time;
    double value;
  };
  struct Track {
    double lowest = 0, highest = 0;  // since the feature was first seen
    std::deque<Sample> samples;      // oldest first, none older than the window
  };

  // Keeps `window` of samples, at most one per window / maxSamples: an hour at 5 s by default,
  // 720 samples (11 KB) a feature, whatever the refresh rate.
  explicit SensorHistory(Clock::duration window = std::chrono::hours(1), size_t maxSamples = 720);

  // One pass: every feature's primary value. Lowest and highest follow every pass.
  void Add(const std::vector<Chip>& chips, Clock::time_point now);
  // The track of a chip's feature ("coretemp-isa-0000", "temp1"), or nullptr before it had a value.
  const Track* Find(const std::string& chip, const std::string& feature) const;

 private:
  Clock::duration m_window, m_step;
  std::map<std::pair<std::string, std::string>, Track> m_tracks;
};

}  // namespace kernel
