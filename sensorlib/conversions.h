// The scalings of the sensor readings: one function per formula, from register codes to
// millivolts, degrees and RPM and back, with the fixed look-up tables they use.
#pragma once

#include <array>
#include <cstdint>

namespace mbsense {

// ---------------------------------------------------------------------------------------------
// Core voltage identification

// Requested core voltage per 5-bit VID code (VRM 8.x), in units of 10 mV. Code 31 means no
// processor is fitted.
inline constexpr std::array<int32_t, 32> VidTable = {
    205, 200, 195, 190, 185, 180, 175, 170, 165, 160, 155, 150, 145, 140, 135, 130,  // 0-15
    350, 340, 330, 320, 310, 300, 290, 280, 270, 260, 250, 240, 230, 220, 210, 0,    // 16-31
};

constexpr int32_t VidMillivoltsFromCode(uint32_t vidCode) {
  return VidTable[vidCode & 0x1F] * 10;
}

// ---------------------------------------------------------------------------------------------
// Voltage inputs of the Winbond family and the ITE chip: 16 mV per code step, times the ratio of
// the divider in front of the input. Register codes are 0..255; a millivolt bound handed in by a
// caller may be any 32-bit value, so the reverse conversions work in 64 bits and return the
// exact quotient (truncated toward zero), which may lie outside 0..255.

// The directly connected inputs (core voltages, +3.3 V): 16 mV per step.
constexpr int32_t MillivoltsFromCode(uint32_t code) { return static_cast<int32_t>(code) * 16; }
constexpr int64_t CodeFromMillivolts(int64_t mv) { return mv / 16; }

// +5 V behind a 1.68 divider.
constexpr int32_t P5MillivoltsFromCode(uint32_t code) {
  return static_cast<int32_t>(code) * 2688 / 100;
}
constexpr int64_t P5CodeFromMillivolts(int64_t mv) { return mv * 100 / 2688; }

// +12 V behind the Winbond board's 3.8 divider.
constexpr int32_t WinbondP12MillivoltsFromCode(uint32_t code) {
  return static_cast<int32_t>(code) * 608 / 10;
}
constexpr int64_t WinbondP12CodeFromMillivolts(int64_t mv) { return mv * 10 / 608; }

// +12 V behind the ITE board's divider of 4.
constexpr int32_t IteP12MillivoltsFromCode(uint32_t code) { return static_cast<int32_t>(code) * 64; }
constexpr int64_t IteP12CodeFromMillivolts(int64_t mv) { return mv / 64; }

// Negative supplies as magnitudes. The chips with ids 0x10 and 0x11 see them through plain
// dividers (210/60 and 91/60), so millivolts rise with the code.
constexpr int32_t WinbondN12MillivoltsFromCode(uint32_t code) {
  return static_cast<int32_t>(code) * 56;
}
constexpr int64_t WinbondN12CodeFromMillivolts(int64_t mv) { return mv / 56; }
constexpr int32_t WinbondN5MillivoltsFromCode(uint32_t code) {
  return static_cast<int32_t>(code) * 364 / 15;
}
constexpr int64_t WinbondN5CodeFromMillivolts(int64_t mv) { return mv * 15 / 364; }

// The chips with ids 0x21 and 0x30 measure the negative inputs against their 3600 mV reference
// (ratios 36/7 and 22/7): the magnitude falls as the code rises.
constexpr int32_t ReferencedN12MillivoltsFromCode(uint32_t code) {
  return (3600 - 16 * static_cast<int32_t>(code)) * 36 / 7 - 3600;
}
constexpr int64_t ReferencedN12CodeFromMillivolts(int64_t mv) {
  return (3600 - (mv + 3600) * 7 / 36) / 16;
}
constexpr int32_t ReferencedN5MillivoltsFromCode(uint32_t code) {
  return (3600 - 16 * static_cast<int32_t>(code)) * 22 / 7 - 3600;
}
constexpr int64_t ReferencedN5CodeFromMillivolts(int64_t mv) {
  return (3600 - (mv + 3600) * 7 / 22) / 16;
}

// The ITE chip's negative inputs: offsets of 16969 and 8777 mV, slopes of 82.28 and 50.28 mV per
// step downward.
constexpr int32_t IteN12MillivoltsFromCode(uint32_t code) {
  return 16969 - static_cast<int32_t>(code) * 8228 / 100;
}
constexpr int64_t IteN12CodeFromMillivolts(int64_t mv) { return (16969 - mv) * 100 / 8228; }
constexpr int32_t IteN5MillivoltsFromCode(uint32_t code) {
  return 8777 - static_cast<int32_t>(code) * 5028 / 100;
}
constexpr int64_t IteN5CodeFromMillivolts(int64_t mv) { return (8777 - mv) * 100 / 5028; }

// ---------------------------------------------------------------------------------------------
// Voltage inputs of the VIA southbridge monitor: (25 r + 133) scaled by K / 2628, where K is the
// input's full-scale factor. K is given as a fraction so that the +3.3 V input's K = 5000/3
// stays exact (5000 / 7884).
constexpr int32_t SouthMillivoltsFromCode(uint32_t code, int32_t kNumerator, int32_t kDenominator) {
  return static_cast<int32_t>((25 * static_cast<int64_t>(code) + 133) * kNumerator / kDenominator);
}

// ---------------------------------------------------------------------------------------------
// A BIOS voltage report: whole volts in AX, hundredths in BX, both unsigned 16-bit words.
constexpr int32_t MillivoltsFromBiosWords(uint16_t volts, uint16_t hundredths) {
  return (static_cast<int32_t>(volts) * 100 + hundredths) * 10;
}

// ---------------------------------------------------------------------------------------------
// Temperatures

// The chips with ids 0x10 and 0x11 count temperatures in their own units: degrees = (4u - 40)/3
// and back u = (3t + 40)/4, both truncated toward zero. Computed in 64 bits so that no caller's
// value overflows; the result is narrowed to 32 bits.
constexpr int32_t DegreesFromChipUnits(int64_t units) {
  return static_cast<int32_t>((4 * units - 40) / 3);
}
constexpr int32_t ChipUnitsFromDegrees(int64_t degrees) {
  return static_cast<int32_t>((3 * degrees + 40) / 4);
}

// Degrees per VIA southbridge temperature code, for codes 75..255 (entry r - 75). The thermistor
// curve rises 11 degrees per 20 codes; codes below 75 read like 75.
inline constexpr uint32_t kSouthTempFirstCode = 75;
inline constexpr std::array<int8_t, 181> SouthTempTable = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,   // 75-94
    6,  6,  7,  7,  8,  8,  9,  9,  10, 10, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16,  // 95-114
    17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 22, 23, 23, 24, 24, 25, 25, 26, 26, 27,  // 115-134
    28, 28, 29, 29, 30, 30, 31, 31, 32, 32, 33, 34, 34, 35, 35, 36, 36, 37, 37, 38,  // 135-154
    39, 39, 40, 40, 41, 41, 42, 42, 43, 43, 44, 45, 45, 46, 46, 47, 47, 48, 48, 49,  // 155-174
    50, 50, 51, 51, 52, 52, 53, 53, 54, 54, 55, 56, 56, 57, 57, 58, 58, 59, 59, 60,  // 175-194
    61, 61, 62, 62, 63, 63, 64, 64, 65, 65, 66, 67, 67, 68, 68, 69, 69, 70, 70, 71,  // 195-214
    72, 72, 73, 73, 74, 74, 75, 75, 76, 76, 77, 78, 78, 79, 79, 80, 80, 81, 81, 82,  // 215-234
    83, 83, 84, 84, 85, 85, 86, 86, 87, 87, 88, 89, 89, 90, 90, 91, 91, 92, 92, 93,  // 235-254
    94,                                                                              // 255
};

constexpr int32_t DegreesFromSouthCode(uint8_t code) {
  const uint32_t clamped = code < kSouthTempFirstCode ? kSouthTempFirstCode : code;
  return SouthTempTable[clamped - kSouthTempFirstCode];
}

// The lowest code that reads at least `degrees`; 255 when none does.
constexpr uint8_t SouthCodeFromDegrees(int32_t degrees) {
  for (uint32_t code = kSouthTempFirstCode; code <= 255; ++code) {
    if (SouthTempTable[code - kSouthTempFirstCode] >= degrees) return static_cast<uint8_t>(code);
  }
  return 255;
}

// ---------------------------------------------------------------------------------------------
// Fans: the chip counts pulses of a fixed clock during one revolution (scaled down by the
// divisor), so speed and count are inversely proportional with the road's constant K.
inline constexpr int64_t kFanClockChip = 1350000;   // Winbond family and ITE chip
inline constexpr int64_t kFanClockSouth = 1310720;  // VIA southbridge (0x140000)

// count and divisor must not be 0.
constexpr int32_t FanRpmFromCount(uint32_t count, uint32_t divisor, int64_t clock) {
  return static_cast<int32_t>(clock / (static_cast<int64_t>(count) * divisor));
}
// rpm and divisor must not be 0. The quotient may lie outside 0..255; the caller limits it.
constexpr int64_t FanCountFromRpm(int64_t rpm, uint32_t divisor, int64_t clock) {
  return clock / (divisor * rpm);
}

// The low eight bits of a code, as a whole-register write stores it.
constexpr uint32_t LowByte(int64_t code) { return static_cast<uint32_t>(code) & 0xFF; }

}  // namespace mbsense
