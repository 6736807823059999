// The VIA southbridge hardware monitor's register map, as offsets in its I/O window.
#pragma once

#include <array>
#include <cstdint>

#include "registerfile.h"

namespace boardsim::via {

// Thermistor inputs: reading, high limit, hysteresis.
struct TempRegs {
  uint8_t reading;
  uint8_t high;
  uint8_t hysteresis;
};
inline constexpr TempRegs kRegTemp1 = {0x20, 0x39, 0x3A};
inline constexpr TempRegs kRegTemp2 = {0x21, 0x3D, 0x3E};

// Voltage inputs 0-4 and their limits, the high-limit register first.
inline constexpr std::array<uint8_t, 5> kRegIn = {0x22, 0x23, 0x24, 0x25, 0x26};
struct LimitRegs {
  uint8_t high;
  uint8_t low;
};
inline constexpr std::array<LimitRegs, 5> kRegInLimits = {{
    {0x2B, 0x2C}, {0x2D, 0x2E}, {0x2F, 0x30}, {0x31, 0x32}, {0x33, 0x34},
}};

// Fans 1 and 2 and their divisor fields.
inline constexpr std::array<uint8_t, 2> kRegFanCount = {0x29, 0x2A};
inline constexpr std::array<uint8_t, 2> kRegFanLimit = {0x3B, 0x3C};
inline constexpr uint8_t kRegFanDivisor = 0x47;
inline constexpr Field kFan1Divisor = {4, 2};
inline constexpr Field kFan2Divisor = {6, 2};

// Configuration: bit 0 starts monitoring.
inline constexpr uint8_t kRegConfig = 0x40;
inline constexpr uint8_t kConfigStart = 0x01;
// Interrupt status 2: bit 4 the chassis-intrusion latch.
inline constexpr uint8_t kRegStatus2 = 0x42;
inline constexpr uint8_t kStatus2CaseOpen = 0x10;

// The window: 128 ports at the base in configuration register 0x70 of 0:7.4.
inline constexpr uint32_t kBaseMask = 0xFF80;
inline constexpr uint16_t kWindowSize = 0x80;

}  // namespace boardsim::via
