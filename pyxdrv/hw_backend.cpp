// The real-hardware driver.
#include "hw_backend.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "absent_backend.h"
#include "ioports.h"
#include "x86io.h"

#ifdef PYXDRV_X86_PORT_IO
#include <sys/io.h>
#endif

namespace pyxdrv {
namespace {

// Every open of the port driver gets a number never used before, in any backend instance, so a
// thread's grant from an earlier open is never taken for one of the current open.
std::atomic<uint64_t> g_lastGeneration{0};
// The open whose grant the calling thread holds, and the one whose grant it asked for in vain
// (so a thread without rights does not ask the kernel again on every access).
thread_local uint64_t t_grantedGeneration = 0;
thread_local uint64_t t_refusedGeneration = 0;

bool ReadWholeFile(const std::string& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::strerror(errno);
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

// The hardware service is the way for ordinary users; raising a program's own rights is not.
std::string RightsAdvice() {
  return "start the hardware service: systemctl enable --now mbsensed; or run as root";
}

}  // namespace

int KernelPortAccess(uint32_t first, uint32_t count, bool on) {
#ifdef PYXDRV_X86_PORT_IO
  return ioperm(first, count, on ? 1 : 0) == 0 ? 0 : errno;
#else
  (void)first;
  (void)count;
  (void)on;
  return ENOSYS;
#endif
}

bool ProcessHasOneThread() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;  // unknown: every thread asks for its own grant
  int threads = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++threads;
  }
  closedir(tasks);
  return threads == 1;
}

HardwareBackend::HardwareBackend(HardwareConfig config)
    : m_config(std::move(config)),
      m_reporter(m_config.reporter != nullptr ? *m_config.reporter : StderrReporter()) {}

HardwareBackend::~HardwareBackend() {
  ClosePorts();
  // The BIOS mapping stays: windows handed out must remain readable until the process ends.
}

int32_t HardwareBackend::Platform() { return kDriverPlatformCode; }

bool HardwareBackend::PrepareDevice(int32_t id) { return IsKnownDevice(id); }

std::string HardwareBackend::LockdownMode() {
  // "none [integrity] confidentiality": the bracketed word is the active mode.
  std::string text, error;
  if (!ReadWholeFile(m_config.lockdownPath, &text, &error)) return {};
  const size_t open = text.find('[');
  const size_t close = text.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return {};
  std::string mode = text.substr(open + 1, close - open - 1);
  return mode == "none" ? std::string() : mode;
}

std::string HardwareBackend::KernelDriverConflict() {
  std::string text, error;
  if (!ReadWholeFile(m_config.ioportsPath, &text, &error)) {
    // Without the table nothing shows that the ports are free; refusing is the safe side.
    return "port access refused: cannot read " + m_config.ioportsPath +
           " to check for kernel drivers on the same hardware: " + error;
  }
  if (const auto conflict = FindPortConflict(ParseIoports(text))) return RefusalMessage(*conflict);
  return {};
}

std::string HardwareBackend::PortAccessError(int error) {
  if (error == ENOSYS) return "port access refused: this platform offers no I/O port access";
  if (error == EPERM) {
    const std::string lockdown = LockdownMode();
    if (!lockdown.empty()) {
      return "port access refused: kernel lockdown (" + lockdown +
             ") forbids direct access to I/O ports";
    }
    return "port access refused: no permission for I/O ports (" + RightsAdvice() + ")";
  }
  return std::string("port access refused: ioperm: ") + std::strerror(error);
}

bool HardwareBackend::OpenPorts() {
  std::lock_guard lock(m_mutex);
  if (m_openGeneration.load() != 0) return true;

  if (const std::string conflict = KernelDriverConflict(); !conflict.empty()) {
    m_reporter.Once(conflict);
    return false;
  }

  const std::string lockPath = m_config.lock.path();
  const HardwareLock::Result locked = m_lock.Acquire(m_config.lock);
  if (locked.outcome == HardwareLock::Outcome::Held) {
    const std::string holder =
        locked.holder > 0 ? "process " + std::to_string(locked.holder) : "another process";
    m_reporter.Once("port access refused: the hardware is in use by " + holder + " (lock file " +
                    lockPath + ")");
    return false;
  }
  if (locked.outcome == HardwareLock::Outcome::Failed) {
    m_reporter.Once("port access refused: cannot use the lock file " + lockPath + ": " +
                    locked.error);
    return false;
  }

  if (const int error = GrantCallingThread(); error != 0) {
    m_lock.Release();
    m_reporter.Once(PortAccessError(error));
    return false;
  }
  const uint64_t generation = ++g_lastGeneration;
  t_grantedGeneration = generation;
  m_inheritedGeneration = m_config.singleThreaded() ? generation : 0;
  m_openGeneration.store(generation, std::memory_order_release);
  return true;
}

bool HardwareBackend::ClosePorts() {
  std::lock_guard lock(m_mutex);
  const uint64_t generation = m_openGeneration.exchange(0);
  if (generation == 0) return true;
  if (t_grantedGeneration == generation) {
    m_config.portAccess(0, kPortCount, false);
    t_grantedGeneration = 0;
  }
  m_lock.Release();
  return true;
}

int HardwareBackend::GrantCallingThread() {
  if (m_ports.Everything()) return m_config.portAccess(0, kPortCount, true);
  // Withdrawing needs no rights: a thread that held more ports loses them even when it may not
  // ask for the kept ones any more.
  m_config.portAccess(0, kPortCount, false);
  for (const PortRange& range : m_ports.Ranges()) {
    if (const int error = m_config.portAccess(range.first, range.count, true); error != 0) {
      m_config.portAccess(0, kPortCount, false);
      return error;
    }
  }
  return 0;
}

bool HardwareBackend::KeepPorts(const PortRange* ranges, size_t count) {
  std::lock_guard lock(m_mutex);
  std::string error;
  if (!m_ports.Narrow(ranges, count, &error)) {
    m_reporter.Once("port ranges not kept: " + error);
    return false;
  }
  if (m_openGeneration.load() == 0) return true;
  // A new generation: every thread that holds a grant of the wider set replaces it on its next
  // access; threads started from now on inherit the narrow one when this is the only thread.
  const uint64_t generation = ++g_lastGeneration;
  m_openGeneration.store(generation, std::memory_order_release);
  if (GrantCallingThread() == 0) {
    t_grantedGeneration = generation;
  } else {
    t_refusedGeneration = generation;  // nothing is granted to this thread now
  }
  m_inheritedGeneration =
      m_config.singleThreaded() && t_grantedGeneration == generation ? generation : 0;
  return true;
}

bool HardwareBackend::ThreadHasPorts() {
  const uint64_t generation = m_openGeneration.load(std::memory_order_acquire);
  if (generation == 0) return false;
  if (t_grantedGeneration == generation) return true;
  if (t_refusedGeneration == generation) return false;
  std::lock_guard lock(m_mutex);
  if (m_openGeneration.load() != generation) return false;  // closed or narrowed meanwhile
  if (m_inheritedGeneration == generation) {
    t_grantedGeneration = generation;
    return true;
  }
  if (GrantCallingThread() != 0) {
    t_refusedGeneration = generation;
    return false;
  }
  t_grantedGeneration = generation;
  return true;
}

uint32_t HardwareBackend::In(AccessPath, uint16_t port, PortWidth width) {
  if (!ThreadHasPorts() || !m_ports.Allows(port, width)) return AllOnes(width);
  return m_config.instructions.in(port, width);
}

bool HardwareBackend::Out(AccessPath, uint16_t port, uint32_t value, PortWidth width) {
  if (!ThreadHasPorts() || !m_ports.Allows(port, width)) return false;
  m_config.instructions.out(port, LowBits(value, width), width);
  return true;
}

bool HardwareBackend::Smi(AccessPath, SmiRegisters& regs) {
  if (!ThreadHasPorts() || !m_ports.Allows(regs[3], PortWidth::Byte)) return false;
  m_config.instructions.smi(regs);
  return true;
}

const uint8_t* HardwareBackend::BiosArea() {
  if (m_bios != nullptr) return m_bios;
  const std::string& path = m_config.devMemPath;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    const std::string lockdown = error == EPERM ? LockdownMode() : std::string();
    if (!lockdown.empty()) {
      m_reporter.Once("BIOS area not readable: kernel lockdown (" + lockdown + ") forbids " +
                      path);
    } else if (error == EPERM || error == EACCES) {
      m_reporter.Once("BIOS area not readable: " + path + ": " + std::strerror(error) + " (" +
                      RightsAdvice() + ")");
    } else {
      m_reporter.Once("BIOS area not readable: " + path + ": " + std::strerror(error));
    }
    return nullptr;
  }
  // A file standing in for the memory device must cover the area: reading a mapping past the
  // end of a file kills the process.
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < static_cast<off_t>(kBiosAreaEnd)) {
    close(fd);
    m_reporter.Once("BIOS area not readable: " + path + " ends before 0x100000");
    return nullptr;
  }
  void* mapped = mmap(nullptr, kBiosAreaSize, PROT_READ, MAP_SHARED, fd, kBiosAreaStart);
  const int error = errno;
  close(fd);
  if (mapped == MAP_FAILED) {
    m_reporter.Once("BIOS area not readable: mapping " + path + ": " + std::strerror(error));
    return nullptr;
  }
  m_bios = static_cast<const uint8_t*>(mapped);
  return m_bios;
}

bool HardwareBackend::OpenMemory() {
  std::lock_guard lock(m_mutex);
  m_memoryOpen = BiosArea() != nullptr;
  return m_memoryOpen;
}

const uint8_t* HardwareBackend::MapPhysical(uint32_t phys, uint32_t, uint32_t length) {
  std::lock_guard lock(m_mutex);
  if (!m_memoryOpen || !InsideBiosArea(phys, length)) return nullptr;
  return m_bios + (phys - kBiosAreaStart);
}

bool HardwareBackend::CloseMemory() {
  std::lock_guard lock(m_mutex);
  m_memoryOpen = false;
  return true;
}

std::array<uint32_t, 4> HardwareBackend::Cpuid(uint32_t leaf) { return x86::Cpuid(leaf); }

const uint8_t* HardwareBackend::CpuPhysical(uint32_t phys, uint32_t length) {
  if (!InsideBiosArea(phys, length)) return nullptr;
  std::lock_guard lock(m_mutex);
  const uint8_t* area = BiosArea();
  return area != nullptr ? area + (phys - kBiosAreaStart) : nullptr;
}

void HardwareBackend::CpuSleep(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace pyxdrv
