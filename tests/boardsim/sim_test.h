// Helpers for the simulated machine's tests: a machine from inline board text and the tiny
// port-side accessors a driver would use.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "machine.h"

namespace boardsim::test {

inline std::unique_ptr<Machine> Load(std::string_view toml) {
  std::string error;
  auto machine = Machine::LoadToml(toml, "test.toml", &error);
  EXPECT_NE(machine, nullptr) << error;
  return machine;
}

inline std::unique_ptr<Machine> LoadBoard(const std::string& fileName) {
  std::string error;
  auto machine = Machine::LoadFile(std::string(MBS_BOARDS_DIR) + "/" + fileName, &error);
  EXPECT_NE(machine, nullptr) << error;
  return machine;
}

class SimTest : public ::testing::Test {
 protected:
  void Use(std::string_view toml) { m = Load(toml); ASSERT_NE(m, nullptr); }

  uint8_t inb(uint16_t port) { return static_cast<uint8_t>(m->In(port, Width::Byte)); }
  uint16_t inw(uint16_t port) { return static_cast<uint16_t>(m->In(port, Width::Word)); }
  uint32_t inl(uint16_t port) { return m->In(port, Width::Dword); }
  void outb(uint16_t port, uint8_t v) { m->Out(port, v, Width::Byte); }
  void outw(uint16_t port, uint16_t v) { m->Out(port, v, Width::Word); }
  void outl(uint16_t port, uint32_t v) { m->Out(port, v, Width::Dword); }

  // The monitoring chip through its index/data pair.
  uint8_t ChipRead(uint8_t reg) { outb(0x295, reg); return inb(0x296); }
  void ChipWrite(uint8_t reg, uint8_t v) { outb(0x295, reg); outb(0x296, v); }
  // Winbond banked access; leaves the bank selected.
  void SelectBank(uint8_t bank) { ChipWrite(0x4E, static_cast<uint8_t>((ChipRead(0x4E) & 0x80) | bank)); }
  uint8_t BankRead(uint8_t bank, uint8_t reg) { SelectBank(bank); return ChipRead(reg); }

  // PCI mechanism #1.
  uint32_t ConfigRead(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg) {
    outl(0xCF8, 0x80000000u | bus << 16 | dev << 11 | fn << 8 | reg);
    return inl(0xCFC);
  }

  std::unique_ptr<Machine> m;
};

}  // namespace boardsim::test
