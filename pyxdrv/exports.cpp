// The sixteen driver functions and the processor seam, each handed to the backend chosen at first
// use: the simulated board of PYXDRV_SIM, the real hardware, or what a test installed.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "backend.h"
#include "driver.h"
#include "hw_backend.h"
#include "port_set.h"
#include "pyxdrv.h"
#include "report.h"
#include "settings.h"
#include "sim_loader.h"

namespace pyxdrv {
namespace {

// Every call reads the backend pointer once, without a lock; the mutex is taken only to choose
// or replace it.
struct DriverState {
  std::mutex mutex;
  std::atomic<Backend*> current{nullptr};
  std::shared_ptr<Backend> owner;  // keeps *current alive
};

DriverState& State() {
  // Never destroyed: the sensor library's detach runs from an ELF destructor, after static
  // destructors have run.
  static DriverState* state = new DriverState;
  return *state;
}

std::shared_ptr<Backend> BackendFromEnvironment() {
  const DriverSettings settings = SettingsFromEnvironment(
      SecureExecution(), [](const char* name) -> const char* { return std::getenv(name); },
      StderrReporter());
  if (!settings.simBoard.empty()) return OpenSimulatedBoard(settings);
  return std::make_shared<HardwareBackend>(HardwareConfig{});
}

Backend& ChooseBackend() {
  DriverState& state = State();
  std::lock_guard lock(state.mutex);
  if (Backend* current = state.current.load(std::memory_order_acquire)) return *current;
  state.owner = BackendFromEnvironment();
  state.current.store(state.owner.get(), std::memory_order_release);
  return *state.owner;
}

Backend& Current() { return CurrentBackend(); }

uint16_t LowPort(int32_t port) { return static_cast<uint16_t>(static_cast<uint32_t>(port)); }

int32_t Flag(bool done) { return done ? 1 : 0; }

// The processor seam's entries.
uint32_t SeamIn(uint16_t port, uint32_t width) {
  const auto portWidth = PortWidthFromBits(width);
  if (!portWidth) return 0xFFFFFFFFu;  // no such access; nothing was read
  return Current().In(AccessPath::Processor, port, *portWidth);
}

void SeamOut(uint16_t port, uint32_t value, uint32_t width) {
  if (const auto portWidth = PortWidthFromBits(width)) {
    Current().Out(AccessPath::Processor, port, value, *portWidth);
  }
}

void SeamSmiOut(uint16_t regs[4]) {
  if (regs == nullptr) return;
  SmiRegisters words{regs[0], regs[1], regs[2], regs[3]};
  Current().Smi(AccessPath::Processor, words);
  for (size_t i = 0; i < words.size(); ++i) regs[i] = words[i];
}

void SeamCpuid(uint32_t leaf, uint32_t out[4]) {
  if (out == nullptr) return;
  const std::array<uint32_t, 4> registers = Current().Cpuid(leaf);
  for (size_t i = 0; i < registers.size(); ++i) out[i] = registers[i];
}

const volatile uint8_t* SeamPhysicalMemory(uint32_t phys, uint32_t length) {
  return Current().CpuPhysical(phys, length);
}

void SeamSleepMs(uint32_t ms) { Current().CpuSleep(ms); }

int32_t SeamKeepPorts(const PyxPortRange* ranges, int32_t count) {
  if (count < 0 || count > static_cast<int32_t>(pyxdrv::kMaxPortRanges)) return 0;
  if (count > 0 && ranges == nullptr) return 0;
  pyxdrv::PortRange kept[pyxdrv::kMaxPortRanges];
  for (int32_t i = 0; i < count; ++i) kept[i] = {ranges[i].first, ranges[i].count};
  return Flag(Current().KeepPorts(kept, static_cast<size_t>(count)));
}

constexpr PyxCpuSeam kSeam{SeamIn,    SeamOut,           SeamSmiOut,
                          SeamCpuid, SeamPhysicalMemory, SeamSleepMs,
                          SeamKeepPorts};

}  // namespace

Backend& CurrentBackend() {
  if (Backend* current = State().current.load(std::memory_order_acquire)) return *current;
  return ChooseBackend();
}

void InstallBackend(std::shared_ptr<Backend> backend) {
  DriverState& state = State();
  std::shared_ptr<Backend> previous;
  {
    std::lock_guard lock(state.mutex);
    previous = std::exchange(state.owner, std::move(backend));
    state.current.store(state.owner.get(), std::memory_order_release);
  }
  // previous is released here, outside the lock: a hardware backend closes its ports on the way.
}

}  // namespace pyxdrv

using pyxdrv::Current;
using pyxdrv::Flag;
using pyxdrv::LowPort;
using pyxdrv::AccessPath;
using pyxdrv::PortWidth;

extern "C" {

int32_t PYX_STDCALL S_Platform(int32_t* code) {
  const int32_t platform = Current().Platform();
  if (code == nullptr) return 0;
  *code = platform;
  return 1;
}

// path and name are not used: this driver creates no file or device to reach the hardware.
int32_t PYX_STDCALL Pre_Open_Device(int32_t id, const char*, const char*) {
  return Flag(Current().PrepareDevice(id));
}

int32_t PYX_STDCALL Post_Close_Device(const char*, const char*) {
  return Flag(Current().ReleaseDevice());
}

int32_t PyxDio_Open(void) { return Flag(Current().OpenPorts()); }
int32_t PyxDio_Close(void) { return Flag(Current().ClosePorts()); }


int32_t PyxDio_inp(int32_t port) {
  return static_cast<int32_t>(Current().In(AccessPath::Driver, LowPort(port), PortWidth::Byte));
}
int32_t PyxDio_inpw(int32_t port) {
  return static_cast<int32_t>(Current().In(AccessPath::Driver, LowPort(port), PortWidth::Word));
}
int32_t PyxDio_inpd(int32_t port) {
  return static_cast<int32_t>(Current().In(AccessPath::Driver, LowPort(port), PortWidth::Dword));
}

int32_t PyxDio_outp(int32_t port, int32_t value) {
  return Flag(Current().Out(AccessPath::Driver, LowPort(port), static_cast<uint32_t>(value),
                             PortWidth::Byte));
}
int32_t PyxDio_outpw(int32_t port, int32_t value) {
  return Flag(Current().Out(AccessPath::Driver, LowPort(port), static_cast<uint32_t>(value),
                             PortWidth::Word));
}
int32_t PyxDio_outpd(int32_t port, int32_t value) {
  return Flag(Current().Out(AccessPath::Driver, LowPort(port), static_cast<uint32_t>(value),
                             PortWidth::Dword));
}

int32_t PyxDio_SMICall(uint16_t* ax, uint16_t* bx, uint16_t* cx, uint16_t* dx) {
  if (ax == nullptr || bx == nullptr || cx == nullptr || dx == nullptr) return 0;
  pyxdrv::SmiRegisters regs{*ax, *bx, *cx, *dx};
  const bool done = Current().Smi(pyxdrv::AccessPath::Driver, regs);
  *ax = regs[0];
  *bx = regs[1];
  *cx = regs[2];
  *dx = regs[3];
  return Flag(done);
}

int32_t MapMem_Open(void) { return Flag(Current().OpenMemory()); }

int32_t MapMem_Phys_To_Linear(uint32_t phys, uint32_t reserved, uint32_t length,
                              const volatile uint8_t** linear) {
  const uint8_t* window = Current().MapPhysical(phys, reserved, length);
  if (linear == nullptr) return 0;
  *linear = window;
  return Flag(window != nullptr);
}

int32_t MapMem_Close(void) { return Flag(Current().CloseMemory()); }

const PyxCpuSeam* PyxCpu_Seam(void) { return &pyxdrv::kSeam; }

}  // extern "C"
