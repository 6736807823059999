// PCI configuration mechanism #1: the address register at 0xCF8 (dword accesses only) and the
// data window at 0xCFC-0xCFF, over the configuration dwords the board declares.
#pragma once

#include <cstdint>
#include <map>

#include "portbus.h"

namespace boardsim {

constexpr uint32_t PciKey(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg) {
  return bus << 16 | dev << 11 | fn << 8 | (reg & 0xFC);
}

// The configuration dwords the board's devices are found and decoded by.
inline constexpr uint32_t kHostBridgeIdKey = PciKey(0, 0, 0, 0x00);
inline constexpr uint32_t kPmFunctionIdKey = PciKey(0, 7, 3, 0x00);  // power management
inline constexpr uint32_t kPmBaseKey = PciKey(0, 7, 3, 0x58);        // its I/O base
inline constexpr uint32_t kMonitorFunctionIdKey = PciKey(0, 7, 4, 0x00);  // hardware monitor
inline constexpr uint32_t kMonitorBaseKey = PciKey(0, 7, 4, 0x70);        // its I/O base

class PciConfigSpace : public PortDevice {
 public:
  explicit PciConfigSpace(std::map<uint32_t, uint32_t> dwords);

  // A function with no declared dword is absent and reads all ones; undeclared registers of a
  // present function read zero.
  uint32_t ReadDword(uint32_t key) const;
  // Only the I/O base registers that the devices decode are writable (0:7.3 register 0x58,
  // 0:7.4 register 0x70); identity and strap registers ignore writes.
  void WriteDword(uint32_t key, uint32_t value);
  void Declare(uint32_t key, uint32_t value);

  // Counts the changes of the configuration dwords, so that devices can keep what they decode.
  uint64_t generation() const { return m_generation; }

  uint16_t Base() const override { return 0xCF8; }
  uint16_t Size() const override { return 8; }
  uint32_t Read(uint16_t offset, Width width) override;
  void Write(uint16_t offset, uint32_t value, Width width) override;

 private:
  std::map<uint32_t, uint32_t> m_dwords;
  std::map<uint32_t, uint32_t> m_writableMask;
  uint32_t m_address = 0;
  uint64_t m_generation = 0;
};

// A configuration dword that a device decodes on every port access (an I/O base), read from the
// configuration space again only after that has changed.
class CachedPciDword {
 public:
  CachedPciDword(const PciConfigSpace& pci, uint32_t key) : m_pci(pci), m_key(key) {}
  uint32_t Get() const {
    if (m_generation != m_pci.generation()) {
      m_value = m_pci.ReadDword(m_key);
      m_generation = m_pci.generation();
    }
    return m_value;
  }

 private:
  const PciConfigSpace& m_pci;
  uint32_t m_key;
  mutable uint64_t m_generation = ~uint64_t{0};
  mutable uint32_t m_value = 0;
};

}  // namespace boardsim
