// The Winbond-family monitoring chips' registers (chip ids 0x10, 0x11, 0x21, 0x30) and fields,
// as the library uses them. Registers 0x50-0x5F are banked by bits 0-2 of kRegBankSelect; every
// other register answers in any bank.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mbsense::winbond {

// ---- Value RAM ----

// Voltage inputs 0-4: VCoreA, VCoreB, +3.3 V, +5 V, +12 V.
inline constexpr std::array<uint8_t, 5> kRegIn = {0x20, 0x21, 0x22, 0x23, 0x24};

// Limits of voltage inputs 0-6, the high-limit register first.
struct LimitRegs {
  uint8_t high;
  uint8_t low;
};
inline constexpr std::array<LimitRegs, 7> kRegInLimits = {{
    {0x2B, 0x2C}, {0x2D, 0x2E}, {0x2F, 0x30}, {0x31, 0x32}, {0x33, 0x34}, {0x35, 0x36},
    {0x37, 0x38},
}};

// Temperature sensor 1 (unbanked): reading, high limit, hysteresis.
inline constexpr uint8_t kRegTemp1 = 0x27;
inline constexpr uint8_t kRegTemp1High = 0x39;
inline constexpr uint8_t kRegTemp1Hysteresis = 0x3A;

// Fan inputs X, Y, Z: count and low limit.
inline constexpr std::array<uint8_t, 3> kRegFanCount = {0x28, 0x29, 0x2A};
inline constexpr std::array<uint8_t, 3> kRegFanLimit = {0x3B, 0x3C, 0x3D};

// ---- Configuration ----

// Interrupt status 1 and 2. Over the port pair both need time between selecting and reading.
inline constexpr uint8_t kRegStatus1 = 0x41;
inline constexpr uint8_t kRegStatus2 = 0x42;
inline constexpr uint8_t kStatus2CaseOpenShift = 4;  // bit 4: the chassis-intrusion latch

// Bit 7 resets the chassis-intrusion latch.
inline constexpr uint8_t kRegChassisClear = 0x46;
inline constexpr uint8_t kChassisClearLatch = 0x80;

// VID bits 0-3 of the first processor in bits 0-3, the divisors of fans X and Y above them.
inline constexpr uint8_t kRegVidFanDivisor = 0x47;
inline constexpr uint8_t kVidLowMask = 0x0F;
inline constexpr uint8_t kFanXDivisorShift = 4;  // bits 4-5
inline constexpr uint8_t kFanYDivisorShift = 6;  // bits 6-7
// VID bit 4 in bit 0.
inline constexpr uint8_t kRegVidHigh = 0x49;
inline constexpr uint8_t kVidHighMask = 0x01;
// The divisor of fan Z in bits 6-7.
inline constexpr uint8_t kRegFanZDivisor = 0x4B;
inline constexpr uint8_t kFanZDivisorShift = 6;
inline constexpr uint8_t kFanDivisorMask = 0x03;

// Bank select: the bank in bits 0-2; bit 7 makes kRegVendorId show the vendor id's high byte.
// Bits 3-6 are reserved.
inline constexpr uint8_t kRegBankSelect = 0x4E;
inline constexpr uint8_t kBankSelectBank = 0x07;
inline constexpr uint8_t kBankSelectVendorHigh = 0x80;
inline constexpr uint8_t kRegVendorId = 0x4F;
inline constexpr uint16_t kVendorId = 0x5CA3;

// ---- Bank 0 ----

// Beep enables, one bit per source; bit 7 of kRegBeep2 is the master enable.
inline constexpr uint8_t kRegBeep1 = 0x56;
inline constexpr uint8_t kRegBeep2 = 0x57;
inline constexpr uint8_t kBeep2MasterEnable = 0x80;
inline constexpr uint8_t kRegChipId = 0x58;

// PWM duty registers (0..255, 255 full speed), in bank 0. Chip id 0x21 has two outputs; chip id
// 0x30 has four, of which the third and fourth are only wired when the chip sits on the serial
// bus (on the ISA bus their pins serve the bus interface). The two parts number 0x5A and 0x5B
// the other way round.
inline constexpr std::array<uint8_t, 2> kRegPwm21 = {0x5A, 0x5B};
inline constexpr std::array<uint8_t, 4> kRegPwm30 = {0x5B, 0x5A, 0x5E, 0x5F};
inline constexpr size_t kPwm30IsaOutputs = 2;

// ---- Banks 1 and 2: temperature sensors 2 and 3, in whole degrees ----
inline constexpr uint8_t kTemp2Bank = 1;
inline constexpr uint8_t kTemp3Bank = 2;
inline constexpr uint8_t kRegBankedTemp = 0x50;
inline constexpr uint8_t kRegBankedTempHysteresis = 0x53;
inline constexpr uint8_t kRegBankedTempHigh = 0x55;

// ---- Bank 4: the third beep register (chip ids 0x21 and 0x30) ----
inline constexpr uint8_t kBeep3Bank = 4;
inline constexpr uint8_t kRegBeep3 = 0x53;

// ---- Bank 5: the battery input (chip ids 0x21 and 0x30) ----
inline constexpr uint8_t kVbatBank = 5;
inline constexpr uint8_t kRegVbat = 0x51;

// ---- On the SMBus ----

// Address bytes (8-bit form) of the chip and of its two temperature sub-clients, which answer
// for sensors 2 and 3 as devices of their own.
inline constexpr uint8_t kSmbusAddress = 0x5A;
inline constexpr uint8_t kSmbusTemp2Address = 0x92;
inline constexpr uint8_t kSmbusTemp3Address = 0x90;
// Sub-client registers.
inline constexpr uint8_t kSubClientHysteresis = 2;
inline constexpr uint8_t kSubClientHigh = 3;

}  // namespace mbsense::winbond
