// The Winbond-family chips' register map (chip ids 0x10, 0x11, 0x21, 0x30): names of registers
// and fields as the model uses them. Registers 0x50-0x5F are banked by kBankSelectBank of
// kRegBankSelect; a banked register's key is RegKey(bank, index).
#pragma once

#include <array>
#include <cstdint>

#include "registerfile.h"

namespace boardsim::winbond {

// ---- Value RAM ----

// Voltage inputs 0-6: VCoreA, VCoreB, +3.3 V, +5 V, +12 V, -12 V, -5 V.
inline constexpr std::array<uint8_t, 7> kRegIn = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26};
// Their limits, the high-limit register first.
struct LimitRegs {
  uint8_t high;
  uint8_t low;
};
inline constexpr std::array<LimitRegs, 7> kRegInLimits = {{
    {0x2B, 0x2C}, {0x2D, 0x2E}, {0x2F, 0x30}, {0x31, 0x32}, {0x33, 0x34}, {0x35, 0x36},
    {0x37, 0x38},
}};
// Temperature sensor 1 (unbanked).
inline constexpr uint8_t kRegTemp1 = 0x27;
inline constexpr uint8_t kRegTemp1High = 0x39;
inline constexpr uint8_t kRegTemp1Hysteresis = 0x3A;
// Fan inputs X, Y, Z.
inline constexpr std::array<uint8_t, 3> kRegFanCount = {0x28, 0x29, 0x2A};
inline constexpr std::array<uint8_t, 3> kRegFanLimit = {0x3B, 0x3C, 0x3D};

// ---- Configuration ----

// Bit 7 re-initialises the configuration registers and clears itself.
inline constexpr uint8_t kRegConfig = 0x40;
inline constexpr uint8_t kConfigStart = 0x01;
inline constexpr uint8_t kConfigInitialize = 0x80;
// Interrupt status 1 and 2.
inline constexpr uint8_t kRegStatus1 = 0x41;
inline constexpr uint8_t kRegStatus2 = 0x42;
inline constexpr uint8_t kStatus2CaseOpen = 0x10;  // bit 4: the chassis-intrusion latch
// Status 1 bits beyond inputs 0-3 (bits 0-3).
inline constexpr uint8_t kStatus1Temp1 = 0x10;
inline constexpr uint8_t kStatus1Temp2 = 0x20;
inline constexpr uint8_t kStatus1FanX = 0x40;
inline constexpr uint8_t kStatus1FanY = 0x80;
// Status 2 bits beyond inputs 4-6 (bits 0-2).
inline constexpr uint8_t kStatus2FanZ = 0x08;
inline constexpr uint8_t kStatus2Temp3 = 0x20;
// Bit 7 resets the chassis-intrusion latch.
inline constexpr uint8_t kRegChassisClear = 0x46;
inline constexpr uint8_t kChassisClearLatch = 0x80;
// VID bits 0-3 from the pins, the divisors of fans X and Y above them.
inline constexpr uint8_t kRegVidFanDivisor = 0x47;
inline constexpr Field kVidLow = {0, 4};
inline constexpr Field kFanXDivisor = {4, 2};
inline constexpr Field kFanYDivisor = {6, 2};
// The chip's serial-bus address, 7-bit form in bits 0-6.
inline constexpr uint8_t kRegSmbusAddress = 0x48;
inline constexpr Field kSmbusAddress7 = {0, 7};
// VID bit 4 from the pins in bit 0.
inline constexpr uint8_t kRegVidHigh = 0x49;
inline constexpr Field kVidHigh = {0, 1};
// Sub-client addresses: 0x48 + bits 0-2 (temperature 2), 0x48 + bits 4-6 (temperature 3); bits
// 3 and 7 disable them.
inline constexpr uint8_t kRegSubClientAddress = 0x4A;
inline constexpr Field kTemp2SubClient = {0, 3};
inline constexpr Field kTemp3SubClient = {4, 3};
inline constexpr uint8_t kTemp2SubClientDisable = 0x08;
inline constexpr uint8_t kTemp3SubClientDisable = 0x80;
inline constexpr uint8_t kSubClientBase = 0x48;
// The divisor of fan Z in bits 6-7.
inline constexpr uint8_t kRegFanZDivisor = 0x4B;
inline constexpr Field kFanZDivisor = {6, 2};
inline constexpr uint8_t kRegFanControl = 0x4D;
// Bank select: the bank in bits 0-2; bit 7 makes kRegVendorId show the vendor id's high byte.
inline constexpr uint8_t kRegBankSelect = 0x4E;
inline constexpr Field kBankSelectBank = {0, 3};
inline constexpr uint8_t kBankSelectVendorHigh = 0x80;
inline constexpr uint8_t kRegVendorId = 0x4F;

// The banked window.
inline constexpr uint8_t kFirstBanked = 0x50;
inline constexpr uint8_t kLastBanked = 0x5F;

// ---- Bank 0 ----
inline constexpr uint8_t kRegBeep1 = 0x56;
inline constexpr uint8_t kRegBeep2 = 0x57;
inline constexpr uint8_t kBeep2MasterEnable = 0x80;
inline constexpr uint8_t kRegChipId = 0x58;
inline constexpr uint8_t kRegSensorType = 0x59;
// PWM duty registers, 0..255 (255 full speed). Chip id 0x21 drives two outputs from 0x5A and
// 0x5B; chip id 0x30 four, numbered the other way round, the last two only on the serial bus.
inline constexpr std::array<uint8_t, 2> kRegPwm21 = {0x5A, 0x5B};
inline constexpr std::array<uint8_t, 4> kRegPwm30 = {0x5B, 0x5A, 0x5E, 0x5F};

// ---- Banks 1 and 2: temperature sensors 2 and 3 ----
inline constexpr uint8_t kTemp2Bank = 1;
inline constexpr uint8_t kTemp3Bank = 2;
inline constexpr uint8_t kRegBankedTemp = 0x50;
inline constexpr uint8_t kRegBankedTempLow = 0x51;  // bit 7: the half degree
inline constexpr uint8_t kRegBankedTempConfig = 0x52;
inline constexpr uint8_t kRegBankedTempHysteresis = 0x53;
inline constexpr uint8_t kRegBankedTempHigh = 0x55;

// ---- Bank 4: the third beep register ----
inline constexpr uint8_t kBeep3Bank = 4;
inline constexpr uint8_t kRegBeep3 = 0x53;

// ---- Bank 5: 5VSB and the battery input (chip ids 0x21 and 0x30) ----
inline constexpr uint8_t kVbatBank = 5;
inline constexpr uint8_t kReg5vsb = 0x50;
inline constexpr uint8_t kRegVbat = 0x51;

}  // namespace boardsim::winbond
