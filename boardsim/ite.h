// ITE hardware monitor: status 0x01-0x03, VID 0x0A, fan divisors 0x0B, fan counts 0x0D-0x0F
// and limits 0x10-0x12, voltages 0x20-0x27 and VBAT 0x28, temperatures 0x29-0x2B, voltage
// limits 0x30-0x3F, temperature limits 0x40-0x45, vendor id 0x90 at 0x58, beep enables 0x5C.
#pragma once

#include <cstdint>

#include <optional>

#include "board.h"
#include "chip.h"
#include "chip_plant.h"
#include "clock.h"
#include "registerfile.h"
#include "sensors.h"

namespace boardsim {

class IteChip : public MonitorChip {
 public:
  IteChip(const ChipConfig& config, const Clock& clock);

  uint8_t ReadRegister(uint8_t index) override;
  void WriteRegister(uint8_t index, uint8_t value) override;
  uint8_t Peek(uint8_t index, uint8_t bank) const override;
  void Hold(uint8_t index, uint8_t bank, uint8_t value) override;
  bool CaseOpen() const override;
  void SetCaseOpen(bool open) override;
  uint8_t SmbusAddress() const override;
  int PwmOutputs() const override;
  int OutputDuty(int output) const override;
  const plant::Plant* PlantNow() const override;

  // Used by the register table's hooks.
  uint8_t VoltageCode(int sensor) const;
  uint8_t VoltageCodeFor(int sensor, double mv) const;
  uint8_t TempCode(int sensor) const;
  uint8_t FanCount(int fan) const;
  uint8_t Vid() const;
  uint8_t VendorByte() const { return static_cast<uint8_t>(m_config.vendorId); }
  uint8_t FanAlarms() const;
  uint8_t VoltageAlarms() const;
  uint8_t TempAlarms() const;
  void ConfigWritten(uint8_t value);

 private:
  uint8_t Value(uint8_t index) const { return m_regs.Peek(index); }
  unsigned FanDivisor(int fan) const;
  void ProgramLimits();
  void SampleVbat();
  void ProgramPwm();
  double InputValue(int sensor) const;
  // The duty of output 1..3 with the temperatures of `plant` (its automatic control reads them).
  int DutyWith(int output, const plant::Plant* plant) const;

  ChipConfig m_config;
  const Clock& m_clock;
  SensorSet m_sensors;
  RegisterFile<IteChip> m_regs;
  std::optional<ChipPlant> m_plant;
};

}  // namespace boardsim
