// What one library call read from the simulated board, as knobs the sweep can turn: chip
// registers (through the index/data pair or the SMBus host), southbridge registers, the fixed
// input ports and the bytes of the BIOS call handler's answers, decoded from the access trace.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "machine.h"

namespace sweep {

// The parts of a BIOS answer the board file lets the sweep set, a byte (or less) at a time.
enum class BiosField : uint8_t {
  QueryAxLow, QueryAxHigh, QueryBxLow, QueryBxHigh, QueryCxLow, QueryCxHigh,
  TemperatureLow, TemperatureHigh,  // function 0xA1, sensor `item`
  FanLow, FanHigh,                  // function 0xA2, fan `item`
  VoltsLow, VoltsHigh, Hundredths,  // function 0xA3, voltage item `item` (AX and BX)
  CaseOpen,                         // function 0xA3, the intrusion report
};

struct Knob {
  enum class Kind : uint8_t { Chip, South, Port, Bios };
  Kind kind = Kind::Chip;
  uint16_t address = 0;  // Chip, South: register; Port: port; Bios: the BiosField
  uint8_t bank = 0;      // Chip: the bank of 0x50-0x5F, 0 for every other register
  uint8_t item = 0;      // Bios: sensor, fan or voltage item
  auto operator<=>(const Knob&) const = default;
};

std::string KnobName(const Knob& knob);

// The values a knob takes: 0..255 for a register or answer byte, 0..99 for the hundredths (the
// handler derives them from a millivolt figure), 0..1 for the intrusion report.
int KnobValueCount(const Knob& knob);

// Where the board's devices sit, to read the trace with.
struct BusLayout {
  bool chipOnIsa = false;   // index/data pair 0x295/0x296
  bool chipBanked = false;  // Winbond family: 0x50-0x5F banked by 0x4E bits 0-2
  uint8_t bankAtStart = 0;  // bank selected when the traced call began
  uint16_t smbusBase = 0;   // 0: no SMBus host in use
  uint32_t southBase = 0;   // 0: no southbridge window
};

struct Accesses {
  std::map<Knob, int> read;  // every knob read, with the value the library saw first
  std::set<Knob> written;    // chip and southbridge registers written
  bool selectedOtherBank = false;  // a bank other than 0 was selected on the way
};

// Takes the trace event by event (as the trace's sink), so that a call with thousands of SMBus
// status reads needs no stored trace.
class TraceDecoder {
 public:
  explicit TraceDecoder(const BusLayout& layout);
  ~TraceDecoder();
  TraceDecoder(const TraceDecoder&) = delete;
  TraceDecoder& operator=(const TraceDecoder&) = delete;
  void Feed(const boardsim::TraceEvent& event);
  Accesses Take();

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace sweep
