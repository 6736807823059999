// The VIA southbridge's hardware monitor: a 128-port window at configuration 0:7.4 register
// 0x70 AND 0xFF80, with temperatures 0x20/0x21, voltages 0x22-0x26, fan counts 0x29/0x2A,
// limits 0x2B-0x3E, intrusion in 0x42 bit 4 and fan divisors in 0x47.
#pragma once

#include <cstdint>

#include "board.h"
#include "clock.h"
#include "pci.h"
#include "portbus.h"
#include "registerfile.h"
#include "sensors.h"

namespace boardsim {

class ViaHardwareMonitor : public ByteDevice {
 public:
  ViaHardwareMonitor(const SouthbridgeConfig& config, const Clock& clock, const PciConfigSpace& pci);

  uint16_t Base() const override;
  uint16_t Size() const override;
  uint8_t ReadByte(uint16_t offset) override;
  void WriteByte(uint16_t offset, uint8_t value) override;

  uint8_t Peek(uint8_t offset) const { return m_regs.Peek(offset & 0x7F); }
  void Hold(uint8_t offset, uint8_t value) { m_regs.Hold(offset & 0x7F, value); }
  bool CaseOpen() const;
  void SetCaseOpen(bool open);

  // Used by the register table's hooks.
  uint8_t VoltageCode(int sensor) const;
  uint8_t TempCode(int sensor) const;
  uint8_t FanCount(int fan) const;

 private:
  void ProgramLimits();

  const Clock& m_clock;
  CachedPciDword m_ioBase;  // configuration 0:7.4 register 0x70
  SensorSet m_sensors;
  RegisterFile<ViaHardwareMonitor> m_regs;
};

}  // namespace boardsim
