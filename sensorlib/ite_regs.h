// The ITE monitoring chip's registers and fields, as the library uses them. The chip has no
// banks.
#pragma once

#include <array>
#include <cstdint>

namespace mbsense::ite {

// Configuration: bit 5 resets the chassis-intrusion latch; bit 6 routes the battery to
// kRegVbat, and the battery reading leaves it set.
inline constexpr uint8_t kRegConfig = 0x00;
inline constexpr uint8_t kConfigCaseClear = 0x20;
inline constexpr uint8_t kConfigVbatSample = 0x40;

// Interrupt status 1: bit 4 is the chassis-intrusion latch.
inline constexpr uint8_t kRegStatus1 = 0x01;
inline constexpr uint8_t kStatus1CaseOpenShift = 4;

// The first processor's VID pins, bits 0-4.
inline constexpr uint8_t kRegVid = 0x0A;
inline constexpr uint8_t kVidMask = 0x1F;

// Fan divisors: fan 1 in bits 0-2; fan 2 in bits 3-5, read as (register >> 3) & 6 so that its
// field is always even; fan 3 has a fixed divisor of 2 (field 1).
inline constexpr uint8_t kRegFanDivisor = 0x0B;
inline constexpr uint8_t kFan1DivisorShift = 0;
inline constexpr uint8_t kFan1DivisorMask = 0x07;
inline constexpr uint8_t kFan2DivisorShift = 3;
inline constexpr uint8_t kFan2DivisorMask = 0x06;
inline constexpr uint8_t kFan3DivisorField = 1;

// Fans 1-3: count and low limit. A limit of kFanBeepOff is also the fan's beep switched off.
inline constexpr std::array<uint8_t, 3> kRegFanCount = {0x0D, 0x0E, 0x0F};
inline constexpr std::array<uint8_t, 3> kRegFanLimit = {0x10, 0x11, 0x12};
inline constexpr uint8_t kFanBeepOn = 0xFE;
inline constexpr uint8_t kFanBeepOff = 0xFF;

// Fan control. kRegFanMainControl bits 0-2: output n runs from its PWM register (set) or from
// the on/off bits of kRegFanOnOff (clear, full speed when on). kRegPwm: bit 7 selects the chip's
// automatic control, which follows the temperature sensor in bits 0-1 (0-2: sensors 1-3); with
// bit 7 clear, bits 0-6 are the duty software wrote (0x7F full speed).
inline constexpr uint8_t kRegFanMainControl = 0x13;
inline constexpr uint8_t kRegFanOnOff = 0x14;
inline constexpr std::array<uint8_t, 3> kRegPwm = {0x15, 0x16, 0x17};
inline constexpr uint8_t kPwmAutomatic = 0x80;
inline constexpr uint8_t kPwmDutyMask = 0x7F;
inline constexpr uint8_t kPwmSensorMask = 0x03;

// Voltage inputs 0-4 and the battery input (shared, see kConfigVbatSample).
inline constexpr std::array<uint8_t, 5> kRegIn = {0x20, 0x21, 0x22, 0x23, 0x24};
inline constexpr uint8_t kRegVbat = 0x28;

// Limits of voltage inputs 0-6, the high-limit register first.
struct LimitRegs {
  uint8_t high;
  uint8_t low;
};
inline constexpr std::array<LimitRegs, 7> kRegInLimits = {{
    {0x30, 0x31}, {0x32, 0x33}, {0x34, 0x35}, {0x36, 0x37}, {0x38, 0x39}, {0x3A, 0x3B},
    {0x3C, 0x3D},
}};

// Temperature sensors 1-3: reading, high and low limit.
struct TempRegs {
  uint8_t reading;
  uint8_t high;
  uint8_t low;
};
inline constexpr std::array<TempRegs, 3> kRegTemp = {{{0x29, 0x40, 0x41}, {0x2A, 0x42, 0x43},
                                                      {0x2B, 0x44, 0x45}}};

// The vendor id register: the ITE chip answers kVendorId there.
inline constexpr uint8_t kRegVendorId = 0x58;
inline constexpr uint8_t kVendorId = 0x90;

// Beep enables: bit 1 the voltage beeps, bit 2 the temperature beeps.
inline constexpr uint8_t kRegBeep = 0x5C;
inline constexpr uint8_t kBeepVoltage = 0x02;
inline constexpr uint8_t kBeepTemperature = 0x04;

}  // namespace mbsense::ite
