// What the Winbond and ITE models have in common: a register file reached by index, from the
// port pair 0x295/0x296 or from the SMBus, and the case-open latch.
#pragma once

#include <cstdint>

#include "plant_model.h"
#include "portbus.h"

namespace boardsim {

class MonitorChip {
 public:
  virtual ~MonitorChip() = default;
  // Software access through the chip's index (the bank is the part's own business).
  virtual uint8_t ReadRegister(uint8_t index) = 0;
  virtual void WriteRegister(uint8_t index, uint8_t value) = 0;
  // Direct access for tests, no side effects: bank 0 also addresses the unbanked registers.
  virtual uint8_t Peek(uint8_t index, uint8_t bank) const = 0;
  // Raw contents that hold until software writes the register.
  virtual void Hold(uint8_t index, uint8_t bank, uint8_t value) = 0;
  virtual bool CaseOpen() const = 0;
  virtual void SetCaseOpen(bool open) = 0;
  // The chip's own SMBus address (8-bit form) and, for temperature sub-clients, theirs:
  // a sub-client answers for register pointer 0..3 of its sensor. 0: none.
  virtual uint8_t SmbusAddress() const = 0;
  virtual uint8_t SubClientAddress(int subClient) const { (void)subClient; return 0; }
  virtual uint8_t SubClientRead(int subClient, uint8_t pointer) { (void)subClient; (void)pointer; return 0xFF; }
  virtual void SubClientWrite(int subClient, uint8_t pointer, uint8_t value) { (void)subClient; (void)pointer; (void)value; }
  // PWM outputs that drive fans: how many, and the duty (0..255) output 1..N drives now; -1 for
  // an output the chip does not have.
  virtual int PwmOutputs() const { return 0; }
  virtual int OutputDuty(int output) const { (void)output; return -1; }
  // The plant brought up to the clock, or nullptr when the board has none.
  virtual const plant::Plant* PlantNow() const { return nullptr; }
};

// The ISA face of a chip: an 8-port window at 0x290 that decodes base+5 (address register)
// and base+6 (data register). The address pointer is seven bits; bit 7 of a read is the busy
// flag, which never shows since conversions here take no time.
class IsaChipWindow : public ByteDevice {
 public:
  explicit IsaChipWindow(MonitorChip& chip, uint16_t base = 0x290) : m_chip(chip), m_base(base) {}
  uint16_t Base() const override { return m_base; }
  uint16_t Size() const override { return 8; }
  uint8_t ReadByte(uint16_t offset) override {
    if (offset == 5) return m_index;
    if (offset == 6) return m_chip.ReadRegister(m_index);
    return 0xFF;
  }
  void WriteByte(uint16_t offset, uint8_t value) override {
    if (offset == 5) m_index = value & 0x7F;
    if (offset == 6) m_chip.WriteRegister(m_index, value);
  }

 private:
  MonitorChip& m_chip;
  uint16_t m_base;
  uint8_t m_index = 0;
};

}  // namespace boardsim
