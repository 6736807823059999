// The 58 exports of the sensor library as the sweep calls them: the arguments worth calling
// each with on a road, one call with its outputs, and the results the library documents.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sweep {

// What an output holds when the export did not write it.
inline constexpr int64_t kUntouched = 0x5A5A5A5A;

// A set of allowed results: ranges of values, "untouched" among them.
class Allowed {
 public:
  static Allowed Any();
  static Allowed Untouched() { return Exactly(kUntouched); }
  static Allowed Exactly(int64_t value) { return Range(value, value); }
  static Allowed Range(int64_t low, int64_t high);
  static Allowed OneOf(std::initializer_list<int64_t> values);
  Allowed operator|(const Allowed& other) const;
  bool Holds(int64_t value) const;
  std::string Describe() const;

 private:
  bool m_any = false;
  std::vector<std::pair<int64_t, int64_t>> m_ranges;
};

// What the checks need to know about the road the library attached to.
enum class Family : uint8_t { None, Winbond, Ite, South, Bios };
struct RoadFacts {
  Family family = Family::None;
  bool olderWinbond = false;  // chip ids 0x10 and 0x11
  int32_t cpuClass = 0;
  bool dualCpu = false;
  bool signature = false;     // the BIOS signature block was found
  bool vin1ForCpu2 = false;   // boards "HN4PR113" and "HN38527?": CPU 2's core is input 1
  bool southbridge = false;   // a VIA southbridge answers the facade's probe
  uint32_t southBase = 0;
  uint16_t smbusBase = 0;
  bool oneValuePerSetter = false;  // a road whose every chip access is slow (Road::slowBus)
};

struct Args {
  int32_t a = 0, b = 0, c = 0;
};

struct Result {
  std::array<int64_t, 2> out{kUntouched, kUntouched};
  int64_t returned = 0;
};

struct Expected {
  std::array<Allowed, 2> out{Allowed::Untouched(), Allowed::Untouched()};
  Allowed returned = Allowed::Any();
};

struct ExportEntry {
  const char* name;
  int argCount;
  std::vector<Args> (*args)(const RoadFacts& facts);
  Result (*call)(const Args& args);
  Expected (*expect)(const RoadFacts& facts, const Args& args);
};

std::span<const ExportEntry> Exports();

std::string DescribeCall(const ExportEntry& entry, const Args& args);

}  // namespace sweep
