// The VIA hardware monitor's register map and scalings.
#include "southbridge.h"


#include "scaling.h"

namespace boardsim {
namespace {

using Desc = RegisterDesc<ViaHardwareMonitor>;

constexpr uint8_t kCaseOpenBit = 0x10;  // register 0x42 bit 4
constexpr double kFanK = 1310720;

// Per-input constant K of mV = (25 code + 133) * K / 2628.
struct VoltageInput {
  uint8_t reading;
  uint8_t high;
  uint8_t low;
  int sensor;
  double k;
};
constexpr VoltageInput kVoltageInputs[] = {
    {0x22, 0x2B, 0x2C, kSouthVcoreA, 1250}, {0x23, 0x2D, 0x2E, kSouthVcoreB, 1250},
    {0x24, 0x2F, 0x30, kSouthV33, 5000.0 / 3}, {0x25, 0x31, 0x32, kSouthV5, 2600},
    {0x26, 0x33, 0x34, kSouthV12, 6300},
};

template <int I>
uint8_t Voltage(const ViaHardwareMonitor& m, uint8_t) { return m.VoltageCode(I); }
template <int S>
uint8_t Temperature(const ViaHardwareMonitor& m, uint8_t) { return m.TempCode(S); }
template <int F>
uint8_t Fan(const ViaHardwareMonitor& m, uint8_t) { return m.FanCount(F); }

constexpr Desc kRegisters[] = {
    {.key = 0x20, .readOnly = 0xFF, .compute = Temperature<kSouthTemp1>},
    {.key = 0x21, .readOnly = 0xFF, .compute = Temperature<kSouthTemp2>},
    {.key = 0x22, .readOnly = 0xFF, .compute = Voltage<0>},
    {.key = 0x23, .readOnly = 0xFF, .compute = Voltage<1>},
    {.key = 0x24, .readOnly = 0xFF, .compute = Voltage<2>},
    {.key = 0x25, .readOnly = 0xFF, .compute = Voltage<3>},
    {.key = 0x26, .readOnly = 0xFF, .compute = Voltage<4>},
    {.key = 0x29, .readOnly = 0xFF, .compute = Fan<0>},
    {.key = 0x2A, .readOnly = 0xFF, .compute = Fan<1>},
    // Fan limits at the slowest count: no fan alarm until software sets them.
    {.key = 0x3B, .reset = 0xFF},
    {.key = 0x3C, .reset = 0xFF},
    // Configuration: monitoring started.
    {.key = 0x40, .reset = 0x01},
    // Interrupt status 2: the case-open latch in bit 4, which software cannot clear here.
    {.key = 0x42, .readOnly = 0xFF},
    // Fan divisors: fan 1 bits 4-5, fan 2 bits 6-7, divisor 2 each at power-on.
    {.key = 0x47, .reset = 0x50},
};

}  // namespace

ViaHardwareMonitor::ViaHardwareMonitor(const SouthbridgeConfig& config, const Clock& clock,
                                       const PciConfigSpace& pci)
    : m_clock(clock), m_ioBase(pci, PciKey(0, 7, 4, 0x70)), m_sensors(SouthSensorKeys(), config.sensors),
      m_regs(*this, kRegisters) {
  ProgramLimits();
  SetCaseOpen(config.caseOpen);
  for (const RawRegister& raw : config.registers) Hold(raw.index, raw.value);
}

// As the BIOS leaves them: voltage limits at +/-10 % of each nominal value, temperature limits
// at 80 / 75 degrees on the thermistor curve.
void ViaHardwareMonitor::ProgramLimits() {
  for (const VoltageInput& in : kVoltageInputs) {
    uint8_t high = 0xFF;
    uint8_t low = 0x00;
    if (m_sensors.Has(in.sensor)) {
      const double mv = m_sensors.Nominal(in.sensor);
      high = SouthCodeFromMillivolts(mv * 1.1, in.k);
      low = SouthCodeFromMillivolts(mv * 0.9, in.k);
    }
    m_regs.SetStored(in.high, high);
    m_regs.SetStored(in.low, low);
  }
  for (uint8_t reg : {0x39, 0x3D}) m_regs.SetStored(reg, SouthCodeFromCelsius(80));
  for (uint8_t reg : {0x3A, 0x3E}) m_regs.SetStored(reg, SouthCodeFromCelsius(75));
}

uint16_t ViaHardwareMonitor::Base() const {
  return static_cast<uint16_t>(m_ioBase.Get() & 0xFF80);
}

uint16_t ViaHardwareMonitor::Size() const { return Base() == 0 ? 0 : 0x80; }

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
  const uint8_t div = m_regs.Peek(0x47);
  const unsigned field = fan == 0 ? (div >> 4) & 3 : (div >> 6) & 3;
  return FanCountFromRpm(m_sensors.ValueAt(kSouthFan1 + fan, m_clock.NowMs()), 1u << field, kFanK);
}

bool ViaHardwareMonitor::CaseOpen() const { return m_regs.Stored(0x42) & kCaseOpenBit; }

void ViaHardwareMonitor::SetCaseOpen(bool open) {
  const uint8_t stored = m_regs.Stored(0x42);
  m_regs.SetStored(0x42, open ? stored | kCaseOpenBit : stored & ~kCaseOpenBit);
}

}  // namespace boardsim
