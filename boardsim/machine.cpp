// The machine: builds the devices of a board, puts them on the port bus and records accesses.
#include "machine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "bios.h"
#include "board.h"
#include "chip.h"
#include "clock.h"
#include "ite.h"
#include "pci.h"
#include "portbus.h"
#include "smbus.h"
#include "southbridge.h"
#include "winbond.h"

namespace boardsim {
namespace {

constexpr uint32_t kViaMonitorId = 0x30571106;   // VIA 686A function 4: power management, monitor
constexpr uint32_t kAmdPmId = 0x740B1022;        // AMD-756 function 3: power management
constexpr uint64_t kMaxBoardFileBytes = 1 << 20;

uint32_t WidthMask(Width width) { return 0xFFFFFFFFu >> (32 - 8 * BytesOf(width)); }

std::map<uint32_t, uint32_t> ConfigDwords(const BoardConfig& board) {
  std::map<uint32_t, uint32_t> dwords;
  if (board.hostBridge) dwords[kHostBridgeIdKey] = *board.hostBridge;
  if (board.amdSmbusPmBase) {
    dwords[kPmFunctionIdKey] = kAmdPmId;
    dwords[kPmBaseKey] = *board.amdSmbusPmBase;
  }
  if (board.southbridge) {
    dwords[kMonitorFunctionIdKey] = kViaMonitorId;
    dwords[kMonitorBaseKey] = board.southbridge->ioBase;
  }
  // Declared dwords win over the ones the devices imply.
  for (const auto& [key, value] : board.pciConfig) dwords[key] = value;
  return dwords;
}

}  // namespace

class MachineImpl {
 public:
  explicit MachineImpl(const BoardConfig& board)
      : name(board.name), platformCode(board.platformCode), cpuSignature(board.cpuSignature),
        pci(ConfigDwords(board)), bios(board.bios ? &*board.bios : nullptr) {
    bus.Attach(&pci);
    if (board.chip) {
      if (board.chip->model == ChipModel::Winbond) {
        chip = std::make_unique<WinbondChip>(*board.chip, clock);
      } else {
        chip = std::make_unique<IteChip>(*board.chip, clock);
      }
      if (!board.chip->onSmbus) {
        isaWindow = std::make_unique<IsaChipWindow>(*chip);
        bus.Attach(isaWindow.get());
      }
    }
    if (board.amdSmbusPmBase) {
      const bool onSmbus = board.chip && board.chip->onSmbus;
      smbus = std::make_unique<AmdSmbusHost>(pci, onSmbus ? chip.get() : nullptr);
      bus.Attach(smbus.get());
    }
    if (board.southbridge) {
      south = std::make_unique<ViaHardwareMonitor>(*board.southbridge, clock, pci);
      bus.Attach(south.get());
    }
    if (board.bios) {
      calls.emplace(*board.bios);
      signature = board.bios->signatureAt.has_value();
    }
    for (const auto& [port, value] : board.ports) SetPortByte(port, value);
  }

  void SetPortByte(uint16_t port, uint8_t value) {
    auto& slot = ports[port];
    if (slot) {
      slot->Set(value);
      return;
    }
    slot = std::make_unique<FixedInputPort>(port, value);
    bus.Attach(slot.get());
  }

  std::string name;
  int32_t platformCode;
  uint32_t cpuSignature;
  Clock clock;
  Trace trace;
  PciConfigSpace pci;
  std::unique_ptr<MonitorChip> chip;
  std::unique_ptr<IsaChipWindow> isaWindow;
  std::unique_ptr<AmdSmbusHost> smbus;
  std::unique_ptr<ViaHardwareMonitor> south;
  BiosImage bios;
  std::optional<BiosCallHandler> calls;
  bool signature = false;
  std::map<uint16_t, std::unique_ptr<FixedInputPort>> ports;
  PortBus bus;
};

std::unique_ptr<Machine> Machine::LoadToml(std::string_view text, const std::string& sourceName,
                                           std::string* error) {
  try {
    const BoardConfig board = ParseBoard(text, sourceName);
    return std::unique_ptr<Machine>(new Machine(std::make_unique<MachineImpl>(board)));
  } catch (const BoardFileError& e) {
    if (error != nullptr) *error = e.message;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = sourceName + ": " + e.what();
  }
  return nullptr;
}

std::unique_ptr<Machine> Machine::LoadFile(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& reason) {
    if (error != nullptr) *error = path + ": " + reason;
    return nullptr;
  };
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return fail("cannot be read: " + ec.message());
  if (std::filesystem::is_directory(status)) return fail("cannot be read: is a directory");
  if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, ec) > kMaxBoardFileBytes) {
    return fail("too large for a board file (over 1 MiB)");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string("cannot be read: ") + std::strerror(errno));
  std::string text;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxBoardFileBytes) return fail("too large for a board file (over 1 MiB)");
  }
  if (in.bad()) return fail("cannot be read: read error");
  return LoadToml(text, path, error);
}

Machine::Machine(std::unique_ptr<MachineImpl> impl) : m_impl(std::move(impl)) {}
Machine::~Machine() = default;

const std::string& Machine::name() const { return m_impl->name; }
int32_t Machine::platformCode() const { return m_impl->platformCode; }
uint32_t Machine::cpuSignature() const { return m_impl->cpuSignature; }

uint32_t Machine::In(uint16_t port, Width width, Path path) {
  const uint32_t value = m_impl->bus.Read(port, width) & WidthMask(width);
  if (m_impl->trace.enabled()) {
    TraceEvent event;
    event.kind = TraceEvent::Kind::In;
    event.path = path;
    event.width = width;
    event.port = port;
    event.value = value;
    m_impl->trace.Record(std::move(event));
  }
  return value;
}

void Machine::Out(uint16_t port, uint32_t value, Width width, Path path) {
  value &= WidthMask(width);
  if (m_impl->trace.enabled()) {
    TraceEvent event;
    event.kind = TraceEvent::Kind::Out;
    event.path = path;
    event.width = width;
    event.port = port;
    event.value = value;
    m_impl->trace.Record(std::move(event));
  }
  m_impl->bus.Write(port, value, width);
}

// The write of AL to the call port raises the system-management interrupt; the handler has run
// and left its registers by the time the write completes. Any other byte write is just that.
void Machine::OutWithRegisters(std::array<uint16_t, 4>& regs, Path path) {
  const uint16_t port = regs[3];
  const auto al = static_cast<uint8_t>(regs[0] & 0xFF);
  if (!m_impl->calls || !m_impl->calls->Answers(port, al)) {
    Out(port, al, Width::Byte, path);
    return;
  }
  const std::array<uint16_t, 4> before = regs;
  m_impl->calls->Call(regs);
  if (m_impl->trace.enabled()) {
    TraceEvent event;
    event.kind = TraceEvent::Kind::BiosCall;
    event.path = path;
    event.width = Width::Byte;
    event.port = port;
    event.value = al;
    event.regsBefore = before;
    event.regsAfter = regs;
    m_impl->trace.Record(std::move(event));
  }
}

const uint8_t* Machine::Physical(uint32_t address, uint32_t length) const {
  return m_impl->bios.At(address, length);
}

void Machine::SetBiosBytes(uint32_t address, const uint8_t* data, size_t length) {
  // Clip to the area on both sides, in 64-bit so that no address arithmetic wraps.
  const uint64_t begin = std::max<uint64_t>(address, kBiosStart);
  const uint64_t end = std::min<uint64_t>(uint64_t{address} + length, kBiosStart + kBiosSize);
  if (data == nullptr || begin >= end) return;
  m_impl->bios.Put(static_cast<uint32_t>(begin), data + (begin - address), end - begin);
}

void Machine::Sleep(uint32_t ms, Path path) {
  if (m_impl->trace.enabled()) {
    TraceEvent event;
    event.kind = TraceEvent::Kind::Sleep;
    event.path = path;
    event.value = ms;
    m_impl->trace.Record(std::move(event));
  }
  m_impl->clock.Advance(ms);
}

void Machine::AdvanceMs(uint64_t ms) { m_impl->clock.Advance(ms); }
uint64_t Machine::NowMs() const { return m_impl->clock.NowMs(); }
void Machine::FollowRealTime(std::function<uint64_t()> realMs) {
  m_impl->clock.Follow(std::move(realMs));
}

Trace& Machine::trace() { return m_impl->trace; }

void Machine::RecordDriverCall(std::string call, std::vector<int64_t> args) {
  if (!m_impl->trace.enabled()) return;
  TraceEvent event;
  event.kind = TraceEvent::Kind::DriverCall;
  event.path = Path::Driver;
  event.call = std::move(call);
  event.args = std::move(args);
  m_impl->trace.Record(std::move(event));
}

bool Machine::HasChip() const { return m_impl->chip != nullptr; }

uint8_t Machine::ChipRegister(uint8_t reg, uint8_t bank) const {
  return m_impl->chip ? m_impl->chip->Peek(reg, bank) : 0xFF;
}

void Machine::SetChipRegister(uint8_t reg, uint8_t value, uint8_t bank) {
  if (m_impl->chip) m_impl->chip->Hold(reg, bank, value);
}

int Machine::PwmOutputs() const { return m_impl->chip ? m_impl->chip->PwmOutputs() : 0; }

int Machine::PwmDuty(int output) const {
  return m_impl->chip ? m_impl->chip->OutputDuty(output) : -1;
}

double Machine::PlantFanRpm(int input) const {
  const plant::Plant* p = m_impl->chip ? m_impl->chip->PlantNow() : nullptr;
  return p && p->HasFan(input) ? p->FanRpm(input) : -1;
}

double Machine::PlantTempC(int sensor) const {
  const plant::Plant* p = m_impl->chip ? m_impl->chip->PlantNow() : nullptr;
  return p && p->HasTemp(sensor) ? p->TempC(sensor) : -1;
}

bool Machine::PlantFanRunning(int input) const {
  const plant::Plant* p = m_impl->chip ? m_impl->chip->PlantNow() : nullptr;
  return p && p->FanRunning(input);
}

bool Machine::HasSouthbridge() const { return m_impl->south != nullptr; }

uint8_t Machine::SouthRegister(uint8_t reg) const {
  return m_impl->south ? m_impl->south->Peek(reg) : 0xFF;
}

void Machine::SetSouthRegister(uint8_t reg, uint8_t value) {
  if (m_impl->south) m_impl->south->Hold(reg, value);
}

void Machine::SetPortByte(uint16_t port, uint8_t value) { m_impl->SetPortByte(port, value); }

// The latch of the device software finds first: the BIOS of a signature board, then the chip,
// then the southbridge.
bool Machine::CaseOpen() const {
  if (m_impl->calls && m_impl->signature) return m_impl->calls->CaseOpen();
  if (m_impl->chip) return m_impl->chip->CaseOpen();
  if (m_impl->south) return m_impl->south->CaseOpen();
  return m_impl->calls && m_impl->calls->CaseOpen();
}

void Machine::SetCaseOpen(bool open) {
  if (m_impl->calls) m_impl->calls->SetCaseOpen(open);
  if (m_impl->chip) m_impl->chip->SetCaseOpen(open);
  if (m_impl->south) m_impl->south->SetCaseOpen(open);
}

}  // namespace boardsim
