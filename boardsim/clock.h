// The machine's clock: milliseconds since the board was loaded. Virtual by default, so that only
// sleeps and the test API move it and time-dependent readings are reproducible. A running
// program lets it follow real time: then the clock catches up with real time when a device asks
// for the time (a sensor value is read), not on every port access, and never goes back.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace boardsim {

class Clock {
 public:
  uint64_t NowMs() const {
    if (m_realMs) {
      const uint64_t realMs = m_realMs();
      if (realMs > m_nowMs) m_nowMs = realMs;
    }
    return m_nowMs;
  }
  void Advance(uint64_t ms) { m_nowMs += ms; }
  // realMs: real milliseconds since the board was loaded; an empty function makes the clock
  // virtual again.
  void Follow(std::function<uint64_t()> realMs) { m_realMs = std::move(realMs); }

 private:
  std::function<uint64_t()> m_realMs;
  mutable uint64_t m_nowMs = 0;  // caught up in NowMs
};

}  // namespace boardsim
