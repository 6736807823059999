// The history and alarm rule of the kernel model under their former names: readings::History,
// readings::DecideAlarm and readings::PrimaryValue are the ones (reading_history.h,
// limit_roles.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "hwmon_model.h"
#include "limit_roles.h"
#include "reading_history.h"

namespace readings::kernel {

using readings::PrimaryValue;

// In alarm by the one rule (readings::DecideAlarm).
inline bool InAlarm(const Feature& f) { return readings::DecideAlarm(f).active; }

// What mbsensors --watch keeps: an hour at 5 s a sample, 720 samples (11 KB) a feature.
class SensorHistory : public readings::History {
 public:
  explicit SensorHistory(Clock::duration window = std::chrono::hours(1), size_t maxSamples = 720)
      : History(window, maxSamples) {}
};

}  // namespace readings::kernel
