// Configuration mechanism #1 over the board's declared configuration dwords.
#include "pci.h"

namespace boardsim {
namespace {

constexpr uint32_t kEnable = 0x80000000u;
constexpr uint32_t FunctionOf(uint32_t key) { return key & 0x00FFFF00u; }

// Base registers that software may reprogram, with their writable bits.
struct WritableDword {
  uint32_t key;
  uint32_t mask;
};
constexpr WritableDword kWritable[] = {
    {kPmBaseKey, 0x0000FFF0},       // power-management I/O base (SMBus host at +0xE0)
    {kMonitorBaseKey, 0x0000FF80},  // hardware-monitor I/O base; bit 0 stays: I/O space
};

}  // namespace

PciConfigSpace::PciConfigSpace(std::map<uint32_t, uint32_t> dwords) : m_dwords(std::move(dwords)) {}

void PciConfigSpace::Declare(uint32_t key, uint32_t value) {
  m_dwords[key] = value;
  ++m_generation;
}

uint32_t PciConfigSpace::ReadDword(uint32_t key) const {
  if (auto it = m_dwords.find(key); it != m_dwords.end()) return it->second;
  // Present functions are those with any declared dword.
  auto it = m_dwords.lower_bound(FunctionOf(key));
  if (it != m_dwords.end() && FunctionOf(it->first) == FunctionOf(key)) return 0;
  return 0xFFFFFFFFu;
}

void PciConfigSpace::WriteDword(uint32_t key, uint32_t value) {
  for (const WritableDword& w : kWritable) {
    auto it = m_dwords.find(key);
    if (w.key == key && it != m_dwords.end()) {
      it->second = (it->second & ~w.mask) | (value & w.mask);
      ++m_generation;
    }
  }
}

uint32_t PciConfigSpace::Read(uint16_t offset, Width width) {
  if (offset < 4) {
    // Only a dword access reaches the address register; narrower ones are ordinary I/O
    // cycles that nothing here claims.
    return width == Width::Dword && offset == 0 ? m_address : 0xFFFFFFFFu >> (32 - 8 * BytesOf(width));
  }
  const uint32_t allOnes = 0xFFFFFFFFu >> (32 - 8 * BytesOf(width));
  if ((m_address & kEnable) == 0) return allOnes;  // no configuration cycle: a floating read
  const unsigned lane = offset - 4;
  return (ReadDword(m_address & 0x00FFFFFCu) >> (8 * lane)) & allOnes;
}

void PciConfigSpace::Write(uint16_t offset, uint32_t value, Width width) {
  if (offset < 4) {
    if (width == Width::Dword && offset == 0) m_address = value;
    return;
  }
  if ((m_address & kEnable) == 0) return;
  const uint32_t key = m_address & 0x00FFFFFCu;
  const unsigned lane = offset - 4;
  const uint32_t laneMask = (0xFFFFFFFFu >> (32 - 8 * BytesOf(width))) << (8 * lane);
  const uint32_t old = ReadDword(key);
  WriteDword(key, (old & ~laneMask) | ((value << (8 * lane)) & laneMask));
}

}  // namespace boardsim
