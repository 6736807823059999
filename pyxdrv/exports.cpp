// The fifteen driver functions and the processor seam, each handed to the backend chosen at first
// use: the simulated board of PYXDRV_SIM, the real hardware, or what a test installed.
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "absent_backend.h"
#include "backend.h"
#include "hw_backend.h"
#include "machine.h"
#include "pyxdrv.h"
#include "report.h"
#include "sim_backend.h"
#include "simcontrol.h"
#include "trace_file.h"

namespace pyxdrv {
namespace {

struct DriverState {
  std::mutex mutex;
  std::shared_ptr<Backend> backend;  // empty until the first call
};

DriverState& State() {
  // Never destroyed: the sensor library's detach runs from an ELF destructor, after static
  // destructors have run.
  static DriverState* state = new DriverState;
  return *state;
}

// Real time unless PYXDRV_SIM_CLOCK=virtual, which long soak runs use to pass hours in seconds.
bool RealTimeWanted() {
  const char* mode = std::getenv("PYXDRV_SIM_CLOCK");
  if (mode == nullptr || *mode == '\0') return true;
  const std::string_view value(mode);
  if (value == "virtual") return false;
  if (value != "real") {
    StderrReporter().Once("PYXDRV_SIM_CLOCK=" + std::string(value) +
                          " is neither \"real\" nor \"virtual\"; the simulated clock follows "
                          "real time");
  }
  return true;
}

std::shared_ptr<Backend> SimulatedFromFile(const std::string& path) {
  const bool realTime = RealTimeWanted();
  std::string error;
  std::shared_ptr<boardsim::Machine> machine;
  try {
    machine = boardsim::Machine::LoadFile(path, &error);
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
  }
  if (!machine) {
    StderrReporter().Once(error.empty() ? path + ": the board could not be loaded" : error);
    return std::make_shared<AbsentBackend>(realTime);
  }
  if (const char* tracePath = std::getenv("PYXDRV_SIM_TRACE"); tracePath && *tracePath) {
    if (!WriteTraceTo(*machine, tracePath, &error)) StderrReporter().Once(error);
  }
  std::optional<RealClock> clock;
  if (realTime) clock = WallClockFromNow();
  return std::make_shared<SimBackend>(std::move(machine), std::move(clock));
}

std::shared_ptr<Backend> BackendFromEnvironment() {
  const char* board = std::getenv("PYXDRV_SIM");
  if (board != nullptr && *board != '\0') return SimulatedFromFile(board);
  return std::make_shared<HardwareBackend>(HardwareConfig{});
}

// The backend for one call; the copy keeps it alive should a test replace it meanwhile.
std::shared_ptr<Backend> Current() {
  DriverState& state = State();
  std::lock_guard lock(state.mutex);
  if (!state.backend) state.backend = BackendFromEnvironment();
  return state.backend;
}

void Install(std::shared_ptr<Backend> backend) {
  DriverState& state = State();
  std::shared_ptr<Backend> previous;
  {
    std::lock_guard lock(state.mutex);
    previous = std::exchange(state.backend, std::move(backend));
  }
  // previous is released here, outside the lock: a hardware backend closes its ports on the way.
}

uint16_t LowPort(int32_t port) { return static_cast<uint16_t>(static_cast<uint32_t>(port)); }

int32_t Flag(bool done) { return done ? 1 : 0; }

// The processor seam's entries.
uint32_t SeamIn(uint16_t port, uint32_t width) {
  const auto portWidth = PortWidthFromBits(width);
  if (!portWidth) return 0xFFFFFFFFu;  // no such access; nothing was read
  return Current()->CpuIn(port, *portWidth);
}

void SeamOut(uint16_t port, uint32_t value, uint32_t width) {
  if (const auto portWidth = PortWidthFromBits(width)) Current()->CpuOut(port, value, *portWidth);
}

void SeamSmiOut(uint16_t regs[4]) {
  if (regs == nullptr) return;
  SmiRegisters words{regs[0], regs[1], regs[2], regs[3]};
  Current()->CpuSmi(words);
  for (size_t i = 0; i < words.size(); ++i) regs[i] = words[i];
}

void SeamCpuid(uint32_t leaf, uint32_t out[4]) {
  if (out == nullptr) return;
  const std::array<uint32_t, 4> registers = Current()->Cpuid(leaf);
  for (size_t i = 0; i < registers.size(); ++i) out[i] = registers[i];
}

const volatile uint8_t* SeamPhysicalMemory(uint32_t phys, uint32_t length) {
  return Current()->CpuPhysical(phys, length);
}

void SeamSleepMs(uint32_t ms) { Current()->CpuSleep(ms); }

constexpr PyxCpuSeam kSeam{SeamIn, SeamOut, SeamSmiOut, SeamCpuid, SeamPhysicalMemory, SeamSleepMs};

}  // namespace

void UseSimulatedMachine(std::shared_ptr<boardsim::Machine> machine) {
  if (machine) {
    Install(std::make_shared<SimBackend>(std::move(machine), std::nullopt));
  } else {
    Install(std::make_shared<AbsentBackend>(false));
  }
}

boardsim::Machine* SimulatedMachine() {
  const std::shared_ptr<Backend> backend = Current();
  const auto* simulated = dynamic_cast<const SimBackend*>(backend.get());
  return simulated != nullptr ? simulated->machine() : nullptr;
}

}  // namespace pyxdrv

using pyxdrv::Current;
using pyxdrv::Flag;
using pyxdrv::LowPort;
using pyxdrv::PortWidth;

extern "C" {

int32_t PYX_STDCALL S_Platform(int32_t* code) {
  const int32_t platform = Current()->Platform();
  if (code == nullptr) return 0;
  *code = platform;
  return 1;
}

// path and name name a temporary file and a device of another system; nothing here needs them.
int32_t PYX_STDCALL Pre_Open_Device(int32_t id, const char*, const char*) {
  return Flag(Current()->PrepareDevice(id));
}

int32_t PYX_STDCALL Post_Close_Device(const char*, const char*) {
  return Flag(Current()->ReleaseDevice());
}

int32_t PyxDio_Open(void) { return Flag(Current()->OpenPorts()); }
int32_t PyxDio_Close(void) { return Flag(Current()->ClosePorts()); }

int32_t PyxDio_inp(int32_t port) {
  return static_cast<int32_t>(Current()->PortIn(LowPort(port), PortWidth::Byte));
}
int32_t PyxDio_inpw(int32_t port) {
  return static_cast<int32_t>(Current()->PortIn(LowPort(port), PortWidth::Word));
}
int32_t PyxDio_inpd(int32_t port) {
  return static_cast<int32_t>(Current()->PortIn(LowPort(port), PortWidth::Dword));
}

int32_t PyxDio_outp(int32_t port, int32_t value) {
  return Flag(Current()->PortOut(LowPort(port), static_cast<uint32_t>(value), PortWidth::Byte));
}
int32_t PyxDio_outpw(int32_t port, int32_t value) {
  return Flag(Current()->PortOut(LowPort(port), static_cast<uint32_t>(value), PortWidth::Word));
}
int32_t PyxDio_outpd(int32_t port, int32_t value) {
  return Flag(Current()->PortOut(LowPort(port), static_cast<uint32_t>(value), PortWidth::Dword));
}

int32_t PyxDio_SMICall(uint16_t* ax, uint16_t* bx, uint16_t* cx, uint16_t* dx) {
  if (ax == nullptr || bx == nullptr || cx == nullptr || dx == nullptr) return 0;
  pyxdrv::SmiRegisters regs{*ax, *bx, *cx, *dx};
  const bool done = Current()->SmiCall(regs);
  *ax = regs[0];
  *bx = regs[1];
  *cx = regs[2];
  *dx = regs[3];
  return Flag(done);
}

int32_t MapMem_Open(void) { return Flag(Current()->OpenMemory()); }

int32_t MapMem_Phys_To_Linear(uint32_t phys, uint32_t reserved, uint32_t length,
                              const volatile uint8_t** linear) {
  const uint8_t* window = Current()->MapPhysical(phys, reserved, length);
  if (linear == nullptr) return 0;
  *linear = window;
  return Flag(window != nullptr);
}

int32_t MapMem_Close(void) { return Flag(Current()->CloseMemory()); }

const PyxCpuSeam* PyxCpu_Seam(void) { return &pyxdrv::kSeam; }

}  // extern "C"
