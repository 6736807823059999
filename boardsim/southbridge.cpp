// The VIA hardware monitor's register map and scalings.
#include "southbridge.h"

#include "bios_setup.h"
#include "scaling.h"
#include "via_regs.h"

namespace boardsim {
namespace {

using namespace via;
using Desc = RegisterDesc<ViaHardwareMonitor>;

constexpr double kFanK = 1310720;

// Per-input constant K of mV = (25 code + 133) * K / 2628.
struct VoltageInput {
  uint8_t reading;
  uint8_t high;
  uint8_t low;
  int sensor;
  double k;
};
constexpr VoltageInput Input(size_t i, int sensor, double k) {
  return {kRegIn[i], kRegInLimits[i].high, kRegInLimits[i].low, sensor, k};
}
constexpr VoltageInput kVoltageInputs[] = {
    Input(0, kSouthVcoreA, 1250), Input(1, kSouthVcoreB, 1250), Input(2, kSouthV33, 5000.0 / 3),
    Input(3, kSouthV5, 2600),     Input(4, kSouthV12, 6300),
};

template <int I>
uint8_t Voltage(const ViaHardwareMonitor& m, uint8_t) { return m.VoltageCode(I); }
template <int S>
uint8_t Temperature(const ViaHardwareMonitor& m, uint8_t) { return m.TempCode(S); }
template <int F>
uint8_t Fan(const ViaHardwareMonitor& m, uint8_t) { return m.FanCount(F); }

constexpr Desc kRegisters[] = {
    {.key = kRegTemp1.reading, .readOnly = 0xFF, .compute = Temperature<kSouthTemp1>},
    {.key = kRegTemp2.reading, .readOnly = 0xFF, .compute = Temperature<kSouthTemp2>},
    {.key = kRegIn[0], .readOnly = 0xFF, .compute = Voltage<0>},
    {.key = kRegIn[1], .readOnly = 0xFF, .compute = Voltage<1>},
    {.key = kRegIn[2], .readOnly = 0xFF, .compute = Voltage<2>},
    {.key = kRegIn[3], .readOnly = 0xFF, .compute = Voltage<3>},
    {.key = kRegIn[4], .readOnly = 0xFF, .compute = Voltage<4>},
    {.key = kRegFanCount[0], .readOnly = 0xFF, .compute = Fan<0>},
    {.key = kRegFanCount[1], .readOnly = 0xFF, .compute = Fan<1>},
    // Fan limits at the slowest count: no fan alarm until software sets them.
    {.key = kRegFanLimit[0], .reset = 0xFF},
    {.key = kRegFanLimit[1], .reset = 0xFF},
    // Configuration: monitoring started.
    {.key = kRegConfig, .reset = kConfigStart},
    // Interrupt status 2: the case-open latch, which software cannot clear here.
    {.key = kRegStatus2, .readOnly = 0xFF},
    // Divisor 2 for both fans at power-on.
    {.key = kRegFanDivisor, .reset = 0x50},
};

}  // namespace

ViaHardwareMonitor::ViaHardwareMonitor(const SouthbridgeConfig& config, const Clock& clock,
                                       const PciConfigSpace& pci)
    : m_clock(clock), m_ioBase(pci, kMonitorBaseKey), m_sensors(SouthSensorKeys(), config.sensors),
      m_regs(*this, kRegisters) {
  ProgramLimits();
  SetCaseOpen(config.caseOpen);
  for (const RawRegister& raw : config.registers) Hold(raw.index, raw.value);
}

// As the BIOS leaves them: voltage limits at +/-10 % of each nominal value, temperature limits
// at 80 / 75 degrees on the thermistor curve.
void ViaHardwareMonitor::ProgramLimits() {
  // The codes rise with the voltage, so the window is code(+10 %) over code(-10 %).
  ProgramVoltageLimits(
      std::span<const VoltageInput>(kVoltageInputs), m_sensors,
      [](const VoltageInput& in, double mv) { return SouthCodeFromMillivolts(mv, in.k); },
      [this](uint8_t reg, uint8_t code) { m_regs.SetStored(reg, code); });
  for (const TempRegs& temp : {kRegTemp1, kRegTemp2}) {
    m_regs.SetStored(temp.high, SouthCodeFromCelsius(80));
    m_regs.SetStored(temp.hysteresis, SouthCodeFromCelsius(75));
  }
}

uint16_t ViaHardwareMonitor::Base() const {
  return static_cast<uint16_t>(m_ioBase.Get() & kBaseMask);
}

uint16_t ViaHardwareMonitor::Size() const { return Base() == 0 ? 0 : kWindowSize; }

uint8_t ViaHardwareMonitor::ReadByte(uint16_t offset) { return m_regs.Read(offset); }
void ViaHardwareMonitor::WriteByte(uint16_t offset, uint8_t value) { m_regs.Write(offset, value); }

uint8_t ViaHardwareMonitor::VoltageCode(int input) const {
  const VoltageInput& in = kVoltageInputs[input];
  return SouthCodeFromMillivolts(m_sensors.ValueAt(in.sensor, m_clock.NowMs()), in.k);
}

uint8_t ViaHardwareMonitor::TempCode(int sensor) const {
  return SouthCodeFromCelsius(m_sensors.ValueAt(sensor, m_clock.NowMs()));
}

uint8_t ViaHardwareMonitor::FanCount(int fan) const {
  const uint8_t div = m_regs.Peek(kRegFanDivisor);
  const unsigned field = fan == 0 ? kFan1Divisor.Get(div) : kFan2Divisor.Get(div);
  return FanCountFromRpm(m_sensors.ValueAt(kSouthFan1 + fan, m_clock.NowMs()), 1u << field, kFanK);
}

bool ViaHardwareMonitor::CaseOpen() const { return m_regs.Stored(kRegStatus2) & kStatus2CaseOpen; }

void ViaHardwareMonitor::SetCaseOpen(bool open) {
  const uint8_t stored = m_regs.Stored(kRegStatus2);
  m_regs.SetStored(kRegStatus2, open ? stored | kStatus2CaseOpen : stored & ~kStatus2CaseOpen);
}

}  // namespace boardsim
