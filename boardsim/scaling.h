// The parts' own scalings: what register code a physical input produces. One function per
// formula; every result is clamped to the 8-bit range the converter can express.
#pragma once

#include <cstdint>

namespace boardsim {

// 8-bit ADC of the Winbond and ITE chips: 16 mV per step, times the input's divider ratio.
uint8_t CodeFromMillivolts(double mv, double dividerRatio);
// Negative supplies. Winbond chips 0x10/0x11 measure the magnitude through a plain divider;
// 0x21/0x30 through a divider against their 3.6 V reference (the code falls as the magnitude
// rises); the ITE chip through an offset divider (falling too).
uint8_t CodeFromNegativeRefMillivolts(double magnitudeMv, double ratio);  // ratio 36/7 or 22/7
uint8_t CodeFromIteNegativeMillivolts(double magnitudeMv, double offsetMv, double mvPerStep);
// Temperature sensors that report whole degrees as a two's-complement byte.
uint8_t CodeFromCelsius(double celsius);
// Half-degree bit (bit 7) of the low temperature byte.
uint8_t HalfDegreeBits(double celsius);
// Winbond chips 0x10 and 0x11 report sensor temperatures on a scale of 0.75 degree per step
// offset by 10 steps: code = (3T + 40) / 4.
uint8_t CodeFromCelsiusScaled(double celsius);
// Fan tachometer: the part counts a 22.5 kHz clock (K = 1350000 per divided revolution) or,
// on the VIA southbridge, K = 1310720. A stopped or too slow fan saturates the count at 255.
uint8_t FanCountFromRpm(double rpm, unsigned divisor, double k);
// VIA southbridge voltages: mV = (25 code + 133) * K / 2628.
uint8_t SouthCodeFromMillivolts(double mv, double k);
// VIA southbridge thermistor input: the lowest code whose temperature reaches `celsius`.
uint8_t SouthCodeFromCelsius(double celsius);
int SouthCelsiusFromCode(uint8_t code);

}  // namespace boardsim
