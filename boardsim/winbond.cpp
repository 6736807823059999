// The Winbond-family register map as data, and the conversions from the board's physical inputs.
#include "winbond.h"

#include <algorithm>

#include "scaling.h"

namespace boardsim {
namespace {

using Desc = RegisterDesc<WinbondChip>;

constexpr uint8_t kBankSelect = 0x4E;
constexpr uint8_t kCaseOpenBit = 0x10;  // register 0x42 bit 4

// Divider ratio in front of each positive input (16 mV per step at the pin).
constexpr double kRatioUnity = 1.0;
constexpr double kRatio5V = 1.68;
constexpr double kRatio12V = 3.8;

template <int S>
uint8_t Voltage(const WinbondChip& c, uint8_t) { return c.VoltageCode(S); }
template <int S>
uint8_t Temperature(const WinbondChip& c, uint8_t) { return c.TempCode(S); }
template <int S>
uint8_t TemperatureLow(const WinbondChip& c, uint8_t) { return c.TempLowByte(S); }
template <int F>
uint8_t Fan(const WinbondChip& c, uint8_t) { return c.FanCount(F); }

uint8_t VidLow(const WinbondChip& c, uint8_t stored) {
  return static_cast<uint8_t>((stored & 0xF0) | (c.Vid() & 0x0F));
}
uint8_t VidHigh(const WinbondChip& c, uint8_t stored) {
  return static_cast<uint8_t>((stored & 0xFE) | (c.Vid() >> 4));
}
uint8_t Vendor(const WinbondChip& c, uint8_t) { return c.VendorByte(); }
uint8_t Id(const WinbondChip& c, uint8_t) { return c.ChipId(); }
uint8_t Status1(const WinbondChip& c, uint8_t latched) { return latched | c.Alarms1(); }
uint8_t Status2(const WinbondChip& c, uint8_t latched) { return latched | c.Alarms2(); }

void InitOnWrite(WinbondChip& c, uint8_t v) {
  if (v & 0x80) c.Initialize();
}
void CaseClearOnWrite(WinbondChip& c, uint8_t v) {
  if (v & 0x80) c.ClearCaseOpen();
}

constexpr Desc kRegisters[] = {
    // Value RAM: measurements, read-only to software.
    {.key = 0x20, .readOnly = 0xFF, .compute = Voltage<kVcoreA>},
    {.key = 0x21, .readOnly = 0xFF, .compute = Voltage<kVcoreB>},
    {.key = 0x22, .readOnly = 0xFF, .compute = Voltage<kV33>},
    {.key = 0x23, .readOnly = 0xFF, .compute = Voltage<kV5>},
    {.key = 0x24, .readOnly = 0xFF, .compute = Voltage<kV12>},
    {.key = 0x25, .readOnly = 0xFF, .compute = Voltage<kVn12>},
    {.key = 0x26, .readOnly = 0xFF, .compute = Voltage<kVn5>},
    {.key = 0x27, .readOnly = 0xFF, .compute = Temperature<kTemp1>},
    {.key = 0x28, .readOnly = 0xFF, .compute = Fan<0>},
    {.key = 0x29, .readOnly = 0xFF, .compute = Fan<1>},
    {.key = 0x2A, .readOnly = 0xFF, .compute = Fan<2>},
    // 0x2B-0x3D limits are plain value RAM (indeterminate at power-on; see ProgramLimits).
    // Configuration: start bit set at power-on; bit 7 re-initialises and clears itself.
    {.key = 0x40, .reset = 0x01, .action = 0x80, .onWrite = InitOnWrite},
    // Interrupt status: bits latch while a reading is out of limits and clear on read, except
    // the case-open latch (0x42 bit 4), which only 0x46 bit 7 clears.
    {.key = 0x41, .readOnly = 0xFF, .clearOnRead = 0xFF, .compute = Status1},
    {.key = 0x42, .readOnly = 0xFF, .clearOnRead = 0xEF, .compute = Status2},
    // Bit 7 clears the case-open latch and reads back as 0.
    {.key = 0x46, .action = 0x80, .onWrite = CaseClearOnWrite},
    // Fan 1/2 divisors in bits 4-7 (power-on divisor 2 each), VID bits 0-3 from the pins.
    {.key = 0x47, .reset = 0x50, .readOnly = 0x0F, .compute = VidLow},
    // Serial-bus address 0x2D (0x5A in 8-bit form) at power-on.
    {.key = 0x48, .reset = 0x2D, .readOnly = 0x80},
    // Bit 0: VID bit 4 from the pins.
    {.key = 0x49, .readOnly = 0xFF, .compute = VidHigh},
    // Sub-client addresses 0x48 + bits 0-2 (temperature 2) and 0x48 + bits 4-6 (temperature 3);
    // bits 3 and 7 disable them. Power-on: 0x49 and 0x48, that is 0x92 and 0x90.
    {.key = 0x4A, .reset = 0x01},
    // Fan 3 divisor in bits 6-7, power-on divisor 2.
    {.key = 0x4B, .reset = 0x44},
    {.key = 0x4D, .reset = 0x15},
    // Bank select in bits 0-2, bit 7 picks the vendor-id byte at 0x4F (power-on: high byte).
    {.key = kBankSelect, .reset = 0x80},
    {.key = 0x4F, .readOnly = 0xFF, .compute = Vendor},
    // Bank 0: beep control (0x57 bit 7 is the global beep enable, set at power-on), chip id.
    {.key = RegKey(0, 0x56), .reset = 0x00},
    {.key = RegKey(0, 0x57), .reset = 0x80},
    {.key = RegKey(0, 0x58), .readOnly = 0xFF, .compute = Id},
    {.key = RegKey(0, 0x59), .reset = 0x70},
    // Banks 1 and 2: temperature sensors 2 and 3, LM75-style, limits 80 / 75 at power-on.
    {.key = RegKey(1, 0x50), .readOnly = 0xFF, .compute = Temperature<kTemp2>},
    {.key = RegKey(1, 0x51), .readOnly = 0xFF, .compute = TemperatureLow<kTemp2>},
    {.key = RegKey(1, 0x53), .reset = 0x4B},
    {.key = RegKey(1, 0x55), .reset = 0x50},
    {.key = RegKey(2, 0x50), .readOnly = 0xFF, .compute = Temperature<kTemp3>},
    {.key = RegKey(2, 0x51), .readOnly = 0xFF, .compute = TemperatureLow<kTemp3>},
    {.key = RegKey(2, 0x53), .reset = 0x4B},
    {.key = RegKey(2, 0x55), .reset = 0x50},
    // Bank 4: beep control 3. Bank 5: 5VSB and VBAT readings.
    {.key = RegKey(4, 0x53), .reset = 0x00},
    {.key = RegKey(5, 0x50), .readOnly = 0xFF, .compute = Voltage<kV5sb>},
    {.key = RegKey(5, 0x51), .readOnly = 0xFF, .compute = Voltage<kVbat>},
};

// Value-RAM registers of the voltage inputs 0-6: reading, high limit, low limit.
struct VoltageInput {
  uint8_t reading;
  uint8_t high;
  uint8_t low;
  int sensor;
};
constexpr VoltageInput kVoltageInputs[] = {
    {0x20, 0x2B, 0x2C, kVcoreA}, {0x21, 0x2D, 0x2E, kVcoreB}, {0x22, 0x2F, 0x30, kV33},
    {0x23, 0x31, 0x32, kV5},     {0x24, 0x33, 0x34, kV12},    {0x25, 0x35, 0x36, kVn12},
    {0x26, 0x37, 0x38, kVn5},
};
constexpr uint8_t kFanCount[] = {0x28, 0x29, 0x2A};
constexpr uint8_t kFanLimit[] = {0x3B, 0x3C, 0x3D};

bool OutOfLimits(uint8_t code, uint8_t high, uint8_t low) { return code > high || code < low; }

}  // namespace

WinbondChip::WinbondChip(const ChipConfig& config, const Clock& clock)
    : m_config(config), m_clock(clock), m_sensors(ChipSensorKeys(), config.sensors),
      m_regs(*this, kRegisters) {
  ProgramLimits();
  SetCaseOpen(config.caseOpen);
  for (const RawRegister& raw : config.registers) Hold(raw.index, raw.bank, raw.value);
}

bool WinbondChip::OldScale() const { return m_config.chipId == 0x10 || m_config.chipId == 0x11; }
bool WinbondChip::HasBank5() const { return !OldScale(); }

// The board's BIOS programs the value-RAM limits at power-on: each voltage with a nominal value
// at +/-10 %, temperature 1 at 80 / 75 degrees, fan limits at the slowest count (no alarm).
// On the falling inputs the larger code is the chip's high limit.
void WinbondChip::ProgramLimits() {
  for (const VoltageInput& in : kVoltageInputs) {
    uint8_t high = 0xFF;
    uint8_t low = 0x00;
    if (m_sensors.Has(in.sensor)) {
      const double mv = m_sensors.Nominal(in.sensor);
      const uint8_t a = VoltageCodeFor(in.sensor, mv * 1.1);
      const uint8_t b = VoltageCodeFor(in.sensor, mv * 0.9);
      high = std::max(a, b);
      low = std::min(a, b);
    }
    m_regs.SetStored(in.high, high);
    m_regs.SetStored(in.low, low);
  }
  m_regs.SetStored(0x39, TempCodeFor(80));
  m_regs.SetStored(0x3A, TempCodeFor(75));
  for (uint8_t limit : kFanLimit) m_regs.SetStored(limit, 0xFF);
}

uint8_t WinbondChip::VoltageCodeFor(int sensor, double mv) const {
  switch (sensor) {
    case kV5:
    case kV5sb: return CodeFromMillivolts(mv, kRatio5V);
    case kV12: return CodeFromMillivolts(mv, kRatio12V);
    // Chips 0x10/0x11 divide the negative supplies' magnitude by 3.5 and 91/60; the later
    // chips divide against their 3.6 V reference.
    case kVn12:
      return OldScale() ? CodeFromMillivolts(mv, 3.5) : CodeFromNegativeRefMillivolts(mv, 36.0 / 7.0);
    case kVn5:
      return OldScale() ? CodeFromMillivolts(mv, 91.0 / 60.0)
                        : CodeFromNegativeRefMillivolts(mv, 22.0 / 7.0);
    default: return CodeFromMillivolts(mv, kRatioUnity);
  }
}

uint8_t WinbondChip::TempCodeFor(double celsius) const {
  return OldScale() ? CodeFromCelsiusScaled(celsius) : CodeFromCelsius(celsius);
}

uint8_t WinbondChip::VoltageCode(int sensor) const {
  // Chips 0x10/0x11 have no bank 5: what sits there is plain storage.
  if ((sensor == kV5sb || sensor == kVbat) && !HasBank5()) return 0;
  return VoltageCodeFor(sensor, m_sensors.ValueAt(sensor, m_clock.NowMs()));
}

uint8_t WinbondChip::TempCode(int sensor) const {
  return TempCodeFor(m_sensors.ValueAt(sensor, m_clock.NowMs()));
}

uint8_t WinbondChip::TempLowByte(int sensor) const {
  return OldScale() ? 0 : HalfDegreeBits(m_sensors.ValueAt(sensor, m_clock.NowMs()));
}

unsigned WinbondChip::FanDivisor(int fan) const {
  const unsigned field = fan == 0   ? (Value(0x47) >> 4) & 3
                         : fan == 1 ? (Value(0x47) >> 6) & 3
                                    : (Value(0x4B) >> 6) & 3;
  return 1u << field;
}

uint8_t WinbondChip::FanCount(int fan) const {
  return FanCountFromRpm(m_sensors.ValueAt(kFan1 + fan, m_clock.NowMs()), FanDivisor(fan), 1350000);
}

uint8_t WinbondChip::Vid() const {
  return static_cast<uint8_t>(static_cast<int>(m_sensors.Nominal(kVidA)) & 0x1F);
}

uint8_t WinbondChip::VendorByte() const {
  const bool high = Value(kBankSelect) & 0x80;
  return static_cast<uint8_t>(high ? m_config.vendorId >> 8 : m_config.vendorId & 0xFF);
}

uint8_t WinbondChip::Alarms1() const {
  uint8_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const VoltageInput& in = kVoltageInputs[i];
    if (OutOfLimits(Value(in.reading), Value(in.high), Value(in.low))) bits |= 1u << i;
  }
  if (static_cast<int8_t>(Value(0x27)) > static_cast<int8_t>(Value(0x39))) bits |= 0x10;
  if (static_cast<int8_t>(Value(RegKey(1, 0x50))) > static_cast<int8_t>(Value(RegKey(1, 0x55)))) bits |= 0x20;
  if (Value(kFanCount[0]) > Value(kFanLimit[0])) bits |= 0x40;
  if (Value(kFanCount[1]) > Value(kFanLimit[1])) bits |= 0x80;
  return bits;
}

uint8_t WinbondChip::Alarms2() const {
  uint8_t bits = 0;
  for (int i = 4; i < 7; ++i) {
    const VoltageInput& in = kVoltageInputs[i];
    if (OutOfLimits(Value(in.reading), Value(in.high), Value(in.low))) bits |= 1u << (i - 4);
  }
  if (Value(kFanCount[2]) > Value(kFanLimit[2])) bits |= 0x08;
  if (static_cast<int8_t>(Value(RegKey(2, 0x50))) > static_cast<int8_t>(Value(RegKey(2, 0x55)))) bits |= 0x20;
  return bits;
}

uint16_t WinbondChip::KeyOf(uint8_t index) const {
  index &= 0x7F;
  if (index < 0x50 || index > 0x5F) return index;
  return RegKey(m_regs.Stored(kBankSelect) & 0x07, index);
}

uint8_t WinbondChip::ReadRegister(uint8_t index) { return m_regs.Read(KeyOf(index)); }
void WinbondChip::WriteRegister(uint8_t index, uint8_t value) { m_regs.Write(KeyOf(index), value); }

uint8_t WinbondChip::Peek(uint8_t index, uint8_t bank) const {
  index &= 0x7F;
  return m_regs.Peek(index >= 0x50 && index <= 0x5F ? RegKey(bank & 7, index) : index);
}

void WinbondChip::Hold(uint8_t index, uint8_t bank, uint8_t value) {
  index &= 0x7F;
  m_regs.Hold(index >= 0x50 && index <= 0x5F ? RegKey(bank & 7, index) : index, value);
}

bool WinbondChip::CaseOpen() const { return m_regs.Stored(0x42) & kCaseOpenBit; }

void WinbondChip::SetCaseOpen(bool open) {
  const uint8_t stored = m_regs.Stored(0x42);
  m_regs.SetStored(0x42, open ? stored | kCaseOpenBit : stored & ~kCaseOpenBit);
}

void WinbondChip::ClearCaseOpen() { SetCaseOpen(false); }

// Bit 7 of 0x40 puts the configuration registers back to their power-on values. The case-open
// latch lives in the battery-backed well and survives; value RAM is not touched.
void WinbondChip::Initialize() {
  const bool open = CaseOpen();
  m_regs.Reset();
  SetCaseOpen(open);
}

uint8_t WinbondChip::SmbusAddress() const {
  return static_cast<uint8_t>((m_regs.Stored(0x48) & 0x7F) << 1);
}

uint8_t WinbondChip::SubClientAddress(int subClient) const {
  const uint8_t cfg = m_regs.Stored(0x4A);
  const unsigned shift = subClient == 0 ? 0 : 4;
  if (cfg & (0x08u << shift)) return 0;  // disabled
  return static_cast<uint8_t>((0x48 + ((cfg >> shift) & 7)) << 1);
}

namespace {
// Sub-client pointer (two bits, as on an LM75) to the bank register it aliases.
constexpr uint8_t kSubClientRegister[4] = {0x50, 0x52, 0x53, 0x55};
}  // namespace

// Sub-client 0 is temperature 2 (bank 1), sub-client 1 temperature 3 (bank 2).
uint8_t WinbondChip::SubClientRead(int subClient, uint8_t pointer) {
  return m_regs.Read(RegKey(static_cast<uint8_t>(subClient + 1), kSubClientRegister[pointer & 3]));
}

void WinbondChip::SubClientWrite(int subClient, uint8_t pointer, uint8_t value) {
  m_regs.Write(RegKey(static_cast<uint8_t>(subClient + 1), kSubClientRegister[pointer & 3]), value);
}

}  // namespace boardsim
