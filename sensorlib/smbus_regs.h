// The AMD chipset's SMBus host: where the library finds it in PCI configuration space, and the
// host's own registers, as offsets from its I/O base.
#pragma once

#include <cstdint>

#include "chipset_regs.h"

namespace mbsense::smbus {

// The host bridge id that says the SMBus host is there.
inline constexpr uint32_t kAmdHostBridge = 0x70061022;  // vendor 0x1022, device 0x7006
// The power-management I/O base, 0:7.3 register 0x58; the host sits kHostOffset above it.
inline constexpr uint32_t kPmBase = chipset::PciAddress(0, 7, 3, 0x58);
inline constexpr uint32_t kPmBaseMask = 0xFFF0;
inline constexpr uint32_t kHostOffset = 0xE0;

// Host registers.
inline constexpr uint16_t kRegStatus = 0x0;   // write the bits read to clear them
inline constexpr uint16_t kRegControl = 0x2;
inline constexpr uint16_t kRegAddress = 0x4;  // slave address byte, bit 0 set for a read
inline constexpr uint16_t kRegData = 0x6;
inline constexpr uint16_t kRegCommand = 0x8;  // the slave's register

// Control: bit 3 starts a transfer of the kind in bits 0-2.
inline constexpr uint8_t kControlStart = 0x08;
inline constexpr uint8_t kCycleByteData = 0x02;
inline constexpr uint8_t kControlRunByteData = kControlStart | kCycleByteData;

}  // namespace mbsense::smbus
