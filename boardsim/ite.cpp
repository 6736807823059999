// The ITE register map as data, and the conversions from the board's physical inputs.
#include "ite.h"

#include <algorithm>

#include "scaling.h"

namespace boardsim {
namespace {

using Desc = RegisterDesc<IteChip>;

constexpr uint8_t kConfig = 0x00;
constexpr uint8_t kCaseOpenBit = 0x10;   // register 0x01 bit 4
constexpr uint8_t kVbatReg = 0x28;

template <int S>
uint8_t Voltage(const IteChip& c, uint8_t) { return c.VoltageCode(S); }
template <int S>
uint8_t Temperature(const IteChip& c, uint8_t) { return c.TempCode(S); }
template <int F>
uint8_t Fan(const IteChip& c, uint8_t) { return c.FanCount(F); }

uint8_t Status1(const IteChip& c, uint8_t latched) { return latched | c.FanAlarms(); }
uint8_t Status2(const IteChip& c, uint8_t latched) { return latched | c.VoltageAlarms(); }
uint8_t Status3(const IteChip& c, uint8_t latched) { return latched | c.TempAlarms(); }
uint8_t VidPins(const IteChip& c, uint8_t stored) {
  return static_cast<uint8_t>((stored & 0xE0) | c.Vid());
}
uint8_t Vendor(const IteChip& c, uint8_t) { return c.VendorByte(); }
void ConfigOnWrite(IteChip& c, uint8_t v) { c.ConfigWritten(v); }

constexpr Desc kRegisters[] = {
    // Configuration, 0x18 at power-on plus the start bit the BIOS sets. Bit 5 clears the
    // case-open latch, bit 6 samples VBAT once, bit 7 re-initialises; all three clear
    // themselves.
    {.key = kConfig, .reset = 0x19, .action = 0xE0, .onWrite = ConfigOnWrite},
    // Interrupt status (fans, voltages, temperatures): bits latch while out of limits and clear
    // on read, except the case-open latch in 0x01 bit 4.
    {.key = 0x01, .readOnly = 0xFF, .clearOnRead = 0xEF, .compute = Status1},
    {.key = 0x02, .readOnly = 0xFF, .clearOnRead = 0xFF, .compute = Status2},
    {.key = 0x03, .readOnly = 0xFF, .clearOnRead = 0xFF, .compute = Status3},
    // VID pins in bits 0-4.
    {.key = 0x0A, .readOnly = 0xFF, .compute = VidPins},
    // Fan divisors: fan 1 bits 0-2, fan 2 bits 3-5 (power-on divisor 2 each), fan 3 bit 6
    // (0: divisor 2, 1: divisor 8).
    {.key = 0x0B, .reset = 0x09},
    // Fan tachometer inputs enabled.
    {.key = 0x0C, .reset = 0x07},
    {.key = 0x0D, .readOnly = 0xFF, .compute = Fan<0>},
    {.key = 0x0E, .readOnly = 0xFF, .compute = Fan<1>},
    {.key = 0x0F, .readOnly = 0xFF, .compute = Fan<2>},
    // Fan limits: the slowest count at power-on, which is also the fan beep's off state.
    {.key = 0x10, .reset = 0xFF},
    {.key = 0x11, .reset = 0xFF},
    {.key = 0x12, .reset = 0xFF},
    {.key = 0x20, .readOnly = 0xFF, .compute = Voltage<kVcoreA>},
    {.key = 0x21, .readOnly = 0xFF, .compute = Voltage<kVcoreB>},
    {.key = 0x22, .readOnly = 0xFF, .compute = Voltage<kV33>},
    {.key = 0x23, .readOnly = 0xFF, .compute = Voltage<kV5>},
    {.key = 0x24, .readOnly = 0xFF, .compute = Voltage<kV12>},
    {.key = 0x25, .readOnly = 0xFF, .compute = Voltage<kVn12>},
    {.key = 0x26, .readOnly = 0xFF, .compute = Voltage<kVn5>},
    {.key = 0x27, .readOnly = 0xFF, .compute = Voltage<kV5sb>},
    // VBAT is measured only when 0x00 bit 6 asks for it; it holds the last sample.
    {.key = kVbatReg, .readOnly = 0xFF},
    {.key = 0x29, .readOnly = 0xFF, .compute = Temperature<kTemp1>},
    {.key = 0x2A, .readOnly = 0xFF, .compute = Temperature<kTemp2>},
    {.key = 0x2B, .readOnly = 0xFF, .compute = Temperature<kTemp3>},
    // Serial-bus address 0x2D (0x5A in 8-bit form).
    {.key = 0x48, .reset = 0x2D, .readOnly = 0x80},
    // ADC and thermal inputs enabled.
    {.key = 0x50, .reset = 0xFF},
    {.key = 0x51, .reset = 0x38},
    {.key = 0x58, .readOnly = 0xFF, .compute = Vendor},
    // Beep enables: bit 0 fans, bit 1 voltages, bit 2 temperatures; off at power-on.
    {.key = 0x5C, .reset = 0x00},
};

struct VoltageInput {
  uint8_t reading;
  uint8_t high;
  uint8_t low;
  int sensor;
};
constexpr VoltageInput kVoltageInputs[] = {
    {0x20, 0x30, 0x31, kVcoreA}, {0x21, 0x32, 0x33, kVcoreB}, {0x22, 0x34, 0x35, kV33},
    {0x23, 0x36, 0x37, kV5},     {0x24, 0x38, 0x39, kV12},    {0x25, 0x3A, 0x3B, kVn12},
    {0x26, 0x3C, 0x3D, kVn5},    {0x27, 0x3E, 0x3F, kV5sb},
};
constexpr uint8_t kTempReading[] = {0x29, 0x2A, 0x2B};
constexpr uint8_t kTempHigh[] = {0x40, 0x42, 0x44};
constexpr uint8_t kTempLow[] = {0x41, 0x43, 0x45};
constexpr uint8_t kFanCount[] = {0x0D, 0x0E, 0x0F};
constexpr uint8_t kFanLimit[] = {0x10, 0x11, 0x12};

}  // namespace

IteChip::IteChip(const ChipConfig& config, const Clock& clock)
    : m_config(config), m_clock(clock), m_sensors(ChipSensorKeys(), config.sensors),
      m_regs(*this, kRegisters) {
  ProgramLimits();
  SampleVbat();
  SetCaseOpen(config.caseOpen);
  for (const RawRegister& raw : config.registers) Hold(raw.index, 0, raw.value);
}

// The BIOS's power-on set-up: voltage limits at +/-10 % of each nominal value (larger code
// in the high register), temperature window 0..80 degrees.
void IteChip::ProgramLimits() {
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
  for (int i = 0; i < 3; ++i) {
    m_regs.SetStored(kTempHigh[i], 80);
    m_regs.SetStored(kTempLow[i], 0);
  }
}

uint8_t IteChip::VoltageCodeFor(int sensor, double mv) const {
  switch (sensor) {
    case kV5:
    case kV5sb: return CodeFromMillivolts(mv, 1.68);
    case kV12: return CodeFromMillivolts(mv, 4.0);
    case kVn12: return CodeFromIteNegativeMillivolts(mv, 16969, 82.28);
    case kVn5: return CodeFromIteNegativeMillivolts(mv, 8777, 50.28);
    default: return CodeFromMillivolts(mv, 1.0);
  }
}

uint8_t IteChip::VoltageCode(int sensor) const {
  return VoltageCodeFor(sensor, m_sensors.ValueAt(sensor, m_clock.NowMs()));
}

uint8_t IteChip::TempCode(int sensor) const {
  return CodeFromCelsius(m_sensors.ValueAt(sensor, m_clock.NowMs()));
}

unsigned IteChip::FanDivisor(int fan) const {
  const uint8_t reg = Value(0x0B);
  if (fan == 0) return 1u << (reg & 7);
  if (fan == 1) return 1u << ((reg >> 3) & 7);
  return (reg & 0x40) ? 8 : 2;
}

uint8_t IteChip::FanCount(int fan) const {
  return FanCountFromRpm(m_sensors.ValueAt(kFan1 + fan, m_clock.NowMs()), FanDivisor(fan), 1350000);
}

uint8_t IteChip::Vid() const {
  return static_cast<uint8_t>(static_cast<int>(m_sensors.Nominal(kVidA)) & 0x1F);
}

uint8_t IteChip::FanAlarms() const {
  uint8_t bits = 0;
  for (int i = 0; i < 3; ++i) {
    // A limit of 0xFF never alarms: nothing counts slower than the counter's end.
    if (Value(kFanCount[i]) > Value(kFanLimit[i])) bits |= 1u << i;
  }
  return bits;
}

uint8_t IteChip::VoltageAlarms() const {
  uint8_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    const VoltageInput& in = kVoltageInputs[i];
    const uint8_t code = Value(in.reading);
    if (code > Value(in.high) || code < Value(in.low)) bits |= 1u << i;
  }
  return bits;
}

uint8_t IteChip::TempAlarms() const {
  uint8_t bits = 0;
  for (int i = 0; i < 3; ++i) {
    const auto t = static_cast<int8_t>(Value(kTempReading[i]));
    if (t > static_cast<int8_t>(Value(kTempHigh[i])) || t < static_cast<int8_t>(Value(kTempLow[i]))) {
      bits |= 1u << i;
    }
  }
  return bits;
}

void IteChip::SampleVbat() { m_regs.SetStored(kVbatReg, VoltageCode(kVbat)); }

void IteChip::ConfigWritten(uint8_t value) {
  if (value & 0x80) {
    // Re-initialisation: configuration registers to power-on values; the case-open latch is
    // battery-backed and stays.
    const bool open = CaseOpen();
    const uint8_t vbat = m_regs.Stored(kVbatReg);
    m_regs.Reset();
    m_regs.SetStored(kVbatReg, vbat);
    SetCaseOpen(open);
  }
  if (value & 0x20) SetCaseOpen(false);
  if (value & 0x40) SampleVbat();
}

uint8_t IteChip::ReadRegister(uint8_t index) { return m_regs.Read(index & 0x7F); }
void IteChip::WriteRegister(uint8_t index, uint8_t value) { m_regs.Write(index & 0x7F, value); }
uint8_t IteChip::Peek(uint8_t index, uint8_t) const { return m_regs.Peek(index & 0x7F); }
void IteChip::Hold(uint8_t index, uint8_t, uint8_t value) { m_regs.Hold(index & 0x7F, value); }

bool IteChip::CaseOpen() const { return m_regs.Stored(0x01) & kCaseOpenBit; }

void IteChip::SetCaseOpen(bool open) {
  const uint8_t stored = m_regs.Stored(0x01);
  m_regs.SetStored(0x01, open ? stored | kCaseOpenBit : stored & ~kCaseOpenBit);
}

uint8_t IteChip::SmbusAddress() const {
  return static_cast<uint8_t>((m_regs.Stored(0x48) & 0x7F) << 1);
}

}  // namespace boardsim
