// The formatters on hand-built chips, where no sysfs is needed: what mbsensors does on purpose
// differently from `sensors`, the metric names, and the board chip seen as one more chip.
#include "sensors_format.h"

#include <gtest/gtest.h>

#include "../../cli/cli_process.h"
#include "board_chip.h"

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
  const kernel::SensorsFormat f{true, false};
  std::string raw = kernel::FormatSensorsRaw({SampleChip()}, f, nullptr);
  for (const char* line :
       {"  temp1_input: 104.000\n", "  temp1_max: 212.000\n", "  temp1_offset: 9.000\n",
        "  temp1_type: 4.000\n", "  in0_input: 1.200\n", "  fan1_input: 1500.000\n"})
    EXPECT_NE(raw.find(line), std::string::npos) << line << raw;
  std::string text = kernel::FormatSensorsText({SampleChip()}, f, nullptr);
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
  const std::string json = kernel::FormatSensorsJson({chip, noFeatures}, {}, &warnings);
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
  std::string text = kernel::FormatSensorsText({chip}, {false, true}, &warnings);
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
    kernel::MetricSet set;
    kernel::AddHwmonMetrics({chip}, "mbsensors_", &set);
    const std::string text = set.Text();
    EXPECT_NE(text.find(std::string("\n") + c.sample + "\n"), std::string::npos) << text;
  }
}

TEST(HwmonMetrics, FamiliesStayTogetherAndLabelsAreEscaped) {
  kernel::MetricSet set;
  set.Add("a_total", "A.", "counter", kernel::MetricSet::Label("x", "1"), 1);
  set.Add("b", "B.", "gauge", kernel::MetricSet::Label("label", "say \"hi\"\\\n"), 2);
  set.Add("a_total", "A.", "counter", kernel::MetricSet::Label("x", "2"), 3);
  EXPECT_EQ(set.Text(),
            "# HELP a_total A.\n# TYPE a_total counter\na_total{x=\"1\"} 1\na_total{x=\"2\"} 3\n"
            "# HELP b B.\n# TYPE b gauge\nb{label=\"say \\\"hi\\\"\\\\\\n\"} 2\n");
}

// The board's chip becomes features named as a kernel driver would name them.
TEST(BoardChip, ReadingsBecomeFeaturesNamedLikeAKernelDriversOnes) {
  readings::Snapshot snap;
  snap.hardware.access = "pyxdrv driver, ISA ports 0x295/0x296";
  readings::Reading temp;
  temp.kind = readings::Kind::Temperature;
  temp.label = "CPU A Temp.";
  temp.index = 2;
  temp.value = 41;
  temp.high = 80;
  temp.low = 75;
  temp.statusRaw = 1;
  temp.beepRaw = 0;
  readings::Reading vbat;
  vbat.kind = readings::Kind::Voltage;
  vbat.label = "Battery";
  vbat.index = 7;
  vbat.value = 3.12;
  snap.readings = {temp, vbat};
  kernel::Chip chip = kernel::BoardChip(snap);
  EXPECT_EQ(chip.name, "mbsense-virtual-0");
  EXPECT_EQ(chip.adapter, snap.hardware.access);
  ASSERT_EQ(chip.features.size(), 2u);
  const kernel::Feature& t = chip.features[0];
  EXPECT_EQ(t.name, "temp2");
  EXPECT_EQ(t.label, "CPU A Temp.");
  EXPECT_EQ(t.Value("max_hyst"), 75);
  EXPECT_EQ(t.Value("alarm"), 1);
  EXPECT_EQ(t.Value("beep"), 0);
  EXPECT_EQ(chip.features[1].name, "in7");
  EXPECT_FALSE(chip.features[1].Find("min"));   // the hardware keeps no limit for it
  EXPECT_FALSE(chip.features[1].Find("beep"));  // nor a beep switch
  const std::string text = kernel::FormatSensorsText({chip}, {}, nullptr);
  EXPECT_NE(
      text.find("CPU A Temp.:  +41.0\u00B0C  (high = +80.0\u00B0C, hyst = +75.0\u00B0C)  ALARM"),
      std::string::npos)
      << text;
}

}  // namespace

namespace {

// The board's chip stands beside the kernel's, unless a kernel driver serves the same chip.
TEST(BoardChip, ShownOnceWhenAKernelDriverServesItToo) {
  struct Case {
    int32_t road, port;
    const char* bus;
    int address;
    bool boardShown;
  };
  static const Case kCases[] = {
      {MBS_ROAD_ISA, 0x295, "isa", 0x290, false},      // w83627hf-isa-0290 is the board's chip
      {MBS_ROAD_ISA, 0x295, "isa", 0x228, true},       // another Super-I/O
      {MBS_ROAD_ISA, 0x295, "pci", 0x290, true},       // not on the ISA bus at all
      {MBS_ROAD_SOUTH, 0x6000, "isa", 0x6000, false},  // via686a-isa-6000
      {MBS_ROAD_SMBUS, 0x290, "isa", 0x290, true},     // behind the SMBus host: no ISA match
      {MBS_ROAD_BIOS, 0x290, "isa", 0x290, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.road);
    readings::Snapshot snap;
    snap.hardware.road = c.road;
    snap.hardware.roadPort = c.port;
    kernel::Chip k;
    k.name = "k";
    k.bus = c.bus;
    k.address = c.address;
    bool shown = !c.boardShown;
    std::vector<kernel::Chip> all = kernel::AllChips(&snap, {k}, &shown);
    EXPECT_EQ(shown, c.boardShown);
    ASSERT_EQ(all.size(), c.boardShown ? 2u : 1u);
    EXPECT_EQ(all[0].name, c.boardShown ? "mbsense-virtual-0" : "k");
  }
  bool shown = true;
  EXPECT_TRUE(kernel::AllChips(nullptr, {}, &shown).empty());
  EXPECT_FALSE(shown);
}

}  // namespace
