// The simulated motherboard as a whole: the port bus with every device of a board file behind
// it, the BIOS area, the processor signature, a virtual clock and the access trace.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace boardsim {

enum class Width : uint8_t { Byte = 8, Word = 16, Dword = 32 };

// Which road an access took to the bus: through the driver's functions or the processor seam.
enum class Path : uint8_t { Driver, Processor, Test };

struct TraceEvent {
  enum class Kind : uint8_t { In, Out, Sleep, BiosCall, DriverCall };
  Kind kind = Kind::In;
  Path path = Path::Test;
  Width width = Width::Byte;              // In, Out
  uint16_t port = 0;                      // In, Out; BiosCall: the call port
  uint32_t value = 0;                     // In: value read; Out: value written; Sleep: ms
  std::array<uint16_t, 4> regsBefore{};   // BiosCall: AX, BX, CX, DX as loaded
  std::array<uint16_t, 4> regsAfter{};    // BiosCall: AX, BX, CX, DX as the handler left them
  std::string call;                       // DriverCall: the pyxdrv function's name
  std::vector<int64_t> args;              // DriverCall: its integer arguments, in order
};

// Every access, when enabled (off by default). With a sink, each event goes to the sink as it
// happens instead of being kept, so a long run (a trace file) does not grow in memory.
class Trace {
 public:
  using Sink = std::function<void(const TraceEvent&)>;
  void Enable(bool on) { m_enabled = on; }
  bool enabled() const { return m_enabled; }
  void Clear() { m_events.clear(); }
  void SetSink(Sink sink) { m_sink = std::move(sink); }
  void Record(TraceEvent event) {
    if (!m_enabled) return;
    if (m_sink) m_sink(event);
    else m_events.push_back(std::move(event));
  }
  const std::vector<TraceEvent>& events() const { return m_events; }

 private:
  bool m_enabled = false;
  Sink m_sink;
  std::vector<TraceEvent> m_events;
};

class MachineImpl;

class Machine {
 public:
  // Loads a board file. On failure returns nullptr and sets *error to one line naming the file,
  // the key and the reason.
  static std::unique_ptr<Machine> LoadFile(const std::string& path, std::string* error);
  // The same from TOML text; sourceName stands for the file in messages.
  static std::unique_ptr<Machine> LoadToml(std::string_view text, const std::string& sourceName,
                                           std::string* error);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const std::string& name() const;
  int32_t platformCode() const;   // what S_Platform reports
  uint32_t cpuSignature() const;  // CPUID leaf 1 EAX

  // The port side, as software sees it. Unclaimed ports read all ones and ignore writes.
  uint32_t In(uint16_t port, Width width, Path path = Path::Test);
  void Out(uint16_t port, uint32_t value, Width width, Path path = Path::Test);
  // A byte write of AL to regs[3] (DX) with AX..DX loaded: when that is the BIOS call port and AL
  // its code, the BIOS call handler runs and leaves its results in regs.
  void OutWithRegisters(std::array<uint16_t, 4>& regs, Path path = Path::Test);

  // Physical memory: the BIOS area 0xF0000-0xFFFFF. nullptr for a range outside it.
  const uint8_t* Physical(uint32_t address, uint32_t length) const;
  // Tests: overwrites BIOS area bytes with a raw image (bytes outside the area are dropped). The
  // BIOS call handler keeps the port and code of the board file.
  void SetBiosBytes(uint32_t address, const uint8_t* data, size_t length);

  // Virtual clock. Sleep records a sleep event and advances the clock; AdvanceMs lets time pass
  // (drift, scripted faults) without a trace event.
  void Sleep(uint32_t ms, Path path = Path::Test);
  void AdvanceMs(uint64_t ms);
  uint64_t NowMs() const;
  // A running program's board: from now on the clock is never behind realMs (real milliseconds
  // since the board was loaded), asked only when a device needs the time.
  void FollowRealTime(std::function<uint64_t()> realMs);

  Trace& trace();
  // Records a call of a pyxdrv function (the driver backend reports its calls here).
  void RecordDriverCall(std::string call, std::vector<int64_t> args);

  // Direct access to the devices for tests, bypassing the port side and the trace.
  // Monitoring chip registers: bank 0 also addresses the unbanked registers.
  bool HasChip() const;
  uint8_t ChipRegister(uint8_t reg, uint8_t bank = 0) const;
  void SetChipRegister(uint8_t reg, uint8_t value, uint8_t bank = 0);
  // VIA southbridge monitor registers (offsets in its I/O window).
  bool HasSouthbridge() const;
  uint8_t SouthRegister(uint8_t reg) const;
  void SetSouthRegister(uint8_t reg, uint8_t value);
  // PWM fan outputs of the chip and the plant behind them (docs/boards.md, [plant]).
  // PwmOutputs: how many outputs drive fans (0 without a chip). PwmDuty: the duty 0..255 that
  // output 1..N drives now, whatever its mode (the chip's automatic control included); -1 for no
  // such output. PlantFanRpm / PlantTempC: the plant's fan on input 1..3 and its temperature on
  // sensor 1..3 at the clock's time, -1 where the board's plant has none. The clock moves only
  // with Sleep and AdvanceMs (unless it follows real time), so a test runs minutes of plant in
  // microseconds.
  int PwmOutputs() const;
  int PwmDuty(int output) const;
  double PlantFanRpm(int input) const;
  double PlantTempC(int sensor) const;
  bool PlantFanRunning(int input) const;
  // Fixed input ports such as 0x4030 and 0x4032.
  void SetPortByte(uint16_t port, uint8_t value);
  // The case-open latch of whatever device keeps it (chip, southbridge or BIOS).
  bool CaseOpen() const;
  void SetCaseOpen(bool open);

 private:
  explicit Machine(std::unique_ptr<MachineImpl> impl);
  std::unique_ptr<MachineImpl> m_impl;
};

}  // namespace boardsim
