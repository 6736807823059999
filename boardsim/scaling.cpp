// Physical value to register code for each part.
#include "scaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace boardsim {
namespace {

uint8_t Clamp8(double code) {
  return static_cast<uint8_t>(std::clamp(std::lround(code), 0L, 255L));
}

}  // namespace

uint8_t CodeFromMillivolts(double mv, double dividerRatio) {
  return Clamp8(mv / (16.0 * dividerRatio));
}

uint8_t CodeFromNegativeRefMillivolts(double magnitudeMv, double ratio) {
  return Clamp8((3600.0 - (magnitudeMv + 3600.0) / ratio) / 16.0);
}

uint8_t CodeFromIteNegativeMillivolts(double magnitudeMv, double offsetMv, double mvPerStep) {
  return Clamp8((offsetMv - magnitudeMv) / mvPerStep);
}

uint8_t CodeFromCelsius(double celsius) {
  const long whole = std::clamp(static_cast<long>(std::floor(celsius)), -128L, 127L);
  return static_cast<uint8_t>(static_cast<int8_t>(whole));
}

uint8_t HalfDegreeBits(double celsius) {
  return celsius - std::floor(celsius) >= 0.5 ? 0x80 : 0x00;
}

uint8_t CodeFromCelsiusScaled(double celsius) { return Clamp8((3.0 * celsius + 40.0) / 4.0); }

uint8_t FanCountFromRpm(double rpm, unsigned divisor, double k) {
  if (rpm <= 0) return 255;
  const double count = k / (rpm * divisor);
  if (count >= 255) return 255;
  return static_cast<uint8_t>(std::max(1L, std::lround(count)));
}

uint8_t SouthCodeFromMillivolts(double mv, double k) {
  return Clamp8((mv * 2628.0 / k - 133.0) / 25.0);
}

int SouthCelsiusFromCode(uint8_t code) {
  const int r = std::max<int>(code, 75);
  return std::max(0, static_cast<int>(std::floor((11.0 * (r - 84) - 1) / 20.0)));
}

uint8_t SouthCodeFromCelsius(double celsius) {
  // The first code reaching each whole degree, found once: every temperature read of the model
  // comes here, and a search per read made it the model's costliest register.
  static const std::array<uint8_t, 256> kFirstCodeFor = [] {
    std::array<uint8_t, 256> codes{};
    int r = 75;
    for (size_t degrees = 0; degrees < codes.size(); ++degrees) {
      while (r < 255 && SouthCelsiusFromCode(static_cast<uint8_t>(r)) < static_cast<int>(degrees)) {
        ++r;
      }
      codes[degrees] = static_cast<uint8_t>(r);
    }
    return codes;
  }();
  const int wanted = static_cast<int>(std::lround(celsius));
  if (wanted <= 0) return 75;  // the table's first code already reads 0
  return wanted < static_cast<int>(kFirstCodeFor.size()) ? kFirstCodeFor[wanted] : 255;
}

}  // namespace boardsim
