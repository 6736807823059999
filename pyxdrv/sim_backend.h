// The driver serving a simulated motherboard. Port functions and BIOS calls reach the machine's
// bus on the driver path, the processor seam on the processor path; every other driver call is
// recorded on the machine's trace as a DriverCall with its integer arguments, so tests can
// follow the sensor library's attach and detach. Every function serves at once, whether or not
// its device was opened: the trace shows whether the caller opened it first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "backend.h"

namespace boardsim {
class Machine;
}

namespace pyxdrv {

// Real time for a running program: the machine's clock follows it, and sleeps are real.
struct RealClock {
  std::function<uint64_t()> elapsedMs;       // real milliseconds since the board was loaded
  std::function<void(uint32_t ms)> sleepMs;  // a real sleep
};

// The wall clock, counted from now.
RealClock WallClockFromNow();

class SimBackend final : public Backend {
 public:
  // Without realClock the machine's clock is virtual: only sleeps move it.
  SimBackend(std::shared_ptr<boardsim::Machine> machine, std::optional<RealClock> realClock);

  boardsim::Machine* machine() const { return m_machine.get(); }

  int32_t Platform() override;
  bool PrepareDevice(int32_t id) override;
  bool ReleaseDevice() override;
  bool OpenPorts() override;
  bool ClosePorts() override;
  uint32_t PortIn(uint16_t port, PortWidth width) override;
  bool PortOut(uint16_t port, uint32_t value, PortWidth width) override;
  bool SmiCall(SmiRegisters& regs) override;
  bool OpenMemory() override;
  const uint8_t* MapPhysical(uint32_t phys, uint32_t reserved, uint32_t length) override;
  bool CloseMemory() override;

  uint32_t CpuIn(uint16_t port, PortWidth width) override;
  void CpuOut(uint16_t port, uint32_t value, PortWidth width) override;
  void CpuSmi(SmiRegisters& regs) override;
  std::array<uint32_t, 4> Cpuid(uint32_t leaf) override;
  const uint8_t* CpuPhysical(uint32_t phys, uint32_t length) override;
  void CpuSleep(uint32_t ms) override;

 private:
  // Lets the machine's clock catch up with real time; the caller holds m_mutex.
  void CatchUp();
  void Record(const char* call, std::initializer_list<int64_t> args);

  std::shared_ptr<boardsim::Machine> m_machine;
  std::optional<RealClock> m_realClock;
  std::mutex m_mutex;  // the machine is not made for concurrent callers
};

}  // namespace pyxdrv
