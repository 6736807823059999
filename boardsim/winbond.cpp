// The Winbond-family register map as data, and the conversions from the board's physical inputs.
#include "winbond.h"

#include "bios_setup.h"
#include "scaling.h"
#include "winbond_regs.h"

namespace boardsim {
namespace {

using namespace winbond;
using Desc = RegisterDesc<WinbondChip>;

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
  return static_cast<uint8_t>((stored & ~kVidLow.Mask()) | (c.Vid() & kVidLow.Mask()));
}
uint8_t VidHigh(const WinbondChip& c, uint8_t stored) {
  return static_cast<uint8_t>((stored & ~kVidHigh.Mask()) | (c.Vid() >> kVidLow.length));
}
uint8_t Vendor(const WinbondChip& c, uint8_t) { return c.VendorByte(); }
uint8_t Id(const WinbondChip& c, uint8_t) { return c.ChipId(); }
uint8_t Status1(const WinbondChip& c, uint8_t latched) { return latched | c.Alarms1(); }
uint8_t Status2(const WinbondChip& c, uint8_t latched) { return latched | c.Alarms2(); }

void InitOnWrite(WinbondChip& c, uint8_t v) {
  if (v & kConfigInitialize) c.Initialize();
}
void CaseClearOnWrite(WinbondChip& c, uint8_t v) {
  if (v & kChassisClearLatch) c.ClearCaseOpen();
}

constexpr Desc kRegisters[] = {
    // Value RAM: measurements, read-only to software.
    {.key = kRegIn[0], .readOnly = 0xFF, .compute = Voltage<kVcoreA>},
    {.key = kRegIn[1], .readOnly = 0xFF, .compute = Voltage<kVcoreB>},
    {.key = kRegIn[2], .readOnly = 0xFF, .compute = Voltage<kV33>},
    {.key = kRegIn[3], .readOnly = 0xFF, .compute = Voltage<kV5>},
    {.key = kRegIn[4], .readOnly = 0xFF, .compute = Voltage<kV12>},
    {.key = kRegIn[5], .readOnly = 0xFF, .compute = Voltage<kVn12>},
    {.key = kRegIn[6], .readOnly = 0xFF, .compute = Voltage<kVn5>},
    {.key = kRegTemp1, .readOnly = 0xFF, .compute = Temperature<kTemp1>},
    {.key = kRegFanCount[0], .readOnly = 0xFF, .compute = Fan<0>},
    {.key = kRegFanCount[1], .readOnly = 0xFF, .compute = Fan<1>},
    {.key = kRegFanCount[2], .readOnly = 0xFF, .compute = Fan<2>},
    // The limits 0x2B-0x3D are plain value RAM (indeterminate at power-on; see ProgramLimits).
    // Configuration: start bit set at power-on; the initialise bit clears itself.
    {.key = kRegConfig, .reset = kConfigStart, .action = kConfigInitialize,
     .onWrite = InitOnWrite},
    // Interrupt status: bits latch while a reading is out of limits and clear on read, except
    // the case-open latch, which only kRegChassisClear clears.
    {.key = kRegStatus1, .readOnly = 0xFF, .clearOnRead = 0xFF, .compute = Status1},
    {.key = kRegStatus2, .readOnly = 0xFF, .clearOnRead = static_cast<uint8_t>(~kStatus2CaseOpen),
     .compute = Status2},
    // The latch-reset bit reads back as 0.
    {.key = kRegChassisClear, .action = kChassisClearLatch, .onWrite = CaseClearOnWrite},
    // Fan X/Y divisors (power-on divisor 2 each), VID bits 0-3 from the pins.
    {.key = kRegVidFanDivisor, .reset = 0x50, .readOnly = kVidLow.Mask(), .compute = VidLow},
    // Serial-bus address 0x2D (0x5A in 8-bit form) at power-on.
    {.key = kRegSmbusAddress, .reset = 0x2D, .readOnly = static_cast<uint8_t>(~kSmbusAddress7.Mask())},
    {.key = kRegVidHigh, .readOnly = 0xFF, .compute = VidHigh},
    // Sub-client addresses at power-on: 0x49 and 0x48, that is 0x92 and 0x90.
    {.key = kRegSubClientAddress, .reset = 0x01},
    // Fan Z divisor, power-on divisor 2.
    {.key = kRegFanZDivisor, .reset = 0x44},
    {.key = kRegFanControl, .reset = 0x15},
    // Power-on: the vendor id's high byte.
    {.key = kRegBankSelect, .reset = kBankSelectVendorHigh},
    {.key = kRegVendorId, .readOnly = 0xFF, .compute = Vendor},
    // Bank 0: beep control (the master beep enable set at power-on), chip id.
    {.key = RegKey(0, kRegBeep1), .reset = 0x00},
    {.key = RegKey(0, kRegBeep2), .reset = kBeep2MasterEnable},
    {.key = RegKey(0, kRegChipId), .readOnly = 0xFF, .compute = Id},
    {.key = RegKey(0, kRegSensorType), .reset = 0x70},
    // PWM duty registers: full speed at power-on, until the BIOS or software lowers them.
    {.key = RegKey(0, kRegPwm30[0]), .reset = 0xFF},
    {.key = RegKey(0, kRegPwm30[1]), .reset = 0xFF},
    {.key = RegKey(0, kRegPwm30[2]), .reset = 0xFF},
    {.key = RegKey(0, kRegPwm30[3]), .reset = 0xFF},
    // Banks 1 and 2: temperature sensors 2 and 3, LM75-style, limits 80 / 75 at power-on.
    {.key = RegKey(kTemp2Bank, kRegBankedTemp), .readOnly = 0xFF, .compute = Temperature<kTemp2>},
    {.key = RegKey(kTemp2Bank, kRegBankedTempLow), .readOnly = 0xFF,
     .compute = TemperatureLow<kTemp2>},
    {.key = RegKey(kTemp2Bank, kRegBankedTempHysteresis), .reset = 0x4B},
    {.key = RegKey(kTemp2Bank, kRegBankedTempHigh), .reset = 0x50},
    {.key = RegKey(kTemp3Bank, kRegBankedTemp), .readOnly = 0xFF, .compute = Temperature<kTemp3>},
    {.key = RegKey(kTemp3Bank, kRegBankedTempLow), .readOnly = 0xFF,
     .compute = TemperatureLow<kTemp3>},
    {.key = RegKey(kTemp3Bank, kRegBankedTempHysteresis), .reset = 0x4B},
    {.key = RegKey(kTemp3Bank, kRegBankedTempHigh), .reset = 0x50},
    // Bank 4: beep control 3. Bank 5: 5VSB and VBAT readings.
    {.key = RegKey(kBeep3Bank, kRegBeep3), .reset = 0x00},
    {.key = RegKey(kVbatBank, kReg5vsb), .readOnly = 0xFF, .compute = Voltage<kV5sb>},
    {.key = RegKey(kVbatBank, kRegVbat), .readOnly = 0xFF, .compute = Voltage<kVbat>},
};

// The voltage inputs 0-6: reading, high limit, low limit.
struct VoltageInput {
  uint8_t reading;
  uint8_t high;
  uint8_t low;
  int sensor;
};
constexpr int kInputSensor[] = {kVcoreA, kVcoreB, kV33, kV5, kV12, kVn12, kVn5};
constexpr std::array<VoltageInput, 7> kVoltageInputs = [] {
  std::array<VoltageInput, 7> inputs{};
  for (size_t i = 0; i < inputs.size(); ++i) {
    inputs[i] = {kRegIn[i], kRegInLimits[i].high, kRegInLimits[i].low, kInputSensor[i]};
  }
  return inputs;
}();
constexpr const std::array<uint8_t, 3>& kFanCount = kRegFanCount;
constexpr const std::array<uint8_t, 3>& kFanLimit = kRegFanLimit;

bool OutOfLimits(uint8_t code, uint8_t high, uint8_t low) { return code > high || code < low; }
// Temperatures compare as two's-complement bytes.
bool Above(uint8_t temp, uint8_t limit) {
  return static_cast<int8_t>(temp) > static_cast<int8_t>(limit);
}

bool Banked(uint8_t index) { return index >= kFirstBanked && index <= kLastBanked; }

}  // namespace

WinbondChip::WinbondChip(const ChipConfig& config, const Clock& clock)
    : m_config(config), m_clock(clock), m_sensors(ChipSensorKeys(), config.sensors),
      m_regs(*this, kRegisters) {
  ProgramLimits();
  SetCaseOpen(config.caseOpen);
  for (size_t i = 0; i < config.pwm.size() && i < static_cast<size_t>(PwmOutputs()); ++i) {
    const uint8_t reg = config.chipId == 0x21 ? kRegPwm21[i] : kRegPwm30[i];
    if (config.pwm[i].duty) m_regs.SetStored(RegKey(0, reg), static_cast<uint8_t>(*config.pwm[i].duty));
  }
  for (const RawRegister& raw : config.registers) Hold(raw.index, raw.bank, raw.value);
  if (config.plant) {
    m_plant.emplace(*config.plant, clock,
                    [this](int output, const plant::Plant&) { return OutputDuty(output); });
  }
}

int WinbondChip::PwmOutputs() const { return PwmOutputCount(m_config); }

int WinbondChip::OutputDuty(int output) const {
  if (output < 1 || output > PwmOutputs()) return -1;
  const uint8_t reg = m_config.chipId == 0x21 ? kRegPwm21[output - 1] : kRegPwm30[output - 1];
  return m_regs.Peek(RegKey(0, reg));
}

const plant::Plant* WinbondChip::PlantNow() const { return m_plant ? &m_plant->Now() : nullptr; }

double WinbondChip::InputValue(int sensor) const {
  const uint64_t now = m_clock.NowMs();
  if (const auto fault = m_sensors.FaultAt(sensor, now)) return *fault;
  if (m_plant) {
    if (const auto value = m_plant->Value(sensor)) return *value;
  }
  return m_sensors.ValueAt(sensor, now);
}

bool WinbondChip::OldScale() const { return m_config.chipId == 0x10 || m_config.chipId == 0x11; }
bool WinbondChip::HasBank5() const { return !OldScale(); }

// The board's BIOS programs the value-RAM limits at power-on: each voltage with a nominal value
// at +/-10 %, temperature 1 at 80 / 75 degrees, fan limits at the slowest count (no alarm).
// On the falling inputs the larger code is the chip's high limit.
void WinbondChip::ProgramLimits() {
  ProgramVoltageLimits(
      std::span<const VoltageInput>(kVoltageInputs), m_sensors,
      [this](const VoltageInput& in, double mv) { return VoltageCodeFor(in.sensor, mv); },
      [this](uint8_t reg, uint8_t code) { m_regs.SetStored(reg, code); });
  m_regs.SetStored(kRegTemp1High, TempCodeFor(80));
  m_regs.SetStored(kRegTemp1Hysteresis, TempCodeFor(75));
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

uint8_t WinbondChip::TempCode(int sensor) const { return TempCodeFor(InputValue(sensor)); }

uint8_t WinbondChip::TempLowByte(int sensor) const {
  return OldScale() ? 0 : HalfDegreeBits(InputValue(sensor));
}

unsigned WinbondChip::FanDivisor(int fan) const {
  const unsigned field = fan == 0   ? kFanXDivisor.Get(Value(kRegVidFanDivisor))
                         : fan == 1 ? kFanYDivisor.Get(Value(kRegVidFanDivisor))
                                    : kFanZDivisor.Get(Value(kRegFanZDivisor));
  return 1u << field;
}

uint8_t WinbondChip::FanCount(int fan) const {
  return FanCountFromRpm(InputValue(kFan1 + fan), FanDivisor(fan), 1350000);
}

uint8_t WinbondChip::Vid() const {
  return static_cast<uint8_t>(static_cast<int>(m_sensors.Nominal(kVidA)) & 0x1F);
}

uint8_t WinbondChip::VendorByte() const {
  const bool high = Value(kRegBankSelect) & kBankSelectVendorHigh;
  return static_cast<uint8_t>(high ? m_config.vendorId >> 8 : m_config.vendorId & 0xFF);
}

uint8_t WinbondChip::Alarms1() const {
  uint8_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const VoltageInput& in = kVoltageInputs[i];
    if (OutOfLimits(Value(in.reading), Value(in.high), Value(in.low))) bits |= 1u << i;
  }
  if (Above(Value(kRegTemp1), Value(kRegTemp1High))) bits |= kStatus1Temp1;
  if (Above(Value(RegKey(kTemp2Bank, kRegBankedTemp)),
            Value(RegKey(kTemp2Bank, kRegBankedTempHigh)))) {
    bits |= kStatus1Temp2;
  }
  if (Value(kFanCount[0]) > Value(kFanLimit[0])) bits |= kStatus1FanX;
  if (Value(kFanCount[1]) > Value(kFanLimit[1])) bits |= kStatus1FanY;
  return bits;
}

uint8_t WinbondChip::Alarms2() const {
  uint8_t bits = 0;
  for (int i = 4; i < 7; ++i) {
    const VoltageInput& in = kVoltageInputs[i];
    if (OutOfLimits(Value(in.reading), Value(in.high), Value(in.low))) bits |= 1u << (i - 4);
  }
  if (Value(kFanCount[2]) > Value(kFanLimit[2])) bits |= kStatus2FanZ;
  if (Above(Value(RegKey(kTemp3Bank, kRegBankedTemp)),
            Value(RegKey(kTemp3Bank, kRegBankedTempHigh)))) {
    bits |= kStatus2Temp3;
  }
  return bits;
}

uint16_t WinbondChip::KeyOf(uint8_t index) const {
  index &= 0x7F;
  if (!Banked(index)) return index;
  return RegKey(kBankSelectBank.Get(m_regs.Stored(kRegBankSelect)), index);
}

uint8_t WinbondChip::ReadRegister(uint8_t index) { return m_regs.Read(KeyOf(index)); }

// The plant runs up to now on the duties before the write.
void WinbondChip::WriteRegister(uint8_t index, uint8_t value) {
  if (m_plant) m_plant->CatchUp();
  m_regs.Write(KeyOf(index), value);
}

uint8_t WinbondChip::Peek(uint8_t index, uint8_t bank) const {
  index &= 0x7F;
  return m_regs.Peek(Banked(index) ? RegKey(bank & kBankSelectBank.Mask(), index) : index);
}

void WinbondChip::Hold(uint8_t index, uint8_t bank, uint8_t value) {
  if (m_plant) m_plant->CatchUp();
  index &= 0x7F;
  m_regs.Hold(Banked(index) ? RegKey(bank & kBankSelectBank.Mask(), index) : index, value);
}

bool WinbondChip::CaseOpen() const { return m_regs.Stored(kRegStatus2) & kStatus2CaseOpen; }

void WinbondChip::SetCaseOpen(bool open) {
  const uint8_t stored = m_regs.Stored(kRegStatus2);
  m_regs.SetStored(kRegStatus2, open ? stored | kStatus2CaseOpen : stored & ~kStatus2CaseOpen);
}

void WinbondChip::ClearCaseOpen() { SetCaseOpen(false); }

// The initialise bit puts the configuration registers back to their power-on values. The case-open
// latch lives in the battery-backed well and survives; value RAM is not touched.
void WinbondChip::Initialize() {
  const bool open = CaseOpen();
  m_regs.Reset();
  SetCaseOpen(open);
}

uint8_t WinbondChip::SmbusAddress() const {
  return static_cast<uint8_t>(kSmbusAddress7.Get(m_regs.Stored(kRegSmbusAddress)) << 1);
}

uint8_t WinbondChip::SubClientAddress(int subClient) const {
  const uint8_t cfg = m_regs.Stored(kRegSubClientAddress);
  const Field field = subClient == 0 ? kTemp2SubClient : kTemp3SubClient;
  const uint8_t disable = subClient == 0 ? kTemp2SubClientDisable : kTemp3SubClientDisable;
  if (cfg & disable) return 0;
  return static_cast<uint8_t>((kSubClientBase + field.Get(cfg)) << 1);
}

namespace {
// Sub-client pointer (two bits, as on an LM75) to the bank register it aliases.
constexpr uint8_t kSubClientRegister[4] = {kRegBankedTemp, kRegBankedTempConfig,
                                           kRegBankedTempHysteresis, kRegBankedTempHigh};
}  // namespace

// Sub-client 0 is temperature 2 (bank 1), sub-client 1 temperature 3 (bank 2).
uint8_t WinbondChip::SubClientRead(int subClient, uint8_t pointer) {
  return m_regs.Read(RegKey(static_cast<uint8_t>(subClient + 1), kSubClientRegister[pointer & 3]));
}

void WinbondChip::SubClientWrite(int subClient, uint8_t pointer, uint8_t value) {
  m_regs.Write(RegKey(static_cast<uint8_t>(subClient + 1), kSubClientRegister[pointer & 3]), value);
}

}  // namespace boardsim
