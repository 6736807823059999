// Winbond-family hardware monitor (chip ids 0x10, 0x11, 0x21, 0x30): value RAM 0x20-0x3F,
// configuration 0x40-0x4F, registers 0x50-0x5F banked by 0x4E bits 0-2, a serial-bus face
// at the address in 0x48 with two temperature sub-clients at the addresses in 0x4A.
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

class WinbondChip : public MonitorChip {
 public:
  WinbondChip(const ChipConfig& config, const Clock& clock);

  uint8_t ReadRegister(uint8_t index) override;
  void WriteRegister(uint8_t index, uint8_t value) override;
  uint8_t Peek(uint8_t index, uint8_t bank) const override;
  void Hold(uint8_t index, uint8_t bank, uint8_t value) override;
  bool CaseOpen() const override;
  void SetCaseOpen(bool open) override;
  uint8_t SmbusAddress() const override;
  uint8_t SubClientAddress(int subClient) const override;
  uint8_t SubClientRead(int subClient, uint8_t pointer) override;
  void SubClientWrite(int subClient, uint8_t pointer, uint8_t value) override;
  int PwmOutputs() const override;
  int OutputDuty(int output) const override;
  const plant::Plant* PlantNow() const override;

  // Used by the register table's hooks.
  uint8_t VoltageCode(int sensor) const;
  uint8_t VoltageCodeFor(int sensor, double mv) const;
  uint8_t TempCodeFor(double celsius) const;
  uint8_t TempCode(int sensor) const;
  uint8_t TempLowByte(int sensor) const;
  uint8_t FanCount(int fan) const;  // fan 0..2: inputs X, Y, Z
  uint8_t Vid() const;
  uint8_t VendorByte() const;
  uint8_t ChipId() const { return m_config.chipId; }
  uint8_t Alarms1() const;
  uint8_t Alarms2() const;
  void ClearCaseOpen();
  void Initialize();
  bool HasBank5() const;

 private:
  uint16_t KeyOf(uint8_t index) const;  // the key through the selected bank
  uint8_t Value(uint16_t key) const { return m_regs.Peek(key); }
  unsigned FanDivisor(int fan) const;
  bool OldScale() const;  // chip ids 0x10 and 0x11
  void ProgramLimits();
  // A physical input now: a scripted fault, else the plant's value, else the board's script.
  double InputValue(int sensor) const;

  ChipConfig m_config;
  const Clock& m_clock;
  SensorSet m_sensors;
  RegisterFile<WinbondChip> m_regs;
  std::optional<ChipPlant> m_plant;
};

}  // namespace boardsim
