// The absent-hardware driver.
#include "absent_backend.h"

#include <chrono>
#include <thread>

namespace pyxdrv {

bool AbsentBackend::PrepareDevice(int32_t id) { return IsKnownDevice(id); }

void AbsentBackend::CpuSleep(uint32_t ms) {
  if (m_realSleep) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace pyxdrv
