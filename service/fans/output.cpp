/*
 * Converts duties between percent and raw steps, hands an output back with the values it was found
 * with, and reads the boot-time clock.
 */
#include "output.h"

#include <time.h>

#include <algorithm>
#include <cmath>

#include "sources.h"

namespace fans {

// Halves round away from zero: 50 percent of 255 is 127.5 and becomes 128. Percentages outside 0
// to 100 are clamped first.
int RawFromPercent(double percent, int maxDuty) {
  return static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0) * maxDuty / 100.0));
}

double PercentFromRaw(int raw, int maxDuty) {
  return maxDuty > 0 ? 100.0 * raw / maxDuty : 0;
}

std::string WriteBack(Output& output, const OutputValues& original) {
  std::string error;
  if (!output.WriteMode(output.ManualMode(), &error) || !output.WriteDuty(original.duty, &error) ||
      (original.mode != output.ManualMode() && !output.WriteMode(original.mode, &error)))
    return error;
  // Read back: a driver may refuse a value it accepted the write of.
  OutputValues now;
  if (!output.Read(&now, &error)) return error;
  if (now.mode != original.mode) return "the mode reads " + std::to_string(now.mode) + " after writing " + std::to_string(original.mode);
  // The duty is compared only for an output left in manual mode, because under an automatic mode
  // the chip may already have moved it.
  if (original.mode == output.ManualMode() && now.duty != original.duty)
    return "the duty reads " + std::to_string(now.duty) + " after writing " + std::to_string(original.duty);
  return {};
}

double BootClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace fans
