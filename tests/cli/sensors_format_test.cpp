// The `sensors` layouts and the metric writer on hand-built chips, where no sysfs is needed: what
// mbsensors does on purpose differently from `sensors`, the metric names, the board's chip in the
// `sensors` text, and the watch's range column.
#include "sensors_format.h"

#include <gtest/gtest.h>

#include "cli_process.h"
#include "board_chip.h"
#include "sensor_history.h"

namespace {

kernel::Subfeature Sub(const std::string& feature, const std::string& role, double v,
                       bool inUnit = true) {
  kernel::Subfeature s;
  s.name = role.empty() ? feature : feature + "_" + role;
  s.role = role;
  s.readable = true;
  s.inUnit = inUnit;
  s.value = v;
  return s;
}

kernel::Chip SampleChip() {
  kernel::Chip c;
  c.name = "it8728-isa-0290";
  c.prefix = "it8728";
  c.adapter = "ISA adapter";
  c.stableId = "platform_it87_656";
  kernel::Feature temp{"temp1", "CPU \"die\"", kernel::FeatureType::Temperature, {}};
  temp.subfeatures = {Sub("temp1", "input", 40), Sub("temp1", "max", 100),
                      Sub("temp1", "offset", 5), Sub("temp1", "alarm", 0, false),
                      Sub("temp1", "type", 4, false)};
  kernel::Feature in{"in0", "in0", kernel::FeatureType::Voltage, {}};
  in.subfeatures = {Sub("in0", "input", 1.2), Sub("in0", "min", 1.0)};
  kernel::Feature fan{"fan1", "fan1", kernel::FeatureType::Fan, {}};
  fan.subfeatures = {Sub("fan1", "input", 1500), Sub("fan1", "div", 2, false)};
  c.features = {temp, in, fan};
  return c;
}

// `sensors -u -f` and `-j -f` convert every value, volts and RPM included; mbsensors converts
// temperatures only (and an offset by the scale alone, since it is a difference).
TEST(SensorsFormat, FahrenheitConvertsTemperaturesOnly) {
  const mbsensors::SensorsFormat f{true, false};
  std::string raw = mbsensors::FormatSensorsRaw({SampleChip()}, f, nullptr);
  for (const char* line :
       {"  temp1_input: 104.000\n", "  temp1_max: 212.000\n", "  temp1_offset: 9.000\n",
        "  temp1_type: 4.000\n", "  in0_input: 1.200\n", "  fan1_input: 1500.000\n"})
    EXPECT_NE(raw.find(line), std::string::npos) << line << raw;
  std::string text = mbsensors::FormatSensorsText({SampleChip()}, f, nullptr);
  EXPECT_NE(text.find("+104.0\u00B0F  (high = +212.0\u00B0F)"), std::string::npos) << text;
}

TEST(SensorsFormat, JsonStaysValidWhereSensorsWouldBreakIt) {
  kernel::Chip noFeatures = SampleChip();
  noFeatures.name = "ignored-isa-0000";
  noFeatures.features.clear();  // every feature ignored by sensors.conf
  kernel::Chip chip = SampleChip();
  chip.features[1].subfeatures[0].value.reset();  // a read that failed
  chip.features[1].subfeatures[0].error = "Kernel interface error";
  std::string warnings;
  const std::string json = mbsensors::FormatSensorsJson({chip, noFeatures}, {}, &warnings);
  EXPECT_EQ(JsonQuery(json,
                      "(d['it8728-isa-0290']['CPU \"die\"']['temp1_input'], "
                      "d['ignored-isa-0000'], 'in0_input' in d['it8728-isa-0290']['in0'])"),
            "(40.0, {'Adapter': 'ISA adapter'}, False)");
  EXPECT_EQ(warnings, "ERROR: Can't get value of subfeature in0_input: Kernel interface error\n");
}

TEST(SensorsFormat, AnUnreadableInputShowsNotAvailable) {
  kernel::Chip chip = SampleChip();
  chip.features[0].subfeatures[0].value.reset();
  chip.features[0].subfeatures[0].unreadable = true;
  std::string warnings;
  std::string text = mbsensors::FormatSensorsText({chip}, {false, true}, &warnings);
  EXPECT_EQ(
      text.substr(0, text.find('\n', text.find('\n') + 1)),
      "it8728-isa-0290\nCPU \"die\":        N/A  (high = +100.0\u00B0C)  sensor = thermistor");
  EXPECT_EQ(warnings, "");  // a refused read is not an error worth a line
}

struct MetricCase {
  const char* feature;
  kernel::FeatureType type;
  const char* role;
  bool inUnit;
  double value;
  const char* sample;  // the line expected
};

TEST(HwmonMetrics, NamesFollowNodeExportersHwmonCollector) {
  using T = kernel::FeatureType;
  static const MetricCase kCases[] = {
      {"temp1", T::Temperature, "input", true, 45,
       "mbsensors_temp_celsius{chip=\"c\",sensor=\"temp1\"} 45"},
      {"temp1", T::Temperature, "crit_hyst", true, 95,
       "mbsensors_temp_crit_hyst_celsius{chip=\"c\",sensor=\"temp1\"} 95"},
      {"temp1", T::Temperature, "crit_alarm", false, 1,
       "mbsensors_temp_crit_alarm{chip=\"c\",sensor=\"temp1\"} 1"},
      {"temp1", T::Temperature, "type", false, 3,
       "mbsensors_temp_type{chip=\"c\",sensor=\"temp1\"} 3"},
      {"temp1", T::Temperature, "beep", false, 1,
       "mbsensors_temp_beep_enabled{chip=\"c\",sensor=\"temp1\"} 1"},
      {"in0", T::Voltage, "min", true, 1.5,
       "mbsensors_in_min_volts{chip=\"c\",sensor=\"in0\"} 1.5"},
      {"fan1", T::Fan, "input", true, 1200, "mbsensors_fan_rpm{chip=\"c\",sensor=\"fan1\"} 1200"},
      {"fan1", T::Fan, "div", false, 8, "mbsensors_fan_div{chip=\"c\",sensor=\"fan1\"} 8"},
      {"fan1", T::Fan, "fault", false, 0, "mbsensors_fan_fault{chip=\"c\",sensor=\"fan1\"} 0"},
      {"power1", T::Power, "average", true, 9,
       "mbsensors_power_average_watt{chip=\"c\",sensor=\"power1\"} 9"},
      {"power1", T::Power, "average_interval", false, 1,
       "mbsensors_power_average_interval_seconds{chip=\"c\",sensor=\"power1\"} 1"},
      {"energy1", T::Energy, "input", true, 12.5,
       "mbsensors_energy_joule_total{chip=\"c\",sensor=\"energy1\"} 12.5"},
      {"curr1", T::Current, "input", true, 2.4,
       "mbsensors_curr_amps{chip=\"c\",sensor=\"curr1\"} 2.4"},
      {"humidity1", T::Humidity, "input", true, 45,
       "mbsensors_humidity{chip=\"c\",sensor=\"humidity1\"} 0.45"},
      {"cpu0_vid", T::Vid, "", true, 1.1,
       "mbsensors_cpu_vid_volts{chip=\"c\",sensor=\"cpu0\"} 1.1"},
      {"intrusion0", T::Intrusion, "alarm", false, 1,
       "mbsensors_intrusion_alarm{chip=\"c\",sensor=\"intrusion0\"} 1"},
  };
  for (const MetricCase& c : kCases) {
    SCOPED_TRACE(c.sample);
    kernel::Chip chip;
    chip.stableId = "c";
    chip.prefix = "p";
    kernel::Feature f{c.feature, c.feature, c.type, {Sub(c.feature, c.role, c.value, c.inUnit)}};
    chip.features = {f};
    mbsensors::MetricSet set;
    mbsensors::AddHwmonMetrics({chip}, "mbsensors_", &set);
    const std::string text = set.Text();
    EXPECT_NE(text.find(std::string("\n") + c.sample + "\n"), std::string::npos) << text;
  }
}

TEST(HwmonMetrics, FamiliesStayTogetherAndLabelsAreEscaped) {
  mbsensors::MetricSet set;
  set.Add("a_total", "A.", "counter", mbsensors::MetricSet::Label("x", "1"), 1);
  set.Add("b", "B.", "gauge", mbsensors::MetricSet::Label("label", "say \"hi\"\\\n"), 2);
  set.Add("a_total", "A.", "counter", mbsensors::MetricSet::Label("x", "2"), 3);
  EXPECT_EQ(set.Text(),
            "# HELP a_total A.\n# TYPE a_total counter\na_total{x=\"1\"} 1\na_total{x=\"2\"} 3\n"
            "# HELP b B.\n# TYPE b gauge\nb{label=\"say \\\"hi\\\"\\\\\\n\"} 2\n");
}

TEST(SensorsFormat, TheBoardsChipInTheSensorsText) {
  readings::Snapshot snap;
  readings::Reading temp;
  temp.kind = readings::Kind::Temperature;
  temp.label = "CPU A Temp.";
  temp.index = 2;
  temp.value = 41;
  temp.high = 80;
  temp.low = 75;
  temp.statusRaw = 1;
  snap.readings = {temp};
  const std::string text = mbsensors::FormatSensorsText({kernel::BoardChip(snap)}, {}, nullptr);
  EXPECT_NE(
      text.find("CPU A Temp.:  +41.0\u00B0C  (high = +80.0\u00B0C, hyst = +75.0\u00B0C)  ALARM"),
      std::string::npos)
      << text;
}

kernel::Chip ChipWith(double temp, double rpm) {
  kernel::Chip c;
  c.name = "nct6775-isa-0290";
  c.adapter = "ISA adapter";
  kernel::Feature t{"temp1", "SYSTIN", kernel::FeatureType::Temperature, {Sub("temp1", "input", temp)}};
  kernel::Feature f{"fan1", "fan1", kernel::FeatureType::Fan, {Sub("fan1", "input", rpm)}};
  kernel::Feature e{"energy1", "energy1", kernel::FeatureType::Energy, {Sub("energy1", "input", 5)}};
  c.features = {t, f, e};
  return c;
}

TEST(SensorsFormat, TheWatchShowsTheRangeSeen) {
  using Clock = kernel::SensorHistory::Clock;
  kernel::SensorHistory history;
  history.Add({ChipWith(40, 1500)}, Clock::time_point{});
  history.Add({ChipWith(46.5, 1380)}, Clock::time_point{} + std::chrono::seconds(1));
  const std::string text = mbsensors::FormatSensorsText({ChipWith(46.5, 1380)}, {}, nullptr, &history);
  EXPECT_NE(text.find("+46.5\u00B0C  [seen +40.0\u00B0C .. +46.5\u00B0C]\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("1380 RPM  [seen 1380 RPM .. 1500 RPM]\n"), std::string::npos) << text;
  // A counter has no range worth a column.
  EXPECT_EQ(text.find("J  [seen"), std::string::npos) << text;
  const std::string f =
      mbsensors::FormatSensorsText({ChipWith(46.5, 1380)}, {true, false}, nullptr, &history);
  EXPECT_NE(f.find("[seen +104.0\u00B0F .. +115.7\u00B0F]"), std::string::npos) << f;
}

}  // namespace
