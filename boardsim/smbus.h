// The AMD chipset's SMBus host controller: a 16-port block at the power-management base
// (configuration 0:7.3 register 0x58, bits 4-15) plus 0xE0, with global status (+0), global
// control (+2), host address (+4), host data (+6, word high byte +7) and host command (+8).
#pragma once

#include <array>
#include <cstdint>

#include "chip.h"
#include "pci.h"
#include "portbus.h"

namespace boardsim {

class AmdSmbusHost : public ByteDevice {
 public:
  // `chip` may be nullptr: a host with nothing on its bus.
  AmdSmbusHost(const PciConfigSpace& pci, MonitorChip* chip)
      : m_powerManagementBase(pci, kPmBaseKey), m_chip(chip) {}

  uint16_t Base() const override;
  uint16_t Size() const override;
  uint8_t ReadByte(uint16_t offset) override;
  void WriteByte(uint16_t offset, uint8_t value) override;

  // Global status bits (+0).
  static constexpr uint8_t kAbort = 0x01;
  static constexpr uint8_t kCollision = 0x02;
  static constexpr uint8_t kProtocolError = 0x04;  // no device acknowledged its address
  static constexpr uint8_t kHostBusy = 0x08;
  static constexpr uint8_t kCycleDone = 0x10;
  static constexpr uint8_t kTimeout = 0x20;

 private:
  void RunCycle(uint8_t control);
  // Which client answers an address (7-bit form shifted left): 0 the chip, 1/2 its
  // temperature sub-clients, -1 nobody.
  int ClientAt(uint8_t address) const;
  uint8_t ClientRead(int client, uint8_t command);
  void ClientWrite(int client, uint8_t command, uint8_t value);

  CachedPciDword m_powerManagementBase;  // configuration 0:7.3 register 0x58
  MonitorChip* m_chip;
  std::array<uint8_t, 16> m_regs{};
  uint8_t m_status = 0;
};

}  // namespace boardsim
