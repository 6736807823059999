// Fuzz target for the board-file loader: any text gives a machine or one line of error naming
// the file, never a crash; a machine that loads then takes the accesses a driver makes (chip
// registers in every bank, PCI configuration, the SMBus host, the southbridge window, the BIOS
// calls, time passing) and stray ones, without a crash or undefined behaviour.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "machine.h"

namespace {

using boardsim::Machine;
using boardsim::Width;

constexpr const char* kSource = "fuzz.toml";

uint32_t PciRead(Machine& m, uint32_t dev, uint32_t fn, uint32_t reg) {
  m.Out(0xCF8, 0x80000000u | dev << 11 | fn << 8 | reg, Width::Dword);
  return m.In(0xCFC, Width::Dword);
}

uint8_t ChipRead(Machine& m, uint8_t reg) {
  m.Out(0x295, reg, Width::Byte);
  return static_cast<uint8_t>(m.In(0x296, Width::Byte));
}

void ChipWrite(Machine& m, uint8_t reg, uint8_t value) {
  m.Out(0x295, reg, Width::Byte);
  m.Out(0x296, value, Width::Byte);
}

// Every register of the chip pair, and the banked ones in each of the eight banks.
void SweepChip(Machine& m) {
  for (unsigned reg = 0; reg < 0x80; ++reg) ChipRead(m, static_cast<uint8_t>(reg));
  for (unsigned bank = 0; bank < 8; ++bank) {
    ChipWrite(m, 0x4E, static_cast<uint8_t>(0x80 | bank));
    for (unsigned reg = 0x4F; reg < 0x60; ++reg) ChipRead(m, static_cast<uint8_t>(reg));
  }
  ChipWrite(m, 0x4E, 0x80);
}

// Byte-data reads of the chip and its temperature sub-clients, and of an absent address.
void SweepSmbus(Machine& m) {
  const uint16_t base = static_cast<uint16_t>((PciRead(m, 7, 3, 0x58) & 0xFFF0) + 0xE0);
  for (uint8_t address : {0x5A, 0x90, 0x92, 0x5C}) {
    for (uint8_t command : {0x00, 0x01, 0x03, 0x27, 0x4F, 0x58}) {
      m.Out(base, 0xFF, Width::Byte);
      m.Out(static_cast<uint16_t>(base + 4), address | 1u, Width::Byte);
      m.Out(static_cast<uint16_t>(base + 8), command, Width::Byte);
      m.Out(static_cast<uint16_t>(base + 2), 0x0A, Width::Byte);
      m.In(base, Width::Byte);
      m.In(static_cast<uint16_t>(base + 6), Width::Word);
    }
  }
}

void SweepSouthbridge(Machine& m) {
  const uint16_t base = static_cast<uint16_t>(PciRead(m, 7, 4, 0x70) & 0xFF80);
  for (unsigned reg = 0; reg < 0x80; ++reg) m.In(static_cast<uint16_t>(base + reg), Width::Byte);
}

// The BIOS calls the library makes, on the port and code of the first signature block.
void CallBios(Machine& m) {
  uint16_t port = 0xB2;
  uint8_t code = 0;
  if (const uint8_t* area = m.Physical(0xF0000, 0x10000)) {
    for (uint32_t at = 0; at + 30 <= 0x10000; at += 16) {
      if (std::memcmp(area + at, "$QXR", 4) == 0) {
        port = static_cast<uint16_t>(area[at + 27] | area[at + 28] << 8);
        code = area[at + 29];
        break;
      }
    }
  }
  struct Call {
    uint8_t function;
    uint16_t firstItem, lastItem;
  };
  constexpr Call kCalls[] = {{0xA0, 0, 0}, {0xA1, 0x9F, 0xA3}, {0xA2, 0x9F, 0xA5},
                             {0xA3, 0x9F, 0xB0}, {0xA3, 0xA0AB, 0xA0AB}, {0xA3, 0xA1AB, 0xA1AB},
                             {0xA4, 0, 0}};
  for (const Call& call : kCalls) {
    for (uint32_t item = call.firstItem; item <= call.lastItem; ++item) {
      std::array<uint16_t, 4> regs{static_cast<uint16_t>(call.function << 8 | code),
                                   static_cast<uint16_t>(item), 0, port};
      m.OutWithRegisters(regs);
    }
  }
}

void StrayAccesses(Machine& m, std::mt19937& rng) {
  constexpr Width kWidths[] = {Width::Byte, Width::Word, Width::Dword};
  for (int i = 0; i < 64; ++i) {
    const auto port = static_cast<uint16_t>(rng());
    const Width width = kWidths[rng() % 3];
    const uint32_t value = static_cast<uint32_t>(rng());
    if (rng() % 2) {
      m.Out(port, value, width);
    } else {
      const uint32_t read = m.In(port, width);
      FUZZ_CHECK(width == Width::Dword || read >> static_cast<unsigned>(width) == 0,
                 "a read is no wider than its access");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::unique_ptr<Machine> machine = Machine::LoadToml(text, kSource, &error);
  if (!machine) {
    FUZZ_CHECK(error.starts_with(std::string(kSource) + ": "), "an error names the file");
    FUZZ_CHECK(error.find('\n') == std::string::npos, "an error is one line");
    return 0;
  }
  Machine& m = *machine;
  uint32_t seed = 2166136261u;
  for (unsigned char c : text) seed = (seed ^ c) * 16777619u;
  std::mt19937 rng(seed);

  m.trace().Enable(true);
  const uint32_t hostBridge = PciRead(m, 0, 0, 0);
  PciRead(m, 7, 3, 0x00);
  PciRead(m, 7, 4, 0x00);
  m.In(0x4030, Width::Byte);
  m.In(0x4032, Width::Byte);
  SweepChip(m);
  SweepSmbus(m);
  SweepSouthbridge(m);
  CallBios(m);
  // Readings follow their drift and scripted faults: visit short and very long times.
  for (uint64_t ms : {uint64_t{40}, uint64_t{rng() % 100000}, uint64_t{1} << 40, uint64_t{rng()} << 16}) {
    m.AdvanceMs(ms);
    SweepChip(m);
    SweepSouthbridge(m);
    CallBios(m);
  }
  m.SetCaseOpen(true);
  m.CaseOpen();
  StrayAccesses(m, rng);
  m.SetCaseOpen(false);
  FUZZ_CHECK(!m.trace().events().empty(), "the trace records accesses");
  FUZZ_CHECK(PciRead(m, 0, 0, 0) == hostBridge, "the host bridge id survives stray accesses");
  return 0;
}
