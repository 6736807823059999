// The VIA southbridge's hardware monitor: its PCI function and the registers of its I/O window,
// as offsets from the window's base.
#pragma once

#include <array>
#include <cstdint>

#include "chipset_regs.h"

namespace mbsense::via {

// PCI function 0:7.4: its id dword and the I/O base in register 0x70 (bit 0 the I/O-space flag).
inline constexpr uint32_t kMonitorIdAddress = chipset::PciAddress(0, 7, 4, 0x00);
inline constexpr uint32_t kMonitorBaseAddress = chipset::PciAddress(0, 7, 4, 0x70);
inline constexpr uint32_t kMonitorId = 0x30571106;  // vendor 0x1106, device 0x3057
inline constexpr uint32_t kMonitorBaseMask = 0xFF80;

// Thermistor inputs: reading, high limit, hysteresis.
struct TempRegs {
  uint8_t reading;
  uint8_t high;
  uint8_t hysteresis;
};
inline constexpr TempRegs kRegTemp1 = {0x20, 0x39, 0x3A};
inline constexpr TempRegs kRegTemp2 = {0x21, 0x3D, 0x3E};

// Voltage inputs 0-4: core, second core, +3.3 V, +5 V, +12 V.
inline constexpr std::array<uint8_t, 5> kRegIn = {0x22, 0x23, 0x24, 0x25, 0x26};

// Fans 1 and 2: count and low limit; their divisor fields in kRegFanDivisor.
inline constexpr std::array<uint8_t, 2> kRegFanCount = {0x29, 0x2A};
inline constexpr std::array<uint8_t, 2> kRegFanLimit = {0x3B, 0x3C};
inline constexpr uint8_t kRegFanDivisor = 0x47;
inline constexpr uint8_t kFan1DivisorShift = 4;  // bits 4-5
inline constexpr uint8_t kFan2DivisorShift = 6;  // bits 6-7
inline constexpr uint8_t kFanDivisorMask = 0x03;

// Interrupt status 2: bit 4 is the chassis-intrusion latch, which has no reset here.
inline constexpr uint8_t kRegStatus2 = 0x42;
inline constexpr uint8_t kStatus2CaseOpenShift = 4;

}  // namespace mbsense::via
