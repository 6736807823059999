// The ITE register map as data, and the conversions from the board's physical inputs.
#include "ite.h"

#include <array>
#include <iterator>

#include "bios_setup.h"
#include "ite_regs.h"
#include "scaling.h"

namespace boardsim {
namespace {

using namespace ite;
using Desc = RegisterDesc<IteChip>;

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
  return static_cast<uint8_t>((stored & ~kVid.Mask()) | c.Vid());
}
uint8_t Vendor(const IteChip& c, uint8_t) { return c.VendorByte(); }
void ConfigOnWrite(IteChip& c, uint8_t v) { c.ConfigWritten(v); }

constexpr Desc kBaseRegisters[] = {
    // Configuration, 0x18 at power-on plus the start bit the BIOS sets. Bit 5 clears the
    // case-open latch, bit 6 samples VBAT once, bit 7 re-initialises; all three clear
    // themselves.
    {.key = kRegConfig, .reset = 0x19,
     .action = kConfigCaseClear | kConfigVbatSample | kConfigInitialize, .onWrite = ConfigOnWrite},
    // Interrupt status (fans, voltages, temperatures): bits latch while out of limits and clear
    // on read, except the case-open latch.
    {.key = kRegStatus1, .readOnly = 0xFF, .clearOnRead = static_cast<uint8_t>(~kStatus1CaseOpen),
     .compute = Status1},
    {.key = kRegStatus2, .readOnly = 0xFF, .clearOnRead = 0xFF, .compute = Status2},
    {.key = kRegStatus3, .readOnly = 0xFF, .clearOnRead = 0xFF, .compute = Status3},
    {.key = kRegVid, .readOnly = 0xFF, .compute = VidPins},
    // Power-on divisor 2 for fans 1 and 2 (and 3: its bit clear).
    {.key = kRegFanDivisor, .reset = 0x09},
    // Fan tachometer inputs enabled.
    {.key = kRegFanEnable, .reset = 0x07},
    {.key = kRegFanCount[0], .readOnly = 0xFF, .compute = Fan<0>},
    {.key = kRegFanCount[1], .readOnly = 0xFF, .compute = Fan<1>},
    {.key = kRegFanCount[2], .readOnly = 0xFF, .compute = Fan<2>},
    // Fan limits: the slowest count at power-on, which is also the fan beep's off state.
    {.key = kRegFanLimit[0], .reset = 0xFF},
    {.key = kRegFanLimit[1], .reset = 0xFF},
    {.key = kRegFanLimit[2], .reset = 0xFF},
    {.key = kRegIn[0], .readOnly = 0xFF, .compute = Voltage<kVcoreA>},
    {.key = kRegIn[1], .readOnly = 0xFF, .compute = Voltage<kVcoreB>},
    {.key = kRegIn[2], .readOnly = 0xFF, .compute = Voltage<kV33>},
    {.key = kRegIn[3], .readOnly = 0xFF, .compute = Voltage<kV5>},
    {.key = kRegIn[4], .readOnly = 0xFF, .compute = Voltage<kV12>},
    {.key = kRegIn[5], .readOnly = 0xFF, .compute = Voltage<kVn12>},
    {.key = kRegIn[6], .readOnly = 0xFF, .compute = Voltage<kVn5>},
    {.key = kRegIn[7], .readOnly = 0xFF, .compute = Voltage<kV5sb>},
    // VBAT is measured only when kConfigVbatSample asks for it; it holds the last sample.
    {.key = kRegVbat, .readOnly = 0xFF},
    {.key = kRegTemp[0].reading, .readOnly = 0xFF, .compute = Temperature<kTemp1>},
    {.key = kRegTemp[1].reading, .readOnly = 0xFF, .compute = Temperature<kTemp2>},
    {.key = kRegTemp[2].reading, .readOnly = 0xFF, .compute = Temperature<kTemp3>},
    // Serial-bus address 0x2D (0x5A in 8-bit form).
    {.key = kRegSmbusAddress, .reset = 0x2D, .readOnly = static_cast<uint8_t>(~kSmbusAddress7.Mask())},
    // ADC and thermal inputs enabled.
    {.key = kRegAdcEnable, .reset = 0xFF},
    {.key = kRegThermalEnable, .reset = 0x38},
    {.key = kRegVendorId, .readOnly = 0xFF, .compute = Vendor},
    // Off at power-on.
    {.key = kRegBeep, .reset = 0x00},
    // Fan control as the BIOS leaves it: every output on its PWM register, tachometers on; the
    // on/off bits on and the polarity active high; each PWM register in software mode at full
    // speed.
    {.key = kRegFanMainControl, .reset = 0x77},
    {.key = kRegFanOnOff, .reset = 0x87},
    {.key = kRegPwm[0], .reset = kPwmDutyFull},
    {.key = kRegPwm[1], .reset = kPwmDutyFull},
    {.key = kRegPwm[2], .reset = kPwmDutyFull},
};

// The automatic-control points the BIOS leaves: 40, 50, 60 and 70 degrees, a quarter, half and
// three quarters of full duty on the way up, full speed from the fourth point.
constexpr uint8_t kAutoPointTemps[kAutoPoints] = {40, 50, 60, 70};
constexpr uint8_t kAutoPointDuties[kAutoPoints - 1] = {0x20, 0x40, 0x60};
constexpr size_t kAutoRegsPerOutput = 1 + kAutoPoints + (kAutoPoints - 1);
constexpr size_t kRegisterCount = std::size(kBaseRegisters) + kRegPwm.size() * kAutoRegsPerOutput;

constexpr std::array<Desc, kRegisterCount> kRegisters = [] {
  std::array<Desc, kRegisterCount> table{};
  size_t n = 0;
  for (const Desc& d : kBaseRegisters) table[n++] = d;
  for (size_t out = 0; out < kRegPwm.size(); ++out) {
    const auto base = static_cast<uint8_t>(kRegAutoBase + out * kAutoStride);
    table[n++] = {.key = base, .reset = 4};  // hysteresis of the first point
    for (int p = 0; p < kAutoPoints; ++p) {
      table[n++] = {.key = static_cast<uint16_t>(base + kAutoTemp + p), .reset = kAutoPointTemps[p]};
    }
    for (int p = 0; p < kAutoPoints - 1; ++p) {
      table[n++] = {.key = static_cast<uint16_t>(base + kAutoPwm + p), .reset = kAutoPointDuties[p]};
    }
  }
  return table;
}();

// The chip's 7-bit duty code as a 0..255 duty, to the nearest step.
constexpr int DutyFromCode(uint8_t code) {
  return (code * plant::kDutyMax + kPwmDutyFull / 2) / kPwmDutyFull;
}

struct VoltageInput {
  uint8_t reading;
  uint8_t high;
  uint8_t low;
  int sensor;
};
constexpr int kInputSensor[] = {kVcoreA, kVcoreB, kV33, kV5, kV12, kVn12, kVn5, kV5sb};
constexpr std::array<VoltageInput, 8> kVoltageInputs = [] {
  std::array<VoltageInput, 8> inputs{};
  for (size_t i = 0; i < inputs.size(); ++i) {
    inputs[i] = {kRegIn[i], kRegInLimits[i].high, kRegInLimits[i].low, kInputSensor[i]};
  }
  return inputs;
}();
constexpr const std::array<uint8_t, 3>& kFanCount = kRegFanCount;
constexpr const std::array<uint8_t, 3>& kFanLimit = kRegFanLimit;

}  // namespace

IteChip::IteChip(const ChipConfig& config, const Clock& clock)
    : m_config(config), m_clock(clock), m_sensors(ChipSensorKeys(), config.sensors),
      m_regs(*this, kRegisters) {
  ProgramLimits();
  SampleVbat();
  SetCaseOpen(config.caseOpen);
  ProgramPwm();
  for (const RawRegister& raw : config.registers) Hold(raw.index, 0, raw.value);
  if (config.plant) {
    m_plant.emplace(*config.plant, clock,
                    [this](int output, const plant::Plant& p) { return DutyWith(output, &p); });
  }
}

// [chip.pwm]: each output as the BIOS leaves it, in the registers that hold its mode and duty.
void IteChip::ProgramPwm() {
  for (size_t i = 0; i < m_config.pwm.size() && i < kRegPwm.size(); ++i) {
    const PwmOutputConfig& out = m_config.pwm[i];
    const auto bit = static_cast<uint8_t>(1u << i);
    uint8_t pwm = m_regs.Stored(kRegPwm[i]);
    if (out.duty) pwm = static_cast<uint8_t>((*out.duty * kPwmDutyFull + plant::kDutyMax / 2) / plant::kDutyMax);
    uint8_t main = m_regs.Stored(kRegFanMainControl);
    uint8_t onOff = m_regs.Stored(kRegFanOnOff);
    switch (out.mode.value_or(PwmMode::Manual)) {
      case PwmMode::Manual: main |= bit; break;
      case PwmMode::Full: main &= static_cast<uint8_t>(~bit); onOff |= bit; break;
      case PwmMode::Auto:
        main |= bit;
        pwm = static_cast<uint8_t>(kPwmAutomatic | ((out.sensor > 0 ? out.sensor : static_cast<int>(i) + 1) - 1));
        break;
    }
    m_regs.SetStored(kRegPwm[i], pwm);
    m_regs.SetStored(kRegFanMainControl, main);
    m_regs.SetStored(kRegFanOnOff, onOff);
  }
}

int IteChip::PwmOutputs() const { return static_cast<int>(kRegPwm.size()); }

int IteChip::OutputDuty(int output) const {
  return DutyWith(output, m_plant ? &m_plant->Now() : nullptr);
}

const plant::Plant* IteChip::PlantNow() const { return m_plant ? &m_plant->Now() : nullptr; }

int IteChip::DutyWith(int output, const plant::Plant* plant) const {
  if (output < 1 || output > static_cast<int>(kRegPwm.size())) return -1;
  const auto slot = static_cast<size_t>(output - 1);
  const auto bit = static_cast<uint8_t>(1u << slot);
  if ((Value(kRegFanMainControl) & bit) == 0) {
    return (Value(kRegFanOnOff) & bit) ? plant::kDutyMax : 0;
  }
  const uint8_t pwm = Value(kRegPwm[slot]);
  if ((pwm & kPwmAutomatic) == 0) return DutyFromCode(kPwmDuty.Get(pwm));
  // Automatic control: off below the first point, each point's duty from its temperature on,
  // full speed from the fourth. The reserved sensor code runs the fan at full speed.
  const int sensor = kPwmSensor.Get(pwm) + 1;
  if (sensor > 3) return plant::kDutyMax;
  const uint64_t nowMs = plant ? static_cast<uint64_t>(plant->NowS() * 1000.0) : m_clock.NowMs();
  const double celsius = plant ? MeasuredTemp(m_sensors, *plant, sensor, nowMs)
                               : InputValue(kTemp1 + sensor - 1);
  const auto base = static_cast<uint8_t>(kRegAutoBase + slot * kAutoStride);
  int duty = 0;
  for (int p = 0; p < kAutoPoints; ++p) {
    const auto point = static_cast<int8_t>(Value(static_cast<uint8_t>(base + kAutoTemp + p)));
    if (celsius < point) break;
    duty = p + 1 < kAutoPoints
               ? DutyFromCode(kPwmDuty.Get(Value(static_cast<uint8_t>(base + kAutoPwm + p))))
               : plant::kDutyMax;
  }
  return duty;
}

double IteChip::InputValue(int sensor) const {
  const uint64_t now = m_clock.NowMs();
  if (const auto fault = m_sensors.FaultAt(sensor, now)) return *fault;
  if (m_plant) {
    if (const auto value = m_plant->Value(sensor)) return *value;
  }
  return m_sensors.ValueAt(sensor, now);
}

// The BIOS's power-on set-up: voltage limits at +/-10 % of each nominal value (larger code
// in the high register), temperature window 0..80 degrees.
void IteChip::ProgramLimits() {
  ProgramVoltageLimits(
      std::span<const VoltageInput>(kVoltageInputs), m_sensors,
      [this](const VoltageInput& in, double mv) { return VoltageCodeFor(in.sensor, mv); },
      [this](uint8_t reg, uint8_t code) { m_regs.SetStored(reg, code); });
  for (const TempRegs& temp : kRegTemp) {
    m_regs.SetStored(temp.high, 80);
    m_regs.SetStored(temp.low, 0);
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

uint8_t IteChip::TempCode(int sensor) const { return CodeFromCelsius(InputValue(sensor)); }

unsigned IteChip::FanDivisor(int fan) const {
  const uint8_t reg = Value(kRegFanDivisor);
  if (fan == 0) return 1u << kFan1Divisor.Get(reg);
  if (fan == 1) return 1u << kFan2Divisor.Get(reg);
  return (reg & kFan3DivisorEight) ? 8 : 2;
}

uint8_t IteChip::FanCount(int fan) const {
  return FanCountFromRpm(InputValue(kFan1 + fan), FanDivisor(fan), 1350000);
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
  for (size_t i = 0; i < kRegTemp.size(); ++i) {
    const TempRegs& regs = kRegTemp[i];
    const auto t = static_cast<int8_t>(Value(regs.reading));
    if (t > static_cast<int8_t>(Value(regs.high)) || t < static_cast<int8_t>(Value(regs.low))) {
      bits |= 1u << i;
    }
  }
  return bits;
}

void IteChip::SampleVbat() { m_regs.SetStored(kRegVbat, VoltageCode(kVbat)); }

void IteChip::ConfigWritten(uint8_t value) {
  if (value & kConfigInitialize) {
    // Re-initialisation: configuration registers to power-on values; the case-open latch is
    // battery-backed and stays.
    const bool open = CaseOpen();
    const uint8_t vbat = m_regs.Stored(kRegVbat);
    m_regs.Reset();
    m_regs.SetStored(kRegVbat, vbat);
    SetCaseOpen(open);
  }
  if (value & kConfigCaseClear) SetCaseOpen(false);
  if (value & kConfigVbatSample) SampleVbat();
}

uint8_t IteChip::ReadRegister(uint8_t index) { return m_regs.Read(index & 0x7F); }
// The plant runs up to now on the duties before the write.
void IteChip::WriteRegister(uint8_t index, uint8_t value) {
  if (m_plant) m_plant->CatchUp();
  m_regs.Write(index & 0x7F, value);
}
uint8_t IteChip::Peek(uint8_t index, uint8_t) const { return m_regs.Peek(index & 0x7F); }
void IteChip::Hold(uint8_t index, uint8_t, uint8_t value) {
  if (m_plant) m_plant->CatchUp();
  m_regs.Hold(index & 0x7F, value);
}

bool IteChip::CaseOpen() const { return m_regs.Stored(kRegStatus1) & kStatus1CaseOpen; }

void IteChip::SetCaseOpen(bool open) {
  const uint8_t stored = m_regs.Stored(kRegStatus1);
  m_regs.SetStored(kRegStatus1, open ? stored | kStatus1CaseOpen : stored & ~kStatus1CaseOpen);
}

uint8_t IteChip::SmbusAddress() const {
  return static_cast<uint8_t>(kSmbusAddress7.Get(m_regs.Stored(kRegSmbusAddress)) << 1);
}

}  // namespace boardsim
