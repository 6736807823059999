// Reads an access trace the way the devices see it: the chip's index/data pair with its bank
// select, the SMBus host's transfers to the chip and its two temperature sub-clients, the
// southbridge window, the fixed input ports and the BIOS calls.
#include "knobs.h"

#include <array>
#include <cstdio>
#include <optional>

namespace sweep {
namespace {

using Kind = boardsim::TraceEvent::Kind;

constexpr uint16_t kChipIndexPort = 0x295;
constexpr uint16_t kChipDataPort = 0x296;
constexpr uint8_t kBankSelect = 0x4E;
constexpr uint32_t kSouthWindowSize = 0x80;
constexpr std::array<uint16_t, 2> kFixedInputPorts = {0x4030, 0x4032};

// SMBus host registers, offsets from its base, and the chip's addresses on the bus.
constexpr uint16_t kSmbusControl = 2;
constexpr uint16_t kSmbusAddress = 4;
constexpr uint16_t kSmbusData = 6;
constexpr uint16_t kSmbusCommand = 8;
constexpr uint8_t kSmbusStart = 0x08;
// Device addresses are kept with bit 0 clear, since that bit carries the transfer's direction;
// Transfer() masks it off before comparing, so an odd constant would match nothing.
constexpr uint8_t kChipAddress = 0x5A;
// The temperature sub-clients alias the bank-1 and bank-2 sensor registers: pointer 0 the
// reading, 1 the configuration, 2 the hysteresis, 3 the high limit.
constexpr uint8_t kSubClientBank2 = 0x92;  // temperature sensor 2, bank 1
constexpr uint8_t kSubClientBank3 = 0x90;  // temperature sensor 3, bank 2
constexpr std::array<uint8_t, 4> kSubClientRegister = {0x50, 0x52, 0x53, 0x55};

// BIOS call functions and the intrusion items of function 0xA3.
constexpr uint8_t kQuery = 0xA0;
constexpr uint8_t kTemperature = 0xA1;
constexpr uint8_t kFan = 0xA2;
constexpr uint8_t kVoltage = 0xA3;
constexpr uint16_t kIntrusionReport = 0xA0AB;

// Expects an index already cut to seven bits, as ChipKnob() passes it; registers outside this
// range are shared by all banks.
bool IsBankedIndex(uint8_t reg) { return reg >= 0x50 && reg <= 0x5F; }

// A BIOS knob carries its field in the address slot and its zero-based item apart, so the bank
// stays 0.
Knob BiosKnob(BiosField field, uint8_t item = 0) {
  return {Knob::Kind::Bios, static_cast<uint16_t>(field), 0, item};
}

}  // namespace

// A small state machine fed one event at a time in trace order. The selected bank, the ISA index
// and the SMBus latches carry over between events, so skipping or reordering events would credit
// later accesses to the wrong register.
class TraceDecoder::Impl {
 public:
  explicit Impl(const BusLayout& layout) : m_layout(layout), m_bank(layout.bankAtStart) {}

  void Feed(const boardsim::TraceEvent& e) {
    if (e.kind == Kind::BiosCall) {
      BiosCall(e);
      return;
    }
    if (e.kind != Kind::In && e.kind != Kind::Out) return;
    const bool in = e.kind == Kind::In;
    if (m_layout.chipOnIsa) IsaChip(e.port, in, e.value);
    if (m_layout.smbusBase != 0) Smbus(e.port, in, e.value);
    if (m_layout.southBase != 0 && e.port >= m_layout.southBase &&
        e.port < m_layout.southBase + kSouthWindowSize) {
      const Knob knob{Knob::Kind::South, static_cast<uint16_t>(e.port - m_layout.southBase)};
      in ? Read(knob, e.value) : Written(knob);
    }
    for (uint16_t port : kFixedInputPorts) {
      if (in && e.port == port) Read({Knob::Kind::Port, port}, e.value);
    }
  }

  // Moves the collected accesses out, so call it once, after the last Feed().
  Accesses Take() { return std::move(m_accesses); }

 private:
  // The bank is part of a knob's identity only where it matters: with bank 2 selected on a banked
  // chip, index 0xD0 becomes register 0x50 in bank 2, while 0x4E stays in bank 0.
  Knob ChipKnob(uint8_t reg) const {
    reg &= 0x7F;  // the chips decode seven index bits
    const bool banked = m_layout.chipBanked && IsBankedIndex(reg);
    return {Knob::Kind::Chip, reg, static_cast<uint8_t>(banked ? m_bank : 0)};
  }

  void ChipWrite(uint8_t reg, uint8_t value) {
    Written(ChipKnob(reg));
    // Compares the masked index, so 0xCE selects a bank just as 0x4E does. A value of 0x81 selects
    // bank 1, because only the low three bits count.
    if (m_layout.chipBanked && (reg & 0x7F) == kBankSelect) {
      m_bank = value & 0x07;
      // Stays set after a return to bank 0; a nonzero starting bank alone does not set it.
      if (m_bank != 0) m_accesses.selectedOtherBank = true;
    }
  }

  void IsaChip(uint16_t port, bool in, uint32_t value) {
    if (port == kChipIndexPort && !in) m_index = static_cast<uint8_t>(value);
    // The index persists, so one selection serves several data accesses; data accesses before the
    // first selection are dropped because their register is unknown.
    if (port != kChipDataPort || !m_index) return;
    if (in) {
      Read(ChipKnob(*m_index), value);
    } else {
      ChipWrite(*m_index, static_cast<uint8_t>(value));
    }
  }

  void Smbus(uint16_t port, bool in, uint32_t value) {
    // A port below the base wraps to a large offset and so normally matches none of the small
    // register offsets; no separate range check is made.
    const uint16_t offset = static_cast<uint16_t>(port - m_layout.smbusBase);
    if (in) {
      // The first data-register read after a started read transfer supplies its value. Clearing
      // the pending knob keeps later reads of that port from being counted again.
      if (offset == kSmbusData && m_pendingRead) {
        Read(*m_pendingRead, value);
        m_pendingRead.reset();
      }
      return;
    }
    const auto byte = static_cast<uint8_t>(value);
    // Address, command and data are only latched here; nothing reaches a device until the control
    // register is written with the start bit set.
    if (offset == kSmbusAddress) m_address = byte;
    if (offset == kSmbusCommand) m_command = byte;
    if (offset == kSmbusData) m_data = byte;
    if (offset == kSmbusControl && (byte & kSmbusStart)) Transfer();
  }

  void Transfer() {
    const bool read = m_address & 1;
    const uint8_t client = m_address & 0xFE;
    std::optional<Knob> knob;
    if (client == kChipAddress) {
      knob = ChipKnob(m_command);
    } else if (client == kSubClientBank2 || client == kSubClientBank3) {
      const uint8_t bank = client == kSubClientBank2 ? 1 : 2;
      // For example, address 0x93 with command 3 is a read from client 0x92: bank 1, register
      // 0x55, whatever bank the chip has selected.
      knob = Knob{Knob::Kind::Chip, kSubClientRegister[m_command & 3], bank};
    }
    if (!knob) return;  // nobody answers there
    if (read) {
      // The value is not known yet; Smbus() records the read when the data register is read.
      m_pendingRead = knob;
    } else if (client == kChipAddress) {
      // Goes through ChipWrite() so that a bank select sent over SMBus also moves the bank used
      // for ISA accesses.
      ChipWrite(m_command, m_data);
    } else {
      Written(*knob);
    }
  }

  void BiosCall(const boardsim::TraceEvent& e) {
    // The function number is the high byte of the first register: 0xA200 gives 0xA2, the fan call.
    const auto function = static_cast<uint8_t>(e.regsBefore[0] >> 8);
    const uint16_t item = e.regsBefore[1];
    const std::array<uint16_t, 4>& out = e.regsAfter;
    auto low = [](uint16_t w) { return w & 0xFF; };
    auto high = [](uint16_t w) { return w >> 8; };
    switch (function) {
      case kQuery:
        Read(BiosKnob(BiosField::QueryAxLow), low(out[0]));
        Read(BiosKnob(BiosField::QueryAxHigh), high(out[0]));
        Read(BiosKnob(BiosField::QueryBxLow), low(out[1]));
        Read(BiosKnob(BiosField::QueryBxHigh), high(out[1]));
        Read(BiosKnob(BiosField::QueryCxLow), low(out[2]));
        Read(BiosKnob(BiosField::QueryCxHigh), high(out[2]));
        return;
      case kTemperature:
        // Items outside the range leave no trace; valid ones are rebased to zero, so 0xA2 becomes
        // item 2.
        if (item < 0xA0 || item > 0xA2) return;
        Read(BiosKnob(BiosField::TemperatureLow, item - 0xA0), low(out[0]));
        Read(BiosKnob(BiosField::TemperatureHigh, item - 0xA0), high(out[0]));
        return;
      case kFan:
        if (item < 0xA0 || item > 0xA4) return;
        Read(BiosKnob(BiosField::FanLow, item - 0xA0), low(out[0]));
        Read(BiosKnob(BiosField::FanHigh, item - 0xA0), high(out[0]));
        return;
      case kVoltage:
        if (item == kIntrusionReport) {
          // The report bit is inverted: bit 0 clear is recorded as 1, set as 0.
          Read(BiosKnob(BiosField::CaseOpen), (out[0] & 1) == 0 ? 1 : 0);
        } else if (item >= 0xA0 && item <= 0xAF) {
          Read(BiosKnob(BiosField::VoltsLow, item - 0xA0), low(out[0]));
          Read(BiosKnob(BiosField::VoltsHigh, item - 0xA0), high(out[0]));
          Read(BiosKnob(BiosField::Hundredths, item - 0xA0), out[1]);
        }
        return;
      default:
        return;
    }
  }

  void Read(const Knob& knob, uint32_t value) {
    // try_emplace keeps the first value seen for a knob, so a later read that returns something
    // else does not replace it. Only the low byte is stored, even from a wider port read.
    m_accesses.read.try_emplace(knob, static_cast<int>(value & 0xFF));
  }
  void Written(const Knob& knob) { m_accesses.written.insert(knob); }

  BusLayout m_layout;
  uint8_t m_bank;
  std::optional<uint8_t> m_index;  // unknown until the call selects a register
  uint8_t m_address = 0, m_command = 0, m_data = 0;
  std::optional<Knob> m_pendingRead;
  Accesses m_accesses;
};

namespace {

const char* BiosFieldName(BiosField field) {
  // Indexed by the enumerator's value without a bounds check, so the order must follow BiosField
  // exactly.
  static constexpr const char* kNames[] = {
      "query AX low", "query AX high", "query BX low", "query BX high", "query CX low",
      "query CX high", "temperature low", "temperature high", "fan low", "fan high",
      "volts low", "volts high", "hundredths", "case open",
  };
  return kNames[static_cast<size_t>(field)];
}

}  // namespace

std::string KnobName(const Knob& knob) {
  char text[64];
  switch (knob.kind) {
    case Knob::Kind::Chip:
      if (knob.bank != 0) {
        std::snprintf(text, sizeof text, "chip %u:0x%02X", knob.bank, knob.address);
      } else {
        std::snprintf(text, sizeof text, "chip 0x%02X", knob.address);
      }
      break;
    case Knob::Kind::South:
      std::snprintf(text, sizeof text, "southbridge 0x%02X", knob.address);
      break;
    case Knob::Kind::Port:
      std::snprintf(text, sizeof text, "port 0x%04X", knob.address);
      break;
    case Knob::Kind::Bios: {
      const auto field = static_cast<BiosField>(knob.address);
      // Relies on the per-item fields being contiguous in BiosField; a field added between these
      // two would be printed with an item number.
      const bool perItem = field >= BiosField::TemperatureLow && field <= BiosField::Hundredths;
      if (perItem) {
        std::snprintf(text, sizeof text, "BIOS %s [%u]", BiosFieldName(field), knob.item);
      } else {
        std::snprintf(text, sizeof text, "BIOS %s", BiosFieldName(field));
      }
      break;
    }
  }
  return text;
}

// Counts possible values starting from 0: hundredths run from 0 to 99 and case open is 0 or 1,
// while other knobs span a full byte.
int KnobValueCount(const Knob& knob) {
  if (knob.kind != Knob::Kind::Bios) return 256;
  switch (static_cast<BiosField>(knob.address)) {
    case BiosField::Hundredths: return 100;
    case BiosField::CaseOpen: return 2;
    default: return 256;
  }
}

TraceDecoder::TraceDecoder(const BusLayout& layout) : m_impl(std::make_unique<Impl>(layout)) {}
// Defined here, where Impl is complete, because destroying the unique_ptr needs the full type.
TraceDecoder::~TraceDecoder() = default;
void TraceDecoder::Feed(const boardsim::TraceEvent& event) { m_impl->Feed(event); }
Accesses TraceDecoder::Take() { return m_impl->Take(); }

}  // namespace sweep
