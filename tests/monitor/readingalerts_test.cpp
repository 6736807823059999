// The alerts of the kernel chips' readings: their texts, once per excursion, muted readings, the
// tray's state; and the window as the program builds it on a fixture sysfs tree with one reading
// past its critical limit and no board chip.
#include "readingalerts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alerts.h"
#include "drivepage.h"
#include "memorypage.h"
#include "monitor_fixture.h"
#include "monitorapp.h"
#include "monitorsheet.h"
#include "linked_exports.h"
#include "machinefeed.h"
#include "sensorpreferences.h"
#include "resources/resource_ids.h"
#include "sensorspage.h"
#include "sensorworker.h"
#include "sysfs_fixture.h"
#include "testing.h"
#include "traystatus.h"

namespace {

using monitor::AlarmSource;
using Figures = std::vector<std::string>;

kernel::Subfeature Sub(const std::string& feature, const std::string& role, double value) {
  kernel::Subfeature s;
  s.name = feature + "_" + role;
  s.role = role;
  s.readable = true;
  s.inUnit = role.find("alarm") == std::string::npos && role != "fault";
  s.value = value;
  return s;
}

kernel::Feature Feature(const std::string& name, const std::string& label, kernel::FeatureType type,
                        std::map<std::string, double> subs) {
  kernel::Feature f{name, label, type, {}};
  for (const auto& [role, value] : subs) f.subfeatures.push_back(Sub(name, role, value));
  return f;
}

kernel::Chip ChipOf(const std::string& name, std::vector<kernel::Feature> features) {
  kernel::Chip chip;
  chip.name = name;
  chip.features = std::move(features);
  return chip;
}

// The one reading of a chip of one feature, decided by the model's rules.
readings::SampleReading ReadingOf(kernel::Feature feature) {
  return readings::ReadingsOf(ChipOf("nct6798-isa-0290", {std::move(feature)}), 0).front();
}

TEST(ReadingAlertText, SaysWhichReadingOfWhichChipItsValueAndTheLimitThenTheAdvice) {
  using kernel::FeatureType;
  const struct {
    const char* name;
    kernel::Feature feature;
    std::string statement;
    std::string adviceStart;
  } cases[] = {
      {"TemperaturePastCritical",
       Feature("temp6", "Core 4", FeatureType::Temperature,
               {{"input", 105}, {"max", 80}, {"crit", 100}, {"crit_alarm", 1}}),
       "The <Core 4 of nct6798-isa-0290> has exceeded manufacturer's specifications: 105.0 \u00B0C, "
       "above its critical limit of 100.0 \u00B0C.",
       "Turn the computer off and let it cool down."},
      {"FanUnderItsMinimumWithoutFlags",
       Feature("fan2", "CPU_FAN", FeatureType::Fan, {{"input", 0}, {"min", 500}}),
       "A <CPU_FAN of nct6798-isa-0290> that is used to cool your computer is not turning as it "
       "should: 0 RPM, below its minimum limit of 500 RPM.",
       "Save your current work and then turn the computer off and back on."},
      {"VoltageFlaggedWithoutALimit",
       Feature("in1", "Vcore", FeatureType::Voltage, {{"input", 1.9}, {"alarm", 1}}),
       "The <Vcore Voltage of nct6798-isa-0290> supplied by your computer's power supply is not "
       "within manufacturer's specifications: 1.900 V, which its chip flags as an alarm.",
       "Determine if the outlet"},
      {"AFault",
       Feature("temp3", "AUXTIN0", FeatureType::Temperature, {{"input", -55}, {"fault", 1}}),
       "The <AUXTIN0 of nct6798-isa-0290> has exceeded manufacturer's specifications: the sensor "
       "reports a fault, so its readings cannot be trusted.",
       "Turn the computer off"},
      // A label of the user's configuration is plain text, whatever it holds.
      {"ALabelWithPlaceholders",
       Feature("temp2", "100%c %v", FeatureType::Temperature,
               {{"input", 91}, {"max", 90}}),
       "The <100%c %v of nct6798-isa-0290> has exceeded manufacturer's specifications: 91.0 "
       "\u00B0C, above its maximum limit of 90.0 \u00B0C.",
       "Turn the computer off"},
      {"PowerAboveItsCap",
       Feature("power1", "PPT", FeatureType::Power, {{"input", 142.5}, {"cap", 120}}),
       "The <PPT power of nct6798-isa-0290> is not within manufacturer's specifications: 142.50 W, "
       "above its cap limit of 120.00 W.",
       "Save your current work and check"},
  };
  for (const auto& c : cases) {
    const readings::SampleReading reading = ReadingOf(c.feature);
    ASSERT_TRUE(reading.alarm.active) << c.name;
    const std::string text = monitor::ReadingAlertText(reading);
    EXPECT_EQ(text.substr(0, text.find("\n\n")), c.statement) << c.name;
    EXPECT_EQ(text.substr(text.find("\n\n") + 2).rfind(c.adviceStart, 0), 0u) << c.name << text;
  }
}

// Notes what the tray would hear.
class RecordingListener : public monitor::AlarmListener {
 public:
  void InAlarm(AlarmSource source, Figures figures) override { reports[source] = figures; }
  void AlertShown(const std::string& text) override { heard.push_back(text); }
  std::map<AlarmSource, Figures> reports;
  Figures heard;
};

TEST(ReadingAlerts, OnceAnExcursionMutedNeverAndTheBoardsChipLeftToTheHardwarePage) {
  monitor::MonitorState state;
  RecordingListener listener;
  state.listener = &listener;
  Figures boxes;
  monitor::ReadingAlerts alerts(state, [&](const std::string& text) { boxes.push_back(text); });
  std::set<readings::ReadingKey> muted;
  alerts.SetMuted([&](const readings::ReadingKey& key) { return muted.count(key) != 0; });

  auto pass = [&](double cpu, double gpu, double boardTemp) {
    const kernel::FeatureType t = kernel::FeatureType::Temperature;
    const std::vector<kernel::Chip> chips = {
        ChipOf("coretemp-isa-0000", {Feature("temp1", "Package id 0", t, {{"input", cpu}, {"crit", 100}})}),
        ChipOf("amdgpu-pci-0300", {Feature("temp1", "edge", t, {{"input", gpu}, {"crit", 95}})}),
    };
    std::vector<readings::ChipSample> samples;
    for (size_t i = 0; i < chips.size(); ++i)
      samples.push_back({chips[i], readings::SourceKind::Kernel, readings::ReadingsOf(chips[i], i)});
    const kernel::Chip board =
        ChipOf("mbsense-virtual-0", {Feature("temp2", "CPU A Temp.", t, {{"input", boardTemp}, {"max", 80}})});
    samples.push_back({board, readings::SourceKind::Board, readings::ReadingsOf(board, 2)});
    boxes.clear();
    alerts.Check(samples);
  };

  pass(105, 50, 90);
  ASSERT_EQ(boxes.size(), 1u) << "the board's chip in alarm is the hardware page's to warn of";
  EXPECT_EQ(boxes[0].rfind("The <Package id 0 of coretemp-isa-0000> has exceeded", 0), 0u);
  EXPECT_EQ(listener.heard, boxes);
  EXPECT_EQ(listener.reports[AlarmSource::Readings],
            Figures{"coretemp-isa-0000 Package id 0: 105.0 \u00B0C"});

  pass(106, 50, 90);  // still in alarm: remembered
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(listener.reports[AlarmSource::Readings].size(), 1u);

  pass(70, 50, 90);  // cleared
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(listener.reports[AlarmSource::Readings], Figures{});
  pass(104, 50, 90);  // back: a second alert
  EXPECT_EQ(boxes.size(), 1u);

  // A muted reading never warns nor counts, whether it enters alarm while muted or was in alarm
  // when unmuted.
  muted.insert({"amdgpu-pci-0300", "temp1"});
  pass(104, 99, 90);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(listener.reports[AlarmSource::Readings].size(), 1u);
  muted.clear();
  pass(104, 99, 90);
  EXPECT_TRUE(boxes.empty()) << "it was in alarm already";
  EXPECT_EQ(listener.reports[AlarmSource::Readings].size(), 2u);
}

// The window as the program builds it, on a machine whose only chip is the kernel's coretemp
// with one core past its critical limit.
class KernelAlarmWindowTest : public MonitorTest {
 protected:
  void SetUp() override {
    const std::string why = fixture::EnterPrivateSysfs();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(fixture::ClearTree(), "");
    ASSERT_EQ(fixture::AddTree(std::string(MBS_TEST_DATA_DIR) +
                               "/../readings/hwmon/trees/coretemp.tree"),
              "");
    MonitorTest::SetUp();
    AttachBoard("none.toml");
  }
  void TearDown() override {
    if (m_sheet && m_sheet->HasWindow()) ui::testing::SysCommand(*m_sheet, ui::kScClose);
    m_state.listener = nullptr;
    m_alerts.reset();
    m_pages.reset();
    m_tray.reset();
    m_sheet.reset();
    m_feed.reset();
    m_preferences.reset();
    MonitorTest::TearDown();
  }
  struct Pages {
    Pages(monitor::MonitorState& state, monitor::MachineFeed& feed,
          monitor::SensorPreferences& preferences)
        : drive(state), memory(state), sensors(state, feed, &preferences) {}
    monitor::DrivePage drive;
    monitor::MemoryPage memory;
    monitor::SensorsPage sensors;
  };
  void Open() {
    readings::MachineOptions options;
    options.library = readings::LinkedExports();
    options.sensorsConfig = std::string(MBS_TEST_DATA_DIR) + "/../readings/hwmon/empty.conf";
    m_feed = std::make_unique<monitor::MachineFeed>(
        monitor::MachineFeed::OpenMachine(std::move(options)));
    m_preferences = std::make_unique<monitor::SensorPreferences>(m_tempDir + "/sensors.ini");
    m_sheet = std::make_unique<monitor::MonitorSheet>(m_state, monitor::kSheetCaption);
    m_tray = monitor::MakeTray(*m_sheet);
    m_state.listener = m_tray.get();
    m_pages = std::make_unique<Pages>(m_state, *m_feed, *m_preferences);
    m_sheet->AddPage(m_pages->drive);
    m_sheet->AddPage(m_pages->memory);
    m_sheet->AddPage(m_pages->sensors);
    m_alerts = monitor::WatchReadingAlarms(m_state, *m_sheet, *m_feed, *m_preferences);
    m_sheet->SetWatchListener([this] { m_feed->Tick(); });
    ASSERT_TRUE(m_sheet->Create());
  }
  // One watch pass of the sheet and the reads it hands to the worker.
  void Tick() {
    ASSERT_TRUE(ui::testing::FireTimer(*m_sheet, monitor::kWatchTimerId));
    monitor::SensorWorker::Instance().Settle();
    monitor::SensorWorker::Instance().Settle();
  }
  size_t CoreAlerts() const {
    size_t count = 0;
    for (const std::string& text : m_recorder.texts())
      if (text.find("<Core 4 of coretemp-isa-0000>") != std::string::npos) ++count;
    return count;
  }
  static void Write(const std::string& attribute, const std::string& value) {
    const std::string path = "/sys/devices/platform/coretemp.0/hwmon/hwmon3/" + attribute;
    ASSERT_TRUE(fixture::UnderMounts(path));
    std::ofstream(path) << value << "\n";
  }

  std::unique_ptr<monitor::MachineFeed> m_feed;
  std::unique_ptr<monitor::SensorPreferences> m_preferences;
  std::unique_ptr<monitor::MonitorSheet> m_sheet;
  std::unique_ptr<monitor::TrayStatus> m_tray;
  std::unique_ptr<Pages> m_pages;
  std::unique_ptr<monitor::ReadingAlerts> m_alerts;
};

TEST_F(KernelAlarmWindowTest, OneAlertForTheReadingPastItsCriticalLimitUntilItClearsAndReturns) {
  Open();
  for (int i = 0; i < 3; ++i) Tick();
  ASSERT_EQ(m_recorder.alerts().size(), 1u) << testing::PrintToString(m_recorder.texts());
  EXPECT_EQ(CoreAlerts(), 1u);
  const ui::MessageBoxRequest& box = m_recorder.alerts()[0];
  EXPECT_EQ(box.caption, monitor::kAlertCaption);
  EXPECT_EQ(box.icon, ui::MessageIcon::Exclamation);
  EXPECT_EQ(box.text.substr(0, box.text.find("\n\n")),
            "The <Core 4 of coretemp-isa-0000> has exceeded manufacturer's specifications: "
            "101.0 \u00B0C, above its critical limit of 100.0 \u00B0C.");
  EXPECT_EQ(m_tray->Icon().IconId(), monitor::kIconAlarm);
  EXPECT_NE(m_tray->Icon().ToolTip().find("coretemp-isa-0000 Core 4: 101.0 \u00B0C"),
            std::string::npos)
      << m_tray->Icon().ToolTip();

  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(m_recorder.alerts().size(), 1u) << "still in alarm: no second alert";

  Write("temp6_input", "60000");
  Write("temp6_crit_alarm", "0");
  Tick();
  EXPECT_EQ(m_recorder.alerts().size(), 1u);
  EXPECT_EQ(m_tray->Icon().IconId(), monitor::kIconNormal);

  Write("temp6_input", "102000");
  Write("temp6_crit_alarm", "1");
  Tick();
  EXPECT_EQ(CoreAlerts(), 2u);
  EXPECT_EQ(m_tray->Icon().IconId(), monitor::kIconAlarm);

  // Muted on the Sensors page, the reading neither warns nor keeps the tray in alarm.
  ASSERT_TRUE(m_preferences->SetMuted({"coretemp-isa-0000", "temp6"}, true));
  Tick();
  EXPECT_EQ(m_tray->Icon().IconId(), monitor::kIconNormal);
  Write("temp6_input", "60000");
  Write("temp6_crit_alarm", "0");
  Tick();
  Write("temp6_input", "103000");
  Write("temp6_crit_alarm", "1");
  Tick();
  EXPECT_EQ(CoreAlerts(), 2u);
}

}  // namespace
