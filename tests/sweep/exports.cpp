// Every export of the sensor library with the arguments the sweep calls it with (every index of
// its documented range and a few outside it) and the results docs/library.md promises for each
// road: ranges of millivolts, degrees and RPM, flags, -1 for an index the road lacks, and
// untouched outputs where the road writes nothing.
#include "exports.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "mbsense.h"

namespace sweep {
namespace {

constexpr int32_t kUntouched32 = static_cast<int32_t>(kUntouched);
constexpr uint16_t kUntouched16 = static_cast<uint16_t>(kUntouched);
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// ---- Arguments -------------------------------------------------------------------------------

// Indexes outside most documented ranges, and the edges of some of them.
constexpr int32_t kOutside[] = {-1, 0, 8, 13, 17, 80, 81, 1000};

std::vector<int32_t> IndexesWithOutside(std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
  std::vector<int32_t> indexes(std::begin(kOutside), std::end(kOutside));
  for (const auto& [first, last] : ranges) {
    for (int32_t i = first; i <= last; ++i) indexes.push_back(i);
  }
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return indexes;
}

std::vector<Args> OneArg(const std::vector<int32_t>& values) {
  std::vector<Args> args;
  for (int32_t v : values) args.push_back({v});
  return args;
}

// Every index with each value, or with the first value only where the road asks for that.
std::vector<Args> Pairs(const RoadFacts& facts, const std::vector<int32_t>& first,
                        std::initializer_list<int32_t> second) {
  std::vector<Args> args;
  for (int32_t a : first) {
    for (int32_t b : second) {
      args.push_back({a, b});
      if (facts.oneValuePerSetter) break;
    }
  }
  return args;
}

std::vector<Args> NoArgs(const RoadFacts&) { return {Args{}}; }
std::vector<Args> VoltageIndexes(const RoadFacts&) { return OneArg(IndexesWithOutside({{0, 12}})); }
std::vector<Args> CpuNumbers(const RoadFacts&) { return OneArg(IndexesWithOutside({{1, 2}})); }
std::vector<Args> TempChannels(const RoadFacts&) { return OneArg(IndexesWithOutside({{1, 3}})); }
std::vector<Args> FanNumbers(const RoadFacts&) { return OneArg(IndexesWithOutside({{1, 5}})); }
std::vector<Args> AlarmIndexes(const RoadFacts&) {
  return OneArg(IndexesWithOutside({{1, 16}, {80, 81}}));
}
std::vector<Args> BeepIndexes(const RoadFacts&) { return OneArg(IndexesWithOutside({{1, 17}})); }

// Setters: a value a caller would write, and the extremes of the 32-bit argument.
std::vector<Args> VoltageLimitWrites(const RoadFacts& facts) {
  std::vector<Args> args;
  for (int32_t index : IndexesWithOutside({{0, 7}})) {
    args.push_back({index, 3300, 3000});
    if (!facts.oneValuePerSetter) args.push_back({index, kMax, kMin});
  }
  return args;
}
std::vector<Args> TempLimitWrites(const RoadFacts& facts) {
  return Pairs(facts, IndexesWithOutside({{1, 3}}), {60, kMin, kMax});
}
std::vector<Args> FanLimitWrites(const RoadFacts& facts) {
  return Pairs(facts, IndexesWithOutside({{1, 5}}), {3000, 0, -1, kMax, kMin});
}
std::vector<Args> BeepWrites(const RoadFacts& facts) {
  return Pairs(facts, IndexesWithOutside({{1, 17}}), {1, 0, 2});
}
std::vector<Args> ConversionValues(const RoadFacts&) {
  return OneArg({0, 5, -15, 80, 1000, -1000, kMax, kMin});
}

// The chip's ports, the fixed input ports, PCI data, a port with bits above 16 set, and the
// road's own windows.
std::vector<Args> PortReads(const RoadFacts& facts) {
  std::vector<int32_t> ports = {0x295, 0x296, 0x4030, 0x4032, 0xCFC, 0x80, 0x14032, -1};
  if (facts.southBase != 0) ports.push_back(static_cast<int32_t>(facts.southBase + 0x20));
  if (facts.smbusBase != 0) ports.push_back(facts.smbusBase + 6);
  return OneArg(ports);
}
std::vector<Args> PortWrites(const RoadFacts&) {
  return {{0x80, 0x55}, {0x295, 0x4E}, {0x4030, 0x1FF}, {0xCF8, kMin}, {-1, -1},
          {0x10080, 0x12345678}};
}
// Function numbers with the BX item each takes, and numbers no BIOS function has.
std::vector<Args> SmiTests(const RoadFacts&) {
  return {{0xA0, 0, 0},      {0xA1, 0xA1, 0},      {0xA2, 0xA4, 0},   {0xA3, 0xA3, 0},
          {0xA3, 0xA0AB, 0}, {0xA3, 0xA1AB, 0},    {0x00, 0, 0},      {0x1A0, 0xFFFF, 0xFFFF},
          {-1, 0, 0}};
}

// ---- Calls -----------------------------------------------------------------------------------

template <auto F>
Result Out1(const Args&) {
  Result r;
  int32_t v = kUntouched32;
  F(&v);
  r.out[0] = v;
  return r;
}

template <auto F>
Result IndexOut1(const Args& a) {
  Result r;
  int32_t v = kUntouched32;
  F(a.a, &v);
  r.out[0] = v;
  return r;
}

template <auto F>
Result IndexOut2(const Args& a) {
  Result r;
  int32_t v = kUntouched32;
  int32_t w = kUntouched32;
  F(a.a, &v, &w);
  r.out = {v, w};
  return r;
}

template <auto F>
Result Set1(const Args& a) {
  F(a.a, a.b);
  return {};
}

template <auto F>
Result Set2(const Args& a) {
  F(a.a, a.b, a.c);
  return {};
}

template <auto F>
Result Returns(const Args& a) {
  Result r;
  r.returned = F(a.a);
  return r;
}

template <auto F>
Result ReturnsNoArg(const Args&) {
  Result r;
  r.returned = F();
  return r;
}

template <auto F>
Result InPlace(const Args& a) {
  Result r;
  int32_t v = a.a;
  F(&v);
  r.out[0] = v;
  return r;
}

// W_Get_Version writes 16 bits: out[1] is the word beside it, which must stay as it was.
Result Version(const Args&) {
  Result r;
  uint16_t words[2] = {kUntouched16, kUntouched16};
  W_Get_Version(&words[0]);
  r.out[0] = words[0];
  r.out[1] = words[1] == kUntouched16 ? kUntouched : words[1];
  return r;
}

Result SmiTest(const Args& a) {
  Result r;
  uint16_t bx = static_cast<uint16_t>(a.b);
  uint16_t cx = static_cast<uint16_t>(a.c);
  W_SMI_Test(a.a, &bx, &cx);
  r.out = {bx, cx};
  return r;
}

Result CaseClear(const Args&) {
  W_CaseO_Clear();
  return {};
}

// ---- Documented results ----------------------------------------------------------------------

Allowed Flag() { return Allowed::OneOf({0, 1}); }
bool ChipRoad(const RoadFacts& f) { return f.family == Family::Winbond || f.family == Family::Ite; }

// The requested core voltages of the VID table: 2.05 V to 1.30 V in 50 mV steps, 3.50 V to
// 2.10 V in 100 mV steps, and 0 for the code that means no processor.
Allowed VidVoltages() {
  Allowed allowed = Allowed::Exactly(0);
  for (int64_t mv = 1300; mv <= 2050; mv += 50) allowed = allowed | Allowed::Exactly(mv);
  for (int64_t mv = 2100; mv <= 3500; mv += 100) allowed = allowed | Allowed::Exactly(mv);
  return allowed;
}

// A BIOS voltage report: whole volts and hundredths, each an unsigned 16-bit word.
constexpr int64_t kBiosMaxMv = (65535LL * 100 + 65535) * 10;

Allowed Vin(const RoadFacts& f, int32_t index) {
  const auto input = static_cast<uint32_t>(index);
  switch (f.family) {
    case Family::None: return Allowed::Untouched();
    case Family::Winbond:
    case Family::Ite:
      switch (input) {
        case 0: case 1: case 2: return Allowed::Range(0, 4080);
        case 3: return Allowed::Range(0, 6854);
        case 4: return Allowed::Range(0, f.family == Family::Ite ? 16320 : 15504);
        case 5: case 6: return Allowed::Exactly(0);
        case 7: return f.olderWinbond ? Allowed::OneOf({0, 3000}) : Allowed::Range(0, 4080);
        default: return Allowed::Exactly(-1);
      }
    case Family::South: {
      // (25 r + 133) K / 2628 at r = 0 and r = 255.
      static constexpr std::pair<int64_t, int64_t> kRanges[] = {
          {63, 3095}, {63, 3095}, {84, 4127}, {131, 6438}, {318, 15601}};
      if (input > 4) return Allowed::Exactly(0);
      return Allowed::Range(kRanges[input].first, kRanges[input].second);
    }
    case Family::Bios:
      if (input == 11 || input > 12) return Allowed::Exactly(0);
      if (input == 12) return Allowed::OneOf({0, 1234, 5678});
      return Allowed::Range(0, kBiosMaxMv);
  }
  return Allowed::Any();
}

Allowed VidCore1(const RoadFacts& f) {
  switch (f.family) {
    case Family::Winbond:
    case Family::Ite: return VidVoltages();
    case Family::South: return Vin(f, 0);
    case Family::Bios: return Allowed::Exactly(1500);
    case Family::None: return Allowed::Untouched();
  }
  return Allowed::Any();
}

Allowed VidCore2(const RoadFacts& f) {
  return f.vin1ForCpu2 ? VidVoltages() | Vin(f, 1) : VidVoltages();
}

Allowed VidCore(const RoadFacts& f, int32_t cpu) {
  if (cpu == 1) return VidCore1(f);
  if (cpu == 2) return VidCore2(f);
  return Allowed::Exactly(-1);
}

// Both bounds of a voltage input's limit on the read conversion's range (r = 0 to 255).
Allowed VinLimit(const RoadFacts& f, uint32_t input) {
  const bool ite = f.family == Family::Ite;
  switch (input) {
    case 0: case 1: case 2: return Allowed::Range(0, 4080);
    case 3: return Allowed::Range(0, 6854);
    case 4: return Allowed::Range(0, ite ? 16320 : 15504);
    case 5:
      if (ite) return Allowed::Range(-4012, 16969);
      return f.olderWinbond ? Allowed::Range(0, 14280) : Allowed::Range(-6068, 14914);
    case 6:
      if (ite) return Allowed::Range(-4044, 8777);
      return f.olderWinbond ? Allowed::Range(0, 6188) : Allowed::Range(-5108, 7714);
  }
  return Allowed::Exactly(-1);
}

Expected VinLimits(const RoadFacts& f, const Args& a) {
  Expected e;
  if (!ChipRoad(f)) return e;  // both untouched
  const auto input = static_cast<uint32_t>(a.a);
  if (input == 7) {
    e.out = {Allowed::Exactly(3000), Allowed::Exactly(0)};
  } else {
    e.out = {VinLimit(f, input), VinLimit(f, input)};
  }
  return e;
}

bool ValidChannel(int32_t channel) { return channel >= 1 && channel <= 3; }

// Channel 3 shares sensor 3 with the processor when the processor's diode moved there.
bool ChannelHasLimits(const RoadFacts& f, int32_t channel) {
  if (channel != 3) return true;
  if (f.family == Family::Winbond) return f.dualCpu || f.cpuClass == 0;
  if (f.family == Family::Ite) return f.cpuClass != 1;
  return true;
}

// A sensor byte 0..255 plus the processor-class offsets (+20, -15) and the board offsets (+8,
// -10); chip ids 0x10 and 0x11 then convert from their own units.
Allowed WinbondDegrees(const RoadFacts& f) {
  return f.olderWinbond ? Allowed::Range(-46, 364) : Allowed::Range(-25, 283);
}

Allowed Temp(const RoadFacts& f, int32_t channel) {
  switch (f.family) {
    case Family::None: return Allowed::Untouched();
    case Family::Winbond: return ValidChannel(channel) ? WinbondDegrees(f) : Allowed::Exactly(-1);
    case Family::Ite:
      return ValidChannel(channel) ? Allowed::Range(-15, 255) : Allowed::Exactly(-1);
    case Family::South:
      return channel == 2 || channel == 3 ? Allowed::Range(0, 94) : Allowed::Exactly(-1);
    case Family::Bios:
      return ValidChannel(channel) ? Allowed::Range(0, 65535) | Allowed::Exactly(-1)
                                   : Allowed::Exactly(80);
  }
  return Allowed::Any();
}

Expected TempLimits(const RoadFacts& f, const Args& a) {
  Expected e;
  const int32_t channel = a.a;
  Allowed limit = Allowed::Exactly(-1);
  switch (f.family) {
    case Family::None: return e;
    case Family::Bios:
      e.out = {Allowed::Exactly(80), Allowed::Exactly(79)};
      return e;
    case Family::Winbond:
      if (ValidChannel(channel) && ChannelHasLimits(f, channel)) limit = WinbondDegrees(f);
      break;
    case Family::Ite:
      if (ValidChannel(channel) && ChannelHasLimits(f, channel)) limit = Allowed::Range(0, 255);
      break;
    case Family::South:
      if (channel == 2 || channel == 3) limit = Allowed::Range(0, 94);
      break;
  }
  e.out = {limit, limit};
  return e;
}

Allowed Fan(const RoadFacts& f, int32_t fan, bool limit) {
  const auto number = static_cast<uint32_t>(fan);
  switch (f.family) {
    case Family::None: return Allowed::Untouched();
    case Family::Winbond:
    case Family::Ite:
      return number >= 1 && number <= 3 ? Allowed::Range(0, 1350000) : Allowed::Exactly(-1);
    case Family::South:
      return number >= 1 && number <= 2 ? Allowed::Range(0, 1310720) : Allowed::Exactly(-1);
    case Family::Bios:
      if (limit) return Allowed::Exactly(2000);
      return number >= 1 && number <= 5 ? Allowed::Range(0, 65535) | Allowed::Exactly(-1)
                                         : Allowed::Exactly(-1);
  }
  return Allowed::Any();
}

// The per-channel checks: an alarm flag, and 0 without monitoring hardware.
Allowed ChannelStatus(const RoadFacts& f) {
  return f.family == Family::None ? Allowed::Exactly(0) : Flag();
}

Allowed Temp3Status(const RoadFacts& f) {
  return ChannelHasLimits(f, 3) ? ChannelStatus(f) : Allowed::Exactly(0);
}

// Voltage inputs 5 and 6 have no readings on the chip roads: no alarm comes from them.
Allowed VinStatus(const RoadFacts& f, int32_t input) {
  if (!ChipRoad(f)) return Allowed::Exactly(0);
  return input == 5 || input == 6 ? Allowed::Exactly(0) : Flag();
}

Allowed Status(const RoadFacts& f, int32_t index) {
  auto listed = [index](std::initializer_list<int32_t> indexes) {
    return std::find(indexes.begin(), indexes.end(), index) != indexes.end();
  };
  switch (f.family) {
    case Family::None: return Allowed::Exactly(0);
    case Family::Winbond:
    case Family::Ite:
      if (index < 1 || index > 16) return Allowed::Exactly(-1);
      if (index == 6 || index == 7) return Allowed::Exactly(0);
      if (index == 15) return Temp3Status(f);
      return Flag();
    case Family::South:
      if (index == 15) return Temp3Status(f);
      return listed({9, 10, 12, 13, 14, 16}) ? Flag() : Allowed::Exactly(0);
    case Family::Bios:
      return listed({9, 10, 11, 12, 13, 14, 15, 16, 80, 81}) ? Flag() : Allowed::Exactly(0);
  }
  return Allowed::Any();
}

Allowed Beep(const RoadFacts& f, int32_t index) {
  switch (f.family) {
    case Family::Winbond:
      if (index < 1 || index > 17) return Allowed::Exactly(-1);
      if (index == 14 && f.cpuClass == 1) return Allowed::Untouched();
      if (f.olderWinbond && index == 8) return Allowed::Exactly(1);
      if (f.olderWinbond && (index == 16 || index == 17)) return Allowed::Exactly(0);
      return Flag();
    case Family::Ite:
      if (index < 1 || index > 17) return Allowed::Exactly(-1);
      if (index == 15 || index == 17) return Allowed::Untouched();
      return Flag();
    default: return Allowed::Untouched();
  }
}

// The conversion exports' formulas, where the result fits the 32-bit output.
Allowed Converted(int64_t exact) {
  const bool fits = exact >= kMin && exact <= kMax;
  return fits ? Allowed::Exactly(exact) : Allowed::Any();
}

Expected One(Allowed first) {
  Expected e;
  e.out[0] = std::move(first);
  return e;
}

Expected NoOutput(const RoadFacts&, const Args&) { return {}; }

Expected Returning(Allowed returned) {
  Expected e;
  e.returned = std::move(returned);
  return e;
}

template <int Input>
Expected VinStatusOf(const RoadFacts& f, const Args&) { return One(VinStatus(f, Input)); }

Expected ChannelFlag(const RoadFacts& f, const Args&) { return One(ChannelStatus(f)); }

Expected AnyFlag(const RoadFacts&, const Args&) { return One(Flag()); }

constexpr ExportEntry kExports[] = {
    // Port pass-through.
    {"W_pyx_outp", 2, PortWrites, Set1<W_pyx_outp>, NoOutput},
    {"W_pyx_outpw", 2, PortWrites, Set1<W_pyx_outpw>, NoOutput},
    {"W_pyx_outpd", 2, PortWrites, Set1<W_pyx_outpd>, NoOutput},
    {"W_pyx_inp", 1, PortReads, Returns<W_pyx_inp>,
     [](const RoadFacts&, const Args&) { return Returning(Allowed::Range(0, 0xFF)); }},
    {"W_pyx_inpw", 1, PortReads, Returns<W_pyx_inpw>,
     [](const RoadFacts&, const Args&) { return Returning(Allowed::Range(0, 0xFFFF)); }},
    {"W_pyx_inpd", 1, PortReads, Returns<W_pyx_inpd>,
     [](const RoadFacts&, const Args&) { return Returning(Allowed::Any()); }},

    // Detection and identity.
    {"W_IsHWM", 0, NoArgs, Out1<W_IsHWM>,
     [](const RoadFacts&, const Args&) {
       return One(Allowed::OneOf({0, 0x110, 0x111, 0x121, 0x130, 0x290, 0x300, 0x400}));
     }},
    {"W_IsQXR", 0, NoArgs, Out1<W_IsQXR>,
     [](const RoadFacts& f, const Args&) {
       return One(Allowed::Exactly(f.signature ? 0x400 : 0));
     }},
    {"W_IsITE", 0, NoArgs, Out1<W_IsITE>,
     [](const RoadFacts&, const Args&) { return One(Allowed::OneOf({0, 0x290})); }},
    {"W_IsMBSENSE", 0, NoArgs, Out1<W_IsMBSENSE>,
     [](const RoadFacts&, const Args&) {
       return One(Allowed::OneOf({0, 0x110, 0x111, 0x121, 0x130}));
     }},
    {"W_IsDualCPU", 0, NoArgs, Out1<W_IsDualCPU>, AnyFlag},
    {"W_Get_Version", 0, NoArgs, Version,
     [](const RoadFacts&, const Args&) {
       Expected e;
       e.out = {Allowed::Exactly(0x0160), Allowed::Untouched()};
       return e;
     }},
    {"W_SMI_Test", 3, SmiTests, SmiTest,
     [](const RoadFacts& f, const Args&) {
       Expected e;
       e.out = f.signature ? std::array{Allowed::Range(0, 0xFFFF), Allowed::Range(0, 0xFFFF)}
                           : std::array{Allowed::Exactly(0x5678), Allowed::Exactly(0x1234)};
       return e;
     }},

    // Voltages.
    {"W_Get_VINValue", 1, VoltageIndexes, IndexOut1<W_Get_VINValue>,
     [](const RoadFacts& f, const Args& a) { return One(Vin(f, a.a)); }},
    {"W_Get_VIDVcore", 1, CpuNumbers, IndexOut1<W_Get_VIDVcore>,
     [](const RoadFacts& f, const Args& a) { return One(VidCore(f, a.a)); }},
    {"W_Get_VIDVcore1", 0, NoArgs, Out1<W_Get_VIDVcore1>,
     [](const RoadFacts& f, const Args&) { return One(VidCore1(f)); }},
    {"W_Get_VIDVcore2", 0, NoArgs, Out1<W_Get_VIDVcore2>,
     [](const RoadFacts& f, const Args&) { return One(VidCore2(f)); }},
    {"W_Get_VINLimitValue", 1, VoltageIndexes, IndexOut2<W_Get_VINLimitValue>, VinLimits},
    {"W_Set_VINLimitValue", 3, VoltageLimitWrites, Set2<W_Set_VINLimitValue>, NoOutput},

    // Temperatures.
    {"W_Get_TempValue", 1, TempChannels, IndexOut1<W_Get_TempValue>,
     [](const RoadFacts& f, const Args& a) { return One(Temp(f, a.a)); }},
    {"W_Get_TempLimitValue", 1, TempChannels, IndexOut2<W_Get_TempLimitValue>, TempLimits},
    {"W_Set_TempLimitValue", 2, TempLimitWrites, Set1<W_Set_TempLimitValue>, NoOutput},
    {"W_Temp_RtoT", 1, ConversionValues, InPlace<W_Temp_RtoT>,
     [](const RoadFacts&, const Args& a) { return One(Converted((4LL * a.a - 40) / 3)); }},
    {"W_Temp_TtoR", 1, ConversionValues, InPlace<W_Temp_TtoR>,
     [](const RoadFacts&, const Args& a) { return One(Converted((3LL * a.a + 40) / 4)); }},

    // Fans.
    {"W_Get_FanCount", 1, FanNumbers, IndexOut1<W_Get_FanCount>,
     [](const RoadFacts& f, const Args& a) { return One(Fan(f, a.a, false)); }},
    {"W_Get_FanLoLimit", 1, FanNumbers, IndexOut1<W_Get_FanLoLimit>,
     [](const RoadFacts& f, const Args& a) { return One(Fan(f, a.a, true)); }},
    {"W_Set_FanLoLimitValue", 2, FanLimitWrites, Set1<W_Set_FanLoLimitValue>, NoOutput},

    // Alarm status.
    {"W_Get_Status", 1, AlarmIndexes, IndexOut1<W_Get_Status>,
     [](const RoadFacts& f, const Args& a) { return One(Status(f, a.a)); }},
    {"W_Get_VIN0_Status", 0, NoArgs, Out1<W_Get_VIN0_Status>, VinStatusOf<0>},
    {"W_Get_VIN1_Status", 0, NoArgs, Out1<W_Get_VIN1_Status>, VinStatusOf<1>},
    {"W_Get_VIN2_Status", 0, NoArgs, Out1<W_Get_VIN2_Status>, VinStatusOf<2>},
    {"W_Get_VIN3_Status", 0, NoArgs, Out1<W_Get_VIN3_Status>, VinStatusOf<3>},
    {"W_Get_VIN4_Status", 0, NoArgs, Out1<W_Get_VIN4_Status>, VinStatusOf<4>},
    {"W_Get_VIN5_Status", 0, NoArgs, Out1<W_Get_VIN5_Status>, VinStatusOf<5>},
    {"W_Get_VIN6_Status", 0, NoArgs, Out1<W_Get_VIN6_Status>, VinStatusOf<6>},
    {"W_Get_VIN7_Status", 0, NoArgs, Out1<W_Get_VIN7_Status>, ChannelFlag},
    {"W_Get_Fan1_Status", 0, NoArgs, Out1<W_Get_Fan1_Status>, ChannelFlag},
    {"W_Get_Fan2_Status", 0, NoArgs, Out1<W_Get_Fan2_Status>, ChannelFlag},
    {"W_Get_Fan3_Status", 0, NoArgs, Out1<W_Get_Fan3_Status>, ChannelFlag},
    {"W_Get_Temp1_Status", 0, NoArgs, Out1<W_Get_Temp1_Status>, ChannelFlag},
    {"W_Get_Temp2_Status", 0, NoArgs, Out1<W_Get_Temp2_Status>, ChannelFlag},
    {"W_Get_Temp23_Status", 0, NoArgs, Out1<W_Get_Temp23_Status>, ChannelFlag},
    {"W_Get_Temp3_Status", 0, NoArgs, Out1<W_Get_Temp3_Status>,
     [](const RoadFacts& f, const Args&) { return One(Temp3Status(f)); }},

    // Beep switches.
    {"W_Get_Beep_Status", 1, BeepIndexes, IndexOut1<W_Get_Beep_Status>,
     [](const RoadFacts& f, const Args& a) { return One(Beep(f, a.a)); }},
    {"W_Set_Beep_Status", 2, BeepWrites, Set1<W_Set_Beep_Status>, NoOutput},

    // Chassis intrusion and battery input.
    {"W_Get_Battery_Status", 0, NoArgs, Out1<W_Get_Battery_Status>, AnyFlag},
    {"W_Get_CaseO_Status", 0, NoArgs, Out1<W_Get_CaseO_Status>, AnyFlag},
    {"W_CaseO_Clear", 0, NoArgs, CaseClear, NoOutput},

    // The facade.
    {"QV_IsCalvMainBoard", 0, NoArgs, ReturnsNoArg<QV_IsCalvMainBoard>,
     [](const RoadFacts&, const Args&) { return Returning(Allowed::OneOf({0, -1})); }},
    {"QV_IsMSIMainBoard", 0, NoArgs, ReturnsNoArg<QV_IsMSIMainBoard>,
     [](const RoadFacts&, const Args&) { return Returning(Allowed::Exactly(-1)); }},
    {"QV_IsQDIMainBoard", 0, NoArgs, ReturnsNoArg<QV_IsQDIMainBoard>,
     [](const RoadFacts&, const Args&) { return Returning(Allowed::Exactly(-1)); }},
    {"QV_Get_CPUFanCount", 0, NoArgs, Out1<QV_Get_CPUFanCount>,
     [](const RoadFacts& f, const Args&) { return One(Fan(f, 1, false)); }},
    {"QV_Get_SystemFanValue", 0, NoArgs, Out1<QV_Get_SystemFanValue>,
     [](const RoadFacts& f, const Args&) {
       return One(Fan(f, f.signature ? 5 : f.southbridge ? 2 : 3, false));
     }},
    {"QV_Get_CPUTempValue", 0, NoArgs, Out1<QV_Get_CPUTempValue>,
     [](const RoadFacts& f, const Args&) { return One(Temp(f, 2)); }},
    {"QV_Get_VoltageP12Value", 0, NoArgs, Out1<QV_Get_VoltageP12Value>,
     [](const RoadFacts& f, const Args&) { return One(Vin(f, 4)); }},
    {"QV_Get_VoltageP5Value", 0, NoArgs, Out1<QV_Get_VoltageP5Value>,
     [](const RoadFacts& f, const Args&) { return One(Vin(f, 3)); }},
    {"QV_Get_VoltageP33Value", 0, NoArgs, Out1<QV_Get_VoltageP33Value>,
     [](const RoadFacts& f, const Args&) {
       return One(f.signature ? Vin(f, 8) | Vin(f, 2) : Vin(f, 2));
     }},
    {"QV_Get_VoltageCPUValue", 0, NoArgs, Out1<QV_Get_VoltageCPUValue>,
     [](const RoadFacts& f, const Args&) { return One(Vin(f, 0)); }},
};

}  // namespace

Allowed Allowed::Any() {
  Allowed allowed;
  allowed.m_any = true;
  return allowed;
}

Allowed Allowed::Range(int64_t low, int64_t high) {
  Allowed allowed;
  allowed.m_ranges.emplace_back(low, high);
  return allowed;
}

Allowed Allowed::OneOf(std::initializer_list<int64_t> values) {
  Allowed allowed;
  for (int64_t v : values) allowed.m_ranges.emplace_back(v, v);
  return allowed;
}

Allowed Allowed::operator|(const Allowed& other) const {
  Allowed allowed = *this;
  allowed.m_any = m_any || other.m_any;
  allowed.m_ranges.insert(allowed.m_ranges.end(), other.m_ranges.begin(), other.m_ranges.end());
  return allowed;
}

bool Allowed::Holds(int64_t value) const {
  if (m_any) return true;
  return std::any_of(m_ranges.begin(), m_ranges.end(),
                     [value](const auto& r) { return value >= r.first && value <= r.second; });
}

std::string Allowed::Describe() const {
  if (m_any) return "anything";
  std::string text;
  for (const auto& [low, high] : m_ranges) {
    if (!text.empty()) text += ", ";
    if (low == kUntouched && high == kUntouched) {
      text += "untouched";
    } else if (low == high) {
      text += std::to_string(low);
    } else {
      text += std::to_string(low) + ".." + std::to_string(high);
    }
  }
  return text.size() > 120 ? text.substr(0, 117) + "..." : text;
}

std::span<const ExportEntry> Exports() { return kExports; }

std::string DescribeCall(const ExportEntry& entry, const Args& args) {
  const int32_t values[] = {args.a, args.b, args.c};
  std::string text = std::string(entry.name) + "(";
  for (int i = 0; i < entry.argCount; ++i) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(values[i]));
    const bool small = values[i] >= -1 && values[i] <= 255;
    text += (i ? ", " : "") + (small ? std::to_string(values[i]) : std::string(hex));
  }
  return text + ")";
}

}  // namespace sweep
