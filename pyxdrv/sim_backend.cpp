// The simulated-board driver.
#include "sim_backend.h"

#include <time.h>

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

using boardsim::Width;

Width MachineWidth(PortWidth width) { return static_cast<Width>(static_cast<uint8_t>(width)); }

boardsim::Path MachinePath(AccessPath path) {
  return path == AccessPath::Driver ? boardsim::Path::Driver : boardsim::Path::Processor;
}

uint64_t CoarseMonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace

RealClock WallClockFromNow() {
  const uint64_t startMs = CoarseMonotonicMs();
  return RealClock{[startMs] { return CoarseMonotonicMs() - startMs; },
                   [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
}

SimBackend::SimBackend(std::shared_ptr<boardsim::Machine> machine,
                       std::optional<RealClock> realClock)
    : m_machine(std::move(machine)), m_realClock(std::move(realClock)) {
  if (m_realClock) m_machine->FollowRealTime(m_realClock->elapsedMs);
}

void SimBackend::Record(const char* call, std::initializer_list<int64_t> args) {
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

bool SimBackend::KeepPorts(const PortRange* ranges, size_t count) {
  std::lock_guard lock(m_mutex);
  Record("PyxDio_KeepPorts", {static_cast<int64_t>(count)});
  std::string error;
  if (!m_ports.Narrow(ranges, count, &error)) return false;
  m_narrowed = true;
  return true;
}

bool SimBackend::Reaches(uint16_t port, PortWidth width) const {
  return !m_narrowed || m_ports.Allows(port, width);
}

uint32_t SimBackend::In(AccessPath path, uint16_t port, PortWidth width) {
  std::lock_guard lock(m_mutex);
  if (!Reaches(port, width)) return AllOnes(width);
  return LowBits(m_machine->In(port, MachineWidth(width), MachinePath(path)), width);
}

bool SimBackend::Out(AccessPath path, uint16_t port, uint32_t value, PortWidth width) {
  std::lock_guard lock(m_mutex);
  if (!Reaches(port, width)) return false;
  m_machine->Out(port, LowBits(value, width), MachineWidth(width), MachinePath(path));
  return true;
}

bool SimBackend::Smi(AccessPath path, SmiRegisters& regs) {
  std::lock_guard lock(m_mutex);
  if (!Reaches(regs[3], PortWidth::Byte)) return false;
  m_machine->OutWithRegisters(regs, MachinePath(path));
  return true;
}

bool SimBackend::OpenMemory() {
  std::lock_guard lock(m_mutex);
  Record("MapMem_Open", {});
  return true;
}

const SimBackend::BiosImage& SimBackend::CurrentBiosImage() {
  const uint8_t* area = m_machine->Physical(kBiosAreaStart, kBiosAreaSize);
  if (m_biosImages.empty() ||
      std::memcmp(m_biosImages.back()->data(), area, kBiosAreaSize) != 0) {
    auto image = std::make_unique<BiosImage>();
    std::memcpy(image->data(), area, kBiosAreaSize);
    m_biosImages.push_back(std::move(image));
  }
  return *m_biosImages.back();
}

const uint8_t* SimBackend::MapPhysical(uint32_t phys, uint32_t reserved, uint32_t length) {
  std::lock_guard lock(m_mutex);
  Record("MapMem_Phys_To_Linear", {phys, reserved, length});
  if (!InsideBiosArea(phys, length) || m_machine->Physical(phys, length) == nullptr) {
    return nullptr;
  }
  return CurrentBiosImage().data() + (phys - kBiosAreaStart);
}

bool SimBackend::CloseMemory() {
  std::lock_guard lock(m_mutex);
  Record("MapMem_Close", {});
  return true;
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
    // The clock catches up before the real sleep, which runs without holding the machine; the
    // recorded sleep then moves the clock by the slept time, and the next reading lets it catch
    // up with any oversleep.
    {
      std::lock_guard lock(m_mutex);
      m_machine->NowMs();
    }
    m_realClock->sleepMs(ms);
  }
  std::lock_guard lock(m_mutex);
  m_machine->Sleep(ms, boardsim::Path::Processor);
}

}  // namespace pyxdrv
