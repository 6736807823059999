// The machine model's rules on plain values: the alarm rule and the limit roles, the change
// call against a library made of answers, and the history's bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "board_chip.h"
#include "fake_library.h"
#include "hardware_change.h"
#include "limit_roles.h"
#include "machine_model.h"
#include "reading_history.h"

namespace {

using kernel::FeatureType;
using readings::AlarmCause;
using readings::LimitRole;

kernel::Feature MakeFeature(const std::string& name, FeatureType type,
                            std::initializer_list<std::pair<const char*, double>> values) {
  kernel::Feature f{name, name, type, {}};
  for (const auto& [role, v] : values) {
    kernel::Subfeature s;
    s.role = role;
    s.name = s.role.empty() ? name : name + "_" + s.role;
    s.readable = true;
    s.value = v;
    f.subfeatures.push_back(s);
  }
  return f;
}

struct AlarmCase {
  const char* what;
  kernel::Feature feature;
  bool active;
  AlarmCause cause;
  std::optional<LimitRole> limit;
  std::optional<double> limitValue;
};

TEST(AlarmRule, TheDriversFlagsDecideElseTheLimitsElseNothing) {
  const AlarmCase kCases[] = {
      // Flags present: they alone decide, whatever the value says.
      {"a crit flag names its limit",
       MakeFeature("temp6", FeatureType::Temperature,
                   {{"input", 105}, {"max", 80}, {"crit", 100}, {"crit_alarm", 1}}),
       true, AlarmCause::Flag, LimitRole::Crit, 100},
      {"a clear flag over max (the driver's hysteresis)",
       MakeFeature("temp1", FeatureType::Temperature, {{"input", 81}, {"max", 80}, {"alarm", 0}}),
       false, AlarmCause::None, std::nullopt, std::nullopt},
      {"a plain alarm flag is told its limit by the value",
       MakeFeature("in1", FeatureType::Voltage,
                   {{"input", 0.9}, {"min", 1.0}, {"max", 1.2}, {"alarm", 1}}),
       true, AlarmCause::Flag, LimitRole::Min, 1.0},
      {"a fault",
       MakeFeature("temp3", FeatureType::Temperature, {{"input", -128}, {"min", 0}, {"fault", 1}}),
       true, AlarmCause::Flag, std::nullopt, std::nullopt},
      {"an opened case", MakeFeature("intrusion0", FeatureType::Intrusion, {{"alarm", 1}}), true,
       AlarmCause::Flag, std::nullopt, std::nullopt},
      // No flags: the limits.
      {"over crit and max: the critical one",
       MakeFeature("temp1", FeatureType::Temperature, {{"input", 105}, {"max", 80}, {"crit", 100}}),
       true, AlarmCause::Limit, LimitRole::Crit, 100},
      {"over max only",
       MakeFeature("temp1", FeatureType::Temperature, {{"input", 85}, {"max", 80}, {"crit", 100}}),
       true, AlarmCause::Limit, LimitRole::Max, 80},
      {"under lcrit and min",
       MakeFeature("in3", FeatureType::Voltage, {{"input", 2.5}, {"lcrit", 2.7}, {"min", 2.9}}),
       true, AlarmCause::Limit, LimitRole::LowCrit, 2.7},
      {"a stopped fan under its min",
       MakeFeature("fan1", FeatureType::Fan, {{"input", 0}, {"min", 600}}), true,
       AlarmCause::Limit, LimitRole::Min, 600},
      {"a fan's min of 0 is no limit",
       MakeFeature("fan1", FeatureType::Fan, {{"input", 0}, {"min", 0}}), false, AlarmCause::None,
       std::nullopt, std::nullopt},
      {"a hysteresis is no limit",
       MakeFeature("temp1", FeatureType::Temperature, {{"input", 70}, {"max_hyst", 65}}), false,
       AlarmCause::None, std::nullopt, std::nullopt},
      {"a power meter's average over its cap",
       MakeFeature("power1", FeatureType::Power, {{"average", 210}, {"cap", 203}}), true,
       AlarmCause::Limit, LimitRole::Cap, 203},
      // Neither: never.
      {"no flag, no limit", MakeFeature("temp2", FeatureType::Temperature, {{"input", 150}}),
       false, AlarmCause::None, std::nullopt, std::nullopt},
      {"a beep switch", MakeFeature("beep_enable", FeatureType::BeepEnable, {{"", 1}}), false,
       AlarmCause::None, std::nullopt, std::nullopt},
      {"unreadable", MakeFeature("temp9", FeatureType::Temperature, {{"max", 80}}), false,
       AlarmCause::None, std::nullopt, std::nullopt},
  };
  for (const AlarmCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const readings::AlarmState s = readings::DecideAlarm(c.feature);
    EXPECT_EQ(s.active, c.active);
    EXPECT_EQ(s.cause, c.cause);
    EXPECT_EQ(s.limit, c.limit);
    EXPECT_EQ(s.limitValue, c.limitValue);
  }
}

TEST(LimitRoles, OneTableNamesEveryRoleOnceWithItsBound) {
  for (const readings::LimitRoleFacts& f : readings::LimitRoles()) {
    EXPECT_EQ(readings::FindLimitRole(f.name), f.role) << f.name;
    EXPECT_EQ(&readings::FactsOf(f.role), &f) << f.name;
    // A hysteresis belongs to a limit that bounds; a limit belongs to itself.
    const readings::LimitRoleFacts& of = readings::FactsOf(f.of);
    EXPECT_NE(of.bound, readings::Bound::Hysteresis) << f.name;
    EXPECT_EQ(f.bound == readings::Bound::Hysteresis, f.of != f.role) << f.name;
  }
  EXPECT_EQ(readings::FactsOf(LimitRole::LowCrit).bound, readings::Bound::Lower);
  EXPECT_EQ(readings::FactsOf(LimitRole::Emergency).bound, readings::Bound::Upper);
  EXPECT_FALSE(readings::FindLimitRole("input"));
  EXPECT_FALSE(readings::FindLimitRole("crit_alarm"));
}

// The board's chip in the model: the library's alarm status is its flag.
TEST(AlarmRule, BoardReadingsTakeTheLibrarysStatus) {
  readings::Snapshot snap;
  readings::Reading fan;
  fan.kind = readings::Kind::Fan;
  fan.index = 1;
  fan.label = "CPU A Fan";
  fan.value = 4000;
  fan.low = 4500;  // under its limit, yet the chip says no alarm: the chip decides
  fan.statusRaw = 0;
  readings::Reading temp;
  temp.kind = readings::Kind::Temperature;
  temp.index = 2;
  temp.label = "CPU A Temp.";
  temp.value = 60;
  temp.high = 80;
  temp.statusRaw = 1;
  snap.readings = {fan, temp};
  const std::vector<readings::SampleReading> r = readings::ReadingsOf(kernel::BoardChip(snap), 0);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FALSE(r[0].alarm.active);
  EXPECT_TRUE(r[0].alarm.hasFlags);
  EXPECT_TRUE(r[1].alarm.active);
  EXPECT_EQ(r[1].alarm.cause, AlarmCause::Flag);
  EXPECT_EQ(r[1].key, (readings::ReadingKey{kernel::kBoardChipName, "temp2"}));
  EXPECT_EQ(r[1].Limit(LimitRole::Max), 80);
}

// The board's chip and the kernel's in one Sample: the board's first, unless a kernel driver
// serves the board's chip itself (the same ISA base), which then stands for it.
TEST(MakeSample, TheBoardsChipIsShownOnce) {
  readings::Snapshot snap;
  snap.hardware.chipKind = 0x130;
  snap.hardware.road = MBS_ROAD_ISA;
  snap.hardware.roadPort = 0x295;
  readings::Reading temp;
  temp.kind = readings::Kind::Temperature;
  temp.index = 2;
  temp.value = 45;
  snap.readings = {temp};
  auto chip = [](const char* prefix, const char* bus, int address) {
    kernel::Chip c;
    c.prefix = prefix;
    c.name = std::string(prefix) + "-" + bus;
    c.bus = bus;
    c.address = address;
    c.features = {MakeFeature("temp1", FeatureType::Temperature, {{"input", 40}})};
    return c;
  };
  struct Case {
    const char* what;
    std::vector<kernel::Chip> kernelChips;
    std::vector<std::string> chips;
    readings::Missing board, kernel;
  };
  const Case kCases[] = {
      {"beside a processor's sensor", {chip("coretemp", "isa", 0)},
       {kernel::kBoardChipName, "coretemp-isa"}, readings::Missing::None, readings::Missing::None},
      {"served by its kernel driver too",
       {chip("coretemp", "isa", 0), chip("w83627hf", "isa", 0x290)},
       {"coretemp-isa", "w83627hf-isa"}, readings::Missing::ServedByKernel,
       readings::Missing::None},
      {"another bus at the same number", {chip("lm75", "i2c", 0x290)},
       {kernel::kBoardChipName, "lm75-i2c"}, readings::Missing::None, readings::Missing::None},
      {"alone", {}, {kernel::kBoardChipName}, readings::Missing::None,
       readings::Missing::NoKernelChips},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const readings::Sample s = readings::MakeSample(snap, c.kernelChips, {});
    std::vector<std::string> names;
    for (const readings::ChipSample& cs : s.chips) names.push_back(cs.chip.name);
    EXPECT_EQ(names, c.chips);
    EXPECT_EQ(s.boardState.missing, c.board);
    EXPECT_EQ(s.kernelState.missing, c.kernel);
    EXPECT_EQ(s.board.has_value(), c.board == readings::Missing::None);
    // Each reading knows where its feature is.
    for (const readings::ChipSample& cs : s.chips)
      for (const readings::SampleReading& r : cs.readings) {
        EXPECT_EQ(s.chips[r.chip].chip.name, r.key.chip);
        EXPECT_EQ(s.chips[r.chip].chip.features[r.feature].name, r.key.feature);
        EXPECT_EQ(s.Find(r.key), &r);
      }
  }
}

// ---- The change call ------------------------------------------------------------------------

std::string gRefusal;
int32_t Refusal(char* text, int32_t size) {
  if (text != nullptr && size > 0) {
    const size_t n = std::min(gRefusal.size(), static_cast<size_t>(size - 1));
    gRefusal.copy(text, n);
    text[n] = '\0';
  }
  return static_cast<int32_t>(gRefusal.size());
}

struct ChangeCase {
  const char* what;
  readings::Change change;
  fakelib::Answers board;
  const char* refusal;
  bool taken;
  std::optional<int32_t> held;
  const char* calls;
};

fakelib::Answers Board(void (*edit)(fakelib::Answers&)) {
  fakelib::Answers a;
  edit(a);
  return a;
}

TEST(ChangeCall, TakenRefusedOrNotKeptWithWhatTheChipHolds) {
  using What = readings::Change::What;
  const ChangeCase kCases[] = {
      {"a threshold taken", {What::TemperatureLimit, 2, 70},
       Board([](fakelib::Answers& a) { a.tempLimits[2] = {70, 65}; }), "", true, 70,
       "SetTempLimit2 TempLimit2"},
      {"a threshold not kept", {What::TemperatureLimit, 2, 70},
       Board([](fakelib::Answers& a) { a.tempLimits[2] = {75, 70}; }), "", false, 75,
       "SetTempLimit2 TempLimit2"},
      {"a road that keeps no such limit", {What::TemperatureLimit, 3, 70},
       Board([](fakelib::Answers&) {}), "", false, std::nullopt, "SetTempLimit3 TempLimit3"},
      {"a fan limit held to its divisor's step", {What::FanLowLimit, 1, 3200},
       Board([](fakelib::Answers& a) { a.fanLow[1] = 3214; }), "", true, 3214,
       "SetFanLimit1 FanLimit1"},
      {"a fan limit not kept", {What::FanLowLimit, 1, 3200},
       Board([](fakelib::Answers& a) { a.fanLow[1] = 4500; }), "", false, 4500,
       "SetFanLimit1 FanLimit1"},
      {"a beep switch", {What::Beep, 9, 1}, Board([](fakelib::Answers& a) { a.beep[9] = 1; }), "",
       true, 1, "SetBeep9 Beep9"},
      {"a beep switch that stayed off", {What::Beep, 9, 1},
       Board([](fakelib::Answers& a) { a.beep[9] = 0; }), "", false, 0, "SetBeep9 Beep9"},
      {"refused: nothing read back", {What::TemperatureLimit, 2, 70},
       Board([](fakelib::Answers& a) { a.tempLimits[2] = {70, 65}; }),
       "mbsensed refused W_Set_TempLimitValue", false, std::nullopt, "SetTempLimit2"},
      // The latch's status shares a clear-on-read register: it is not read back.
      {"the latch cleared", {What::ClearIntrusion, 0, 0}, Board([](fakelib::Answers&) {}), "",
       true, std::nullopt, "CaseOClear"},
      {"the latch refused", {What::ClearIntrusion, 0, 0}, Board([](fakelib::Answers&) {}),
       "mbsensed refused W_CaseO_Clear", false, std::nullopt, "CaseOClear"},
  };
  readings::Exports lib = fakelib::Bind<readings::Exports>();
  lib.MBS_Get_LastRefusal = &Refusal;
  for (const ChangeCase& c : kCases) {
    SCOPED_TRACE(c.what);
    fakelib::gAnswers = c.board;
    fakelib::gCalls.clear();
    gRefusal = c.refusal;
    const readings::ChangeResult r = readings::ApplyChange(lib, c.change);
    EXPECT_EQ(r.refusal, c.refusal);
    EXPECT_EQ(r.taken, c.taken);
    EXPECT_EQ(r.held, c.held);
    EXPECT_EQ(fakelib::gCalls, c.calls);
  }
  gRefusal.clear();
  fakelib::gAnswers = {};
  fakelib::gAnswers.tempLimits[2] = {70, 65};
  EXPECT_EQ(readings::ApplyChange(lib, {What::TemperatureLimit, 2, 70}).heldHysteresis, 65);
  // A caller that reads everything back itself.
  fakelib::gCalls.clear();
  const readings::ChangeResult unread =
      readings::ApplyChange(lib, {What::Beep, 9, 1}, readings::ReadBack::No);
  EXPECT_TRUE(unread.taken);
  EXPECT_FALSE(unread.held);
  EXPECT_EQ(fakelib::gCalls, "SetBeep9");
}

TEST(ChangeCall, AMachineWithoutTheBoardTakesNothing) {
  fakelib::gAnswers = {};
  fakelib::gAnswers.chipKind = MBS_CHIP_NONE;
  readings::MachineOptions options;
  options.kernel = false;
  options.library = fakelib::Bind<readings::Exports>();
  readings::Machine machine(options);
  fakelib::gCalls.clear();
  const readings::ChangeResult r = machine.Apply({readings::Change::What::Beep, 9, 1});
  EXPECT_FALSE(r.taken);
  EXPECT_FALSE(r.held);
  EXPECT_EQ(fakelib::gCalls, "");
  fakelib::gAnswers = {};
}

// ---- History ---------------------------------------------------------------------------------

TEST(History, GapsAreKeptAndTheWholeRunStaysBounded) {
  using Clock = readings::History::Clock;
  using std::chrono::seconds;
  readings::History history(std::chrono::minutes(5), 300);  // one value a second
  const Clock::time_point t0{};
  history.Add("chip", "temp1", std::nullopt, t0);  // a track begins with a value
  EXPECT_EQ(history.Find("chip", "temp1"), nullptr);
  history.Add("chip", "temp1", 40.0, t0);
  history.Add("chip", "temp1", 41.0, t0 + std::chrono::milliseconds(500));  // the same second
  history.Add("chip", "temp1", std::nullopt, t0 + seconds(1));              // unreadable
  history.Add("chip", "temp1", 38.0, t0 + seconds(2));
  history.Add("chip", "temp1", 39.0, t0 + seconds(5));  // two seconds without a pass
  const readings::History::Track* t = history.Find("chip", "temp1");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->Count(), 6u);
  const std::vector<float> values = t->Values();
  EXPECT_EQ(values[0], 40);
  EXPECT_TRUE(std::isnan(values[1]));  // a gap in the graph, not a zero
  EXPECT_EQ(values[2], 38);
  EXPECT_TRUE(std::isnan(values[3]) && std::isnan(values[4]));
  EXPECT_EQ(values[5], 39);
  EXPECT_EQ(t->TimeAt(5), t0 + seconds(5));
  EXPECT_EQ(t->lowest, 38);
  EXPECT_EQ(t->highest, 41);

  // Three days a second apart: the window holds five minutes, the whole run a bounded line that
  // still starts at the beginning.
  for (int s = 6; s < 3 * 86400; ++s)
    history.Add("chip", "temp1", 40.0 + (s % 60), t0 + seconds(s));
  t = history.Find("chip", "temp1");
  EXPECT_EQ(t->Count(), 300u);
  EXPECT_EQ(t->TimeAt(299), t0 + seconds(3 * 86400 - 1));
  EXPECT_EQ(t->TimeAt(0), t0 + seconds(3 * 86400 - 300));
  EXPECT_EQ(t->At(299), 40 + (3 * 86400 - 1) % 60);
  EXPECT_LE(t->WholeRun().size(), readings::History::kWholeRunPoints);
  EXPECT_GE(t->WholeRun().size(), readings::History::kWholeRunPoints / 2);
  EXPECT_EQ(t->WholeRunTime(0), t0);
  EXPECT_GE(t->WholeRunTime(t->WholeRun().size()), t0 + seconds(3 * 86400 - 1) - t->WholeRunSpan());
  EXPECT_EQ(t->highest, 99);
  for (float v : t->WholeRun()) {
    EXPECT_GE(v, 38);
    EXPECT_LE(v, 99);
  }

  // A pass after more than a window of silence leaves gaps behind it, and the value.
  history.Add("chip", "temp1", 50.0, t0 + seconds(4 * 86400));
  EXPECT_EQ(t->Count(), 300u);
  EXPECT_EQ(t->At(299), 50);
  EXPECT_TRUE(std::isnan(t->At(0)));
}

}  // namespace
