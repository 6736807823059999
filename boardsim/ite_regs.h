// The ITE chip's register map: names of registers and fields as the model uses them. The chip
// has no banks.
#pragma once

#include <array>
#include <cstdint>

#include "registerfile.h"

namespace boardsim::ite {

// Configuration: bit 5 resets the chassis-intrusion latch, bit 6 samples the battery input once,
// bit 7 re-initialises; all three clear themselves.
inline constexpr uint8_t kRegConfig = 0x00;
inline constexpr uint8_t kConfigCaseClear = 0x20;
inline constexpr uint8_t kConfigVbatSample = 0x40;
inline constexpr uint8_t kConfigInitialize = 0x80;

// Interrupt status: fans, voltages, temperatures. Bit 4 of the first is the intrusion latch.
inline constexpr uint8_t kRegStatus1 = 0x01;
inline constexpr uint8_t kRegStatus2 = 0x02;
inline constexpr uint8_t kRegStatus3 = 0x03;
inline constexpr uint8_t kStatus1CaseOpen = 0x10;

// VID pins in bits 0-4.
inline constexpr uint8_t kRegVid = 0x0A;
inline constexpr Field kVid = {0, 5};

// Fan divisors: fan 1 bits 0-2, fan 2 bits 3-5, fan 3 bit 6 (0: divisor 2, 1: divisor 8).
inline constexpr uint8_t kRegFanDivisor = 0x0B;
inline constexpr Field kFan1Divisor = {0, 3};
inline constexpr Field kFan2Divisor = {3, 3};
inline constexpr uint8_t kFan3DivisorEight = 0x40;
inline constexpr uint8_t kRegFanEnable = 0x0C;

// Fans 1-3. A limit of 0xFF never alarms and doubles as the fan's beep switched off.
inline constexpr std::array<uint8_t, 3> kRegFanCount = {0x0D, 0x0E, 0x0F};
inline constexpr std::array<uint8_t, 3> kRegFanLimit = {0x10, 0x11, 0x12};

// Fan control. kRegFanMainControl bits 0-2: output n follows its PWM register (set) or its bit
// in kRegFanOnOff (clear: full speed when that bit is set, stopped when clear); bits 4-6 enable
// the tachometers. kRegFanOnOff bit 7 is the PWM polarity (set: active high). kRegPwm bit 7
// selects automatic control, following the temperature sensor in bits 0-1 (0-2: sensors 1-3,
// 3 reserved); with bit 7 clear bits 0-6 are software's duty, 0x7F full speed.
inline constexpr uint8_t kRegFanMainControl = 0x13;
inline constexpr uint8_t kRegFanOnOff = 0x14;
inline constexpr std::array<uint8_t, 3> kRegPwm = {0x15, 0x16, 0x17};
inline constexpr uint8_t kPwmAutomatic = 0x80;
inline constexpr Field kPwmDuty = {0, 7};
inline constexpr Field kPwmSensor = {0, 2};
inline constexpr uint8_t kPwmDutyFull = 0x7F;
// Automatic control, per output n (0-2) from kRegAutoBase + 8n: +0 the first point's hysteresis
// (not modelled), +1..+4 the temperatures of points 1-4, +5..+7 the duties of points 1-3 (the
// fourth point is full speed).
inline constexpr uint8_t kRegAutoBase = 0x60;
inline constexpr uint8_t kAutoStride = 8;
inline constexpr uint8_t kAutoTemp = 1;
inline constexpr uint8_t kAutoPwm = 5;
inline constexpr int kAutoPoints = 4;

// Voltage inputs 0-7 (input 7 is 5VSB) and the battery input, and their limits.
inline constexpr std::array<uint8_t, 8> kRegIn = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};
inline constexpr uint8_t kRegVbat = 0x28;
struct LimitRegs {
  uint8_t high;
  uint8_t low;
};
inline constexpr std::array<LimitRegs, 8> kRegInLimits = {{
    {0x30, 0x31}, {0x32, 0x33}, {0x34, 0x35}, {0x36, 0x37}, {0x38, 0x39}, {0x3A, 0x3B},
    {0x3C, 0x3D}, {0x3E, 0x3F},
}};

// Temperature sensors 1-3: reading, high and low limit.
struct TempRegs {
  uint8_t reading;
  uint8_t high;
  uint8_t low;
};
inline constexpr std::array<TempRegs, 3> kRegTemp = {{{0x29, 0x40, 0x41}, {0x2A, 0x42, 0x43},
                                                      {0x2B, 0x44, 0x45}}};

// The chip's serial-bus address, 7-bit form in bits 0-6.
inline constexpr uint8_t kRegSmbusAddress = 0x48;
inline constexpr Field kSmbusAddress7 = {0, 7};
// Analogue and thermal input enables.
inline constexpr uint8_t kRegAdcEnable = 0x50;
inline constexpr uint8_t kRegThermalEnable = 0x51;
// The vendor id register.
inline constexpr uint8_t kRegVendorId = 0x58;
// Beep enables: bit 0 fans, bit 1 voltages, bit 2 temperatures.
inline constexpr uint8_t kRegBeep = 0x5C;

}  // namespace boardsim::ite
