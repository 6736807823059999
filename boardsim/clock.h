// The machine's virtual clock: milliseconds since the board was loaded. Only sleeps and the
// test API move it, so time-dependent readings are reproducible.
#pragma once

#include <cstdint>

namespace boardsim {

class Clock {
 public:
  uint64_t NowMs() const { return m_nowMs; }
  void Advance(uint64_t ms) { m_nowMs += ms; }

 private:
  uint64_t m_nowMs = 0;
};

}  // namespace boardsim
