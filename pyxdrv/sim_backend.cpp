// The simulated-board driver.
#include "sim_backend.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "absent_backend.h"
#include "machine.h"

namespace pyxdrv {
namespace {

using boardsim::Path;
using boardsim::Width;

Width MachineWidth(PortWidth width) { return static_cast<Width>(static_cast<uint8_t>(width)); }

// Copies of BIOS bytes handed out as mapped windows. They live as long as the process, as the
// windows of a real mapping driver do, also after MapMem_Close and after the machine is gone.
// Identical requests share one copy, so attaching board after board does not grow without end.
class WindowStore {
 public:
  const uint8_t* Keep(uint32_t phys, const uint8_t* bytes, uint32_t length) {
    std::lock_guard lock(m_mutex);
    for (const Window& window : m_windows) {
      if (window.phys == phys && window.bytes.size() == length &&
          std::memcmp(window.bytes.data(), bytes, length) == 0) {
        return window.bytes.data();
      }
    }
    m_windows.push_back(Window{phys, std::vector<uint8_t>(bytes, bytes + length)});
    return m_windows.back().bytes.data();
  }

 private:
  struct Window {
    uint32_t phys;
    std::vector<uint8_t> bytes;  // never resized once stored: handed-out pointers stay valid
  };
  std::mutex m_mutex;
  std::vector<Window> m_windows;
};

WindowStore& Windows() {
  static WindowStore* store = new WindowStore;  // outlives every static destructor
  return *store;
}

}  // namespace

RealClock WallClockFromNow() {
  const auto start = std::chrono::steady_clock::now();
  return RealClock{
      [start] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
      },
      [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
}

SimBackend::SimBackend(std::shared_ptr<boardsim::Machine> machine,
                       std::optional<RealClock> realClock)
    : m_machine(std::move(machine)), m_realClock(std::move(realClock)) {}

void SimBackend::CatchUp() {
  if (!m_realClock) return;
  const uint64_t realMs = m_realClock->elapsedMs();
  const uint64_t machineMs = m_machine->NowMs();
  if (realMs > machineMs) m_machine->AdvanceMs(realMs - machineMs);
}

void SimBackend::Record(const char* call, std::initializer_list<int64_t> args) {
  CatchUp();
  m_machine->RecordDriverCall(call, std::vector<int64_t>(args));
}

int32_t SimBackend::Platform() {
  std::lock_guard lock(m_mutex);
  Record("S_Platform", {});
  return m_machine->platformCode();
}

bool SimBackend::PrepareDevice(int32_t id) {
  std::lock_guard lock(m_mutex);
  Record("Pre_Open_Device", {id});
  return IsKnownDevice(id);
}

bool SimBackend::ReleaseDevice() {
  std::lock_guard lock(m_mutex);
  Record("Post_Close_Device", {});
  return true;
}

bool SimBackend::OpenPorts() {
  std::lock_guard lock(m_mutex);
  Record("PyxDio_Open", {});
  return true;
}

bool SimBackend::ClosePorts() {
  std::lock_guard lock(m_mutex);
  Record("PyxDio_Close", {});
  return true;
}

uint32_t SimBackend::PortIn(uint16_t port, PortWidth width) {
  std::lock_guard lock(m_mutex);
  CatchUp();
  return LowBits(m_machine->In(port, MachineWidth(width), Path::Driver), width);
}

bool SimBackend::PortOut(uint16_t port, uint32_t value, PortWidth width) {
  std::lock_guard lock(m_mutex);
  CatchUp();
  m_machine->Out(port, LowBits(value, width), MachineWidth(width), Path::Driver);
  return true;
}

bool SimBackend::SmiCall(SmiRegisters& regs) {
  std::lock_guard lock(m_mutex);
  CatchUp();
  m_machine->OutWithRegisters(regs, Path::Driver);
  return true;
}

bool SimBackend::OpenMemory() {
  std::lock_guard lock(m_mutex);
  Record("MapMem_Open", {});
  return true;
}

const uint8_t* SimBackend::MapPhysical(uint32_t phys, uint32_t reserved, uint32_t length) {
  std::lock_guard lock(m_mutex);
  Record("MapMem_Phys_To_Linear", {phys, reserved, length});
  if (!InsideBiosArea(phys, length)) return nullptr;
  const uint8_t* bytes = m_machine->Physical(phys, length);
  if (bytes == nullptr) return nullptr;
  return Windows().Keep(phys, bytes, length);
}

bool SimBackend::CloseMemory() {
  std::lock_guard lock(m_mutex);
  Record("MapMem_Close", {});
  return true;
}

uint32_t SimBackend::CpuIn(uint16_t port, PortWidth width) {
  std::lock_guard lock(m_mutex);
  CatchUp();
  return LowBits(m_machine->In(port, MachineWidth(width), Path::Processor), width);
}

void SimBackend::CpuOut(uint16_t port, uint32_t value, PortWidth width) {
  std::lock_guard lock(m_mutex);
  CatchUp();
  m_machine->Out(port, LowBits(value, width), MachineWidth(width), Path::Processor);
}

void SimBackend::CpuSmi(SmiRegisters& regs) {
  std::lock_guard lock(m_mutex);
  CatchUp();
  m_machine->OutWithRegisters(regs, Path::Processor);
}

std::array<uint32_t, 4> SimBackend::Cpuid(uint32_t leaf) {
  // The board describes only the signature; every other leaf and register reads as zero.
  if (leaf != 1) return {};
  std::lock_guard lock(m_mutex);
  return {m_machine->cpuSignature(), 0, 0, 0};
}

const uint8_t* SimBackend::CpuPhysical(uint32_t phys, uint32_t length) {
  if (!InsideBiosArea(phys, length)) return nullptr;
  std::lock_guard lock(m_mutex);
  return m_machine->Physical(phys, length);
}

void SimBackend::CpuSleep(uint32_t ms) {
  if (m_realClock) {
    // Sleep for real without holding the machine, then record the sleep: that moves the clock
    // by the slept time, and the next access lets it catch up with any oversleep.
    {
      std::lock_guard lock(m_mutex);
      CatchUp();
    }
    m_realClock->sleepMs(ms);
  }
  std::lock_guard lock(m_mutex);
  m_machine->Sleep(ms, Path::Processor);
}

}  // namespace pyxdrv
