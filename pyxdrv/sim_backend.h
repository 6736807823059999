// The driver serving a simulated motherboard. Port accesses and BIOS calls reach the machine's
// bus tagged with their road (driver or processor); every other driver call is recorded on the
// machine's trace as a DriverCall with its integer arguments, so tests can follow the sensor
// library's attach and detach. Every function serves at once, whether or not its device was
// opened: the trace shows whether the caller opened it first.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "backend.h"
#include "port_set.h"

namespace boardsim {
class Machine;
}

namespace pyxdrv {

// Real time for a running program: the machine's clock follows it, and sleeps are real.
struct RealClock {
  std::function<uint64_t()> elapsedMs;       // real milliseconds since the board was loaded
  std::function<void(uint32_t ms)> sleepMs;  // a real sleep
};

// The monotonic clock counted from now, read coarse (the kernel's tick, without reading the
// processor's counter): the board's readings move by the millisecond at most.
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
  // Narrows the ports the board answers on as the real driver narrows its grant.
  bool KeepPorts(const PortRange* ranges, size_t count) override;
  bool OpenMemory() override;
  // A window into this backend's copy of the BIOS area, as it was when mapped.
  const uint8_t* MapPhysical(uint32_t phys, uint32_t reserved, uint32_t length) override;
  bool CloseMemory() override;

  uint32_t In(AccessPath path, uint16_t port, PortWidth width) override;
  bool Out(AccessPath path, uint16_t port, uint32_t value, PortWidth width) override;
  bool Smi(AccessPath path, SmiRegisters& regs) override;

  std::array<uint32_t, 4> Cpuid(uint32_t leaf) override;
  const uint8_t* CpuPhysical(uint32_t phys, uint32_t length) override;
  void CpuSleep(uint32_t ms) override;

 private:
  using BiosImage = std::array<uint8_t, kBiosAreaSize>;

  void Record(const char* call, std::initializer_list<int64_t> args);
  // Whether an access reaches the machine; m_mutex held.
  bool Reaches(uint16_t port, PortWidth width) const;
  // The copy of the BIOS area that windows point into now; m_mutex held.
  const BiosImage& CurrentBiosImage();

  std::shared_ptr<boardsim::Machine> m_machine;
  std::optional<RealClock> m_realClock;
  std::mutex m_mutex;  // the machine is not made for concurrent callers
  // Copies of the BIOS area that mapped windows point into: one per content the area has had
  // while this backend served (a test may rewrite it), never freed or moved before the backend
  // goes, so a window keeps its bytes after MapMem_Close and after later changes. Mapping the
  // same area again costs no memory.
  std::vector<std::unique_ptr<BiosImage>> m_biosImages;
  PortSet m_ports;
  bool m_narrowed = false;  // until KeepPorts, every port answers (as the machine decides)
};

}  // namespace pyxdrv
