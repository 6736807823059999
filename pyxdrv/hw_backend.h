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
#include "port_set.h"
#include "report.h"
#include "x86io.h"

namespace pyxdrv {

// Grants (on) or withdraws (off) ports first .. first + count - 1 to the calling thread with
// ioperm: 0, or an errno value. ioperm reaches every port (the kernel's limit of 0x400 went long
// ago), so the driver never raises the thread's I/O privilege level with iopl, which would give
// it every port and the right to turn interrupts off.
int KernelPortAccess(uint32_t first, uint32_t count, bool on);

// True when the process has one thread. A port grant made then is inherited by every thread
// started later (the kernel copies a thread's port bitmap to the threads it starts), also after
// the process has given up the capability that a new grant would need.
bool ProcessHasOneThread();

// The processor's port instructions, replaceable so that tests see which accesses would reach
// the hardware without executing one.
struct PortInstructions {
  uint32_t (*in)(uint16_t port, PortWidth width) = x86::In;
  void (*out)(uint16_t port, uint32_t value, PortWidth width) = x86::Out;
  void (*smi)(SmiRegisters& regs) = x86::SmiOut;
};

// Everything the hardware backend takes from the system, replaceable so tests run on fixture
// files and temporary paths and never get real port access.
struct HardwareConfig {
  std::string ioportsPath = "/proc/ioports";
  std::string devMemPath = "/dev/mem";
  LockPlace lock;  // /run/pyxdrv, root's
  std::string lockdownPath = "/sys/kernel/security/lockdown";
  std::function<int(uint32_t first, uint32_t count, bool on)> portAccess = KernelPortAccess;
  std::function<bool()> singleThreaded = ProcessHasOneThread;
  PortInstructions instructions;
  Reporter* reporter = nullptr;  // nullptr: standard error
};

class HardwareBackend final : public Backend {
 public:
  explicit HardwareBackend(HardwareConfig config);
  ~HardwareBackend() override;

  int32_t Platform() override;
  bool PrepareDevice(int32_t id) override;
  bool ReleaseDevice() override { return true; }
  // Checks /proc/ioports, takes the lock, then asks the kernel for the ports still kept.
  bool OpenPorts() override;
  bool ClosePorts() override;
  // Keeps only the given ports, in the kernel's grant too; the others act as absent hardware.
  bool KeepPorts(const PortRange* ranges, size_t count) override;
  bool OpenMemory() override;
  // Only while the memory driver is open; the window stays readable after MapMem_Close.
  const uint8_t* MapPhysical(uint32_t phys, uint32_t reserved, uint32_t length) override;
  bool CloseMemory() override;

  // Both roads are the processor's own instructions, on kept ports the kernel granted this
  // thread; a BIOS call's port (DX) must be one of them too.
  uint32_t In(AccessPath path, uint16_t port, PortWidth width) override;
  bool Out(AccessPath path, uint16_t port, uint32_t value, PortWidth width) override;
  bool Smi(AccessPath path, SmiRegisters& regs) override;
  std::array<uint32_t, 4> Cpuid(uint32_t leaf) override;
  // Maps the BIOS area on first use, without the memory driver being opened.
  const uint8_t* CpuPhysical(uint32_t phys, uint32_t length) override;
  void CpuSleep(uint32_t ms) override;

 private:
  // True when the calling thread may execute IN and OUT on kept ports now. A thread that existed
  // before the ports were opened or narrowed has no grant of its own (ioperm is per thread) and
  // asks for it here, unless the grant was made while the process had one thread.
  bool ThreadHasPorts();
  // Withdraws the calling thread's ports and grants it the kept ones: 0 or an errno value, with
  // nothing granted then. m_mutex held.
  int GrantCallingThread();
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
  // The open (or narrowing) whose grant every thread has inherited, or 0; m_mutex held.
  uint64_t m_inheritedGeneration = 0;
  PortSet m_ports;
  HardwareLock m_lock;
  bool m_memoryOpen = false;
  const uint8_t* m_bios = nullptr;
};

}  // namespace pyxdrv
