// Low tests and display texts of the monitor program's figures.
#include "figures.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <string_view>

namespace monitor {

namespace {

constexpr uint64_t kBytesPerMegabyte = 1048576;

// A stored limit is used as stored; a negative one acts as the huge unsigned number it was
// always compared as, so every drive or memory counts as low rather than none.
uint64_t LimitFactor(int32_t limit) { return static_cast<uint32_t>(limit); }

// Products of a 64-bit size and a 32-bit factor that would pass 2^64 saturate instead of
// wrapping, so an absurd stored limit never makes a full drive look empty.
uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return UINT64_MAX;
  return product;
}

std::string Printed(const char* format, auto... values) {
  char text[64];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

}  // namespace

bool DriveLowByMegabytes(uint64_t totalBytes, uint64_t freeBytes, int32_t hdLimit) {
  const uint64_t totalMb = totalBytes / kBytesPerMegabyte;
  const uint64_t freeMb = freeBytes / kBytesPerMegabyte;
  return freeMb < SaturatingProduct(totalMb / 100, LimitFactor(hdLimit));
}

bool DriveLowByKilobytes(uint64_t totalKb, uint64_t freeKb, int32_t hdLimit) {
  return freeKb < SaturatingProduct(LimitFactor(hdLimit), totalKb) / 100;
}

bool MemoryLow(uint64_t totalBytes, uint64_t availableBytes, int32_t memLimit) {
  return availableBytes < SaturatingProduct(totalBytes / 100, LimitFactor(memLimit));
}

std::string MegabytesTextFromKilobytes(uint64_t kilobytes) {
  return Printed("%0.1f", static_cast<double>(kilobytes) / 1024.0);
}

std::string MemoryLineText(const char* label, uint64_t bytes) {
  return std::string(label) + Printed("  %" PRIu64 " KB", bytes / 1024);
}

std::string VoltsTextFromMillivolts(int64_t millivolts) {
  // Written from the integer: what "%+0.3f" prints of millivolts * 0.001 for any magnitude a
  // reading can have, without the cost of formatting a double. A refresh writes many.
  constexpr int64_t kExactBelow = 1'000'000'000'000;
  if (millivolts <= -kExactBelow || millivolts >= kExactBelow)
    return Printed("%+0.3f Volt", static_cast<double>(millivolts) * 0.001);
  const uint64_t magnitude = millivolts < 0 ? static_cast<uint64_t>(-millivolts)
                                            : static_cast<uint64_t>(millivolts);
  char text[32];
  char* end = text;
  *end++ = millivolts < 0 ? '-' : '+';
  end = std::to_chars(end, text + sizeof text, magnitude / 1000).ptr;
  const auto fraction = static_cast<unsigned>(magnitude % 1000);
  *end++ = '.';
  *end++ = static_cast<char>('0' + fraction / 100);
  *end++ = static_cast<char>('0' + fraction / 10 % 10);
  *end++ = static_cast<char>('0' + fraction % 10);
  constexpr std::string_view kUnit = " Volt";
  end = std::copy(kUnit.begin(), kUnit.end(), end);
  return std::string(text, end);
}

std::string DegreesTextFromReading(int32_t reading) {
  return Printed("%d degree C", static_cast<int>(static_cast<uint32_t>(reading) & 0xFFu));
}

std::string RpmTextFromReading(int32_t rpm) { return Printed("%4d RPM", static_cast<int>(rpm)); }

}  // namespace monitor
