// The alarm rule of a feature and the history a display keeps of it: lowest and highest since
// start, an hour of samples at a bounded resolution.
#include "sensor_history.h"

#include <gtest/gtest.h>

namespace {

using kernel::FeatureType;
using Clock = kernel::SensorHistory::Clock;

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
  bool alarm;
};

TEST(InAlarm, FlagsAndLimitsTheChipKeeps) {
  const AlarmCase kCases[] = {
      {"quiet", MakeFeature("temp1", FeatureType::Temperature, {{"input", 40}, {"max", 80}}),
       false},
      {"an alarm flag", MakeFeature("in0", FeatureType::Voltage, {{"input", 1}, {"alarm", 1}}),
       true},
      {"a crit flag",
       MakeFeature("temp1", FeatureType::Temperature, {{"input", 40}, {"crit_alarm", 1}}), true},
      {"a fault", MakeFeature("temp3", FeatureType::Temperature, {{"input", 0}, {"fault", 1}}),
       true},
      {"over max without a flag",
       MakeFeature("temp1", FeatureType::Temperature, {{"input", 81}, {"max", 80}}), true},
      {"over crit", MakeFeature("temp1", FeatureType::Temperature, {{"input", 101}, {"crit", 100}}),
       true},
      {"under min", MakeFeature("in3", FeatureType::Voltage, {{"input", 2.7}, {"min", 2.9}}), true},
      {"a stopped fan under its min",
       MakeFeature("fan1", FeatureType::Fan, {{"input", 0}, {"min", 600}}), true},
      {"a fan without a low limit",
       MakeFeature("fan2", FeatureType::Fan, {{"input", 0}, {"min", 0}}), false},
      {"a power cap", MakeFeature("power1", FeatureType::Power, {{"average", 210}, {"cap", 203}}),
       true},
      {"an opened case", MakeFeature("intrusion0", FeatureType::Intrusion, {{"alarm", 1}}), true},
      {"beep switched on", MakeFeature("beep_enable", FeatureType::BeepEnable, {{"", 1}}), false},
      {"nothing readable", MakeFeature("temp9", FeatureType::Temperature, {}), false},
  };
  for (const AlarmCase& c : kCases) EXPECT_EQ(kernel::InAlarm(c.feature), c.alarm) << c.what;
}

kernel::Chip ChipWith(double temp, double fan) {
  kernel::Chip c;
  c.name = "it8728-isa-0290";
  c.features = {MakeFeature("temp1", FeatureType::Temperature, {{"input", temp}}),
                MakeFeature("fan1", FeatureType::Fan, {{"input", fan}}),
                MakeFeature("energy1", FeatureType::Energy, {{"input", temp * 1000}})};
  return c;
}

TEST(SensorHistory, LowestHighestAndAnHourOfSamples) {
  kernel::SensorHistory history(std::chrono::hours(1), 720);  // one sample per 5 s
  const Clock::time_point t0{};
  const double temps[] = {40, 38, 45, 41};
  for (int i = 0; i < 4; ++i) history.Add({ChipWith(temps[i], 1500)}, t0 + std::chrono::seconds(i));
  const auto* t = history.Find("it8728-isa-0290", "temp1");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->lowest, 38);
  EXPECT_EQ(t->highest, 45);
  // Four passes within 5 s make one sample, whatever the refresh rate.
  ASSERT_EQ(t->Count(), 1u);
  EXPECT_EQ(t->At(0), 40);
  EXPECT_EQ(history.Find("it8728-isa-0290", "temp2"), nullptr);

  // Two hours of passes a second apart keep one hour, at the resolution asked for.
  for (int i = 4; i < 7200; ++i) history.Add({ChipWith(40, 1500)}, t0 + std::chrono::seconds(i));
  t = history.Find("it8728-isa-0290", "temp1");
  EXPECT_LE(t->Count(), 721u);
  EXPECT_GE(t->Count(), 719u);
  EXPECT_LE(std::chrono::seconds(7199) - (t->TimeAt(0) - t0), std::chrono::hours(1));
  EXPECT_EQ(t->lowest, 38);  // the range is since start, not within the window
}

}  // namespace
