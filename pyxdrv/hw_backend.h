// The driver on real hardware (Linux on x86): I/O ports through ioperm and the processor's own IN
// and OUT, the BIOS area through a read-only mapping of /dev/mem, CPUID. Port access is taken at
// PyxDio_Open only when no kernel driver claims the same hardware and no other program holds the
// hardware lock; otherwise the reason is said once and the ports act as absent hardware.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "backend.h"
#include "hwlock.h"
#include "report.h"

namespace pyxdrv {

// Grants (on) or withdraws (off) all 65536 ports to the calling thread: 0, or an errno value.
int KernelPortAccess(bool on);

// Everything the hardware backend takes from the system, replaceable so tests run on fixture
// files and temporary paths and never get real port access.
struct HardwareConfig {
  std::string ioportsPath = "/proc/ioports";
  std::string devMemPath = "/dev/mem";
  LockPlace lock;  // /run/pyxdrv, root's
  std::string lockdownPath = "/sys/kernel/security/lockdown";
  std::function<int(bool on)> portAccess = KernelPortAccess;
  Reporter* reporter = nullptr;  // nullptr: standard error
};

class HardwareBackend final : public Backend {
 public:
  explicit HardwareBackend(HardwareConfig config);
  ~HardwareBackend() override;

  int32_t Platform() override;
  bool PrepareDevice(int32_t id) override;
  bool ReleaseDevice() override { return true; }
  // Checks /proc/ioports, takes the lock, then asks the kernel for the ports.
  bool OpenPorts() override;
  bool ClosePorts() override;
  bool OpenMemory() override;
  // Only while the memory driver is open; the window stays readable after MapMem_Close.
  const uint8_t* MapPhysical(uint32_t phys, uint32_t reserved, uint32_t length) override;
  bool CloseMemory() override;

  // Both roads are the processor's own instructions, on ports the kernel granted this thread.
  uint32_t In(AccessPath path, uint16_t port, PortWidth width) override;
  bool Out(AccessPath path, uint16_t port, uint32_t value, PortWidth width) override;
  bool Smi(AccessPath path, SmiRegisters& regs) override;
  std::array<uint32_t, 4> Cpuid(uint32_t leaf) override;
  // Maps the BIOS area on first use, without the memory driver being opened.
  const uint8_t* CpuPhysical(uint32_t phys, uint32_t length) override;
  void CpuSleep(uint32_t ms) override;

 private:
  // True when the calling thread may execute IN and OUT now. A thread that existed before the
  // ports were opened has no grant of its own (ioperm is per thread) and asks for it here.
  bool ThreadHasPorts();
  // The reason port access must not be taken, or empty.
  std::string KernelDriverConflict();
  std::string LockdownMode();
  std::string PortAccessError(int error);
  // The BIOS area mapped once for the life of the process; m_mutex held.
  const uint8_t* BiosArea();

  HardwareConfig m_config;
  Reporter& m_reporter;
  std::mutex m_mutex;
  std::atomic<uint64_t> m_openGeneration{0};  // nonzero while the port driver is open
  HardwareLock m_lock;
  bool m_memoryOpen = false;
  const uint8_t* m_bios = nullptr;
};

}  // namespace pyxdrv
