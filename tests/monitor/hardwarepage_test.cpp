// The hardware monitor page with real widgets on the simulated boards: its rows on each road,
// its alerts on entering alarm, its timer.
#include "hardwarepage.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <regex>

#include "alerts.h"
#include "drivepage.h"
#include "memorypage.h"
#include "monitor_fixture.h"
#include "monitorsheet.h"
#include "resources/resource_ids.h"
#include "sensorworker.h"
#include "testing.h"

namespace {

using Labels = std::vector<std::string>;

// A board whose BIOS supplies every reading, with a second processor: exact figures, and the
// negative rails that the chip roads do not report.
constexpr char kBiosTwoCpuBoard[] = R"(
name = "BIOS readings, two processors"
[machine]
platform_code = 2
cpu_signature = 0x686
[pci]
host_bridge = 0x71908086
[pci.config]
"0:7.0:0x4C" = 0x01000000
[ports]
0x4030 = 0x00
0x4032 = 0x20
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
id_fece0 = "5M38WQ4E"
id_ff4f0 = "HN4PR113"
[bios.calls]
query_ax = 0x1E4F
query_bx = 0x0007
query_cx = 0x001F
temperatures = [41, 47, 44]
fans = [4500, 0, 0, 0, 3100]
voltages_mv = { 0 = 12100, 1 = 5020, 2 = 3310, 3 = 1650, 6 = 3050, 9 = 12050, 10 = 0, 12 = 1700 }
)";

// Two processors on a Winbond chip with every reading out of its limits: voltage limits that no
// reading fits (high 0, low 255), a flat battery, stopped fans, hot processors, and a +12 V
// input that reads 0.
constexpr char kAllAlarmsBoard[] = R"(
name = "Winbond chip id 0x30, everything in alarm"
[machine]
platform_code = 2
cpu_signature = 0x683
[pci]
host_bridge = 0x71908086
[pci.config]
"0:7.0:0x4C" = 0x01000000
[ports]
0x4030 = 0x00
0x4032 = 0x20
[chip]
model = "winbond"
chip_id = 0x30
[chip.sensors]
vid_a = 8
vcore_a_mv = 1648
vcore_b_mv = 1664
v33_mv = 3312
v5_mv = 5026
vbat_mv = 1000
temp2_c = 120
temp3_c = 120
fan1_rpm = 1000
fan2_rpm = 1000
[chip.registers]
"0x24" = 0
"0x2B" = 0x00
"0x2C" = 0xFF
"0x2D" = 0x00
"0x2E" = 0xFF
"0x2F" = 0x00
"0x30" = 0xFF
"0x31" = 0x00
"0x32" = 0xFF
"0x33" = 0x00
"0x34" = 0xFF
)";

class HardwarePageTest : public MonitorTest {
 protected:
  void Open() {
    m_sheet.AddPage(m_page);
    m_sheet.AddPage(m_drivePage);
    ASSERT_TRUE(m_sheet.Create());
  }
  void TearDown() override {
    if (m_sheet.HasWindow()) ui::testing::SysCommand(m_sheet, ui::kScClose);
    MonitorTest::TearDown();
  }
  ui::ListView List(int id) const { return ui::ListView(m_page.GetDlgItem(id)); }
  static Labels Column(const ui::ListView& list, int column) {
    Labels texts;
    for (int i = 0; i < list.GetItemCount(); ++i) texts.push_back(list.GetItemText(i, column));
    return texts;
  }
  static std::vector<int> Images(const ui::ListView& list) {
    std::vector<int> images;
    for (int i = 0; i < list.GetItemCount(); ++i) images.push_back(list.GetItemImage(i));
    return images;
  }
  // Lets `seconds` of board time pass, then one tick of the page.
  void TickAfter(int seconds) {
    machine().AdvanceMs(static_cast<uint64_t>(seconds) * 1000);
    m_recorder.Clear();
    ASSERT_TRUE(ui::testing::FireTimer(m_page, monitor::kRefreshTimerId));
    monitor::SensorWorker::Instance().Settle();
  }
  std::string Reading(int listId, const std::string& label) const {
    const ui::ListView list = List(listId);
    for (int i = 0; i < list.GetItemCount(); ++i) {
      if (list.GetItemText(i, 0) == label) return list.GetItemText(i, 1);
    }
    return "(no row)";
  }
  int Image(int listId, const std::string& label) const {
    const ui::ListView list = List(listId);
    for (int i = 0; i < list.GetItemCount(); ++i) {
      if (list.GetItemText(i, 0) == label) return list.GetItemImage(i);
    }
    return -2;
  }

  ui::PropertySheet m_sheet{"Brovik (Telquist)"};
  monitor::HardwarePage m_page{m_state};
  monitor::DrivePage m_drivePage{m_state};
};

struct RoadCase {
  const char* name;
  const char* board;
  Labels voltages;  // top to bottom
  Labels temperatures;
  Labels fans;
};

class HardwarePageRoadTest : public HardwarePageTest,
                             public ::testing::WithParamInterface<RoadCase> {};

TEST_P(HardwarePageRoadTest, ListsThePresentRowsBottomUpInTheirFormats) {
  const RoadCase& c = GetParam();
  AttachBoard(c.board);
  Open();
  const ui::ListView voltages = List(monitor::kIdcVoltageList);
  const ui::ListView temperatures = List(monitor::kIdcTemperatureList);
  const ui::ListView fans = List(monitor::kIdcFanList);
  EXPECT_EQ(Column(voltages, 0), c.voltages);
  EXPECT_EQ(Column(temperatures, 0), c.temperatures);
  EXPECT_EQ(Column(fans, 0), c.fans);
  const std::pair<const ui::ListView*, std::regex> formats[] = {
      {&voltages, std::regex(R"([+-]\d+\.\d{3} Volt)")},
      {&temperatures, std::regex(R"(\d{1,3} degree C)")},
      {&fans, std::regex(R"([ \d]{3}\d+ RPM)")},
  };
  for (const auto& [list, format] : formats) {
    for (const std::string& text : Column(*list, 1)) {
      EXPECT_TRUE(std::regex_match(text, format)) << text;
    }
    for (int image : Images(*list)) EXPECT_EQ(image, 0);
    ASSERT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(list->GetColumnText(0), "Description");
    EXPECT_EQ(list->GetColumnText(1), "Current");
  }
  EXPECT_TRUE(m_recorder.alerts().empty());
  EXPECT_TRUE(m_page.HasTimer(monitor::kRefreshTimerId));
}

const Labels kBothCpusRails{"Battery", "+12V", "+ 5V", "+3.3V", "VCoreB", "VCoreA"};
const Labels kOneCpuRails{"Battery", "+12V", "+ 5V", "+3.3V", "VCoreA"};
const Labels kOneCpuTemps{"CPU A Temp."};
const Labels kOneCpuFans{"CPU A Fan"};

INSTANTIATE_TEST_SUITE_P(
    All, HardwarePageRoadTest,
    ::testing::Values(
        RoadCase{"WinbondTwoCpus", "demo.toml", kBothCpusRails,
                 {"CPU B Temp.", "CPU A Temp."}, {"CPU B Fan", "CPU A Fan"}},
        RoadCase{"WinbondOlderChip", "winbond10.toml", kOneCpuRails, kOneCpuTemps, kOneCpuFans},
        // CPU B's fan reads 0 and is in alarm there, but CPU B is absent: no row, no alert.
        RoadCase{"WinbondOneCpuFanBInAlarm", "winbond11.toml", kOneCpuRails, kOneCpuTemps,
                 kOneCpuFans},
        RoadCase{"WinbondOnTheSmbus", "amd-smbus.toml", kOneCpuRails, kOneCpuTemps, kOneCpuFans},
        // The ITE chip reads a second core voltage, but without CPU B it has no row.
        RoadCase{"Ite", "ite.toml", kOneCpuRails, kOneCpuTemps, kOneCpuFans},
        // The southbridge has no battery input: a reading of 0 has no row.
        RoadCase{"ViaSouthbridge", "via.toml", {"+12V", "+ 5V", "+3.3V", "VCoreA"}, kOneCpuTemps,
                 kOneCpuFans},
        RoadCase{"Bios", "bios.toml", kOneCpuRails, kOneCpuTemps, kOneCpuFans}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HardwarePageTest, ShowsExactReadingsWithNegatedRailsAndHidesZeroReadings) {
  AttachToml(kBiosTwoCpuBoard);
  Open();
  const ui::ListView voltages = List(monitor::kIdcVoltageList);
  EXPECT_EQ(Column(voltages, 0),
            (Labels{"Battery", "-12V", "+12V", "+ 5V", "+3.3V", "VCoreB", "VCoreA"}));
  EXPECT_EQ(Column(voltages, 1),
            (Labels{"+3.050 Volt", "-12.050 Volt", "+12.100 Volt", "+5.020 Volt", "+3.310 Volt",
                    "+1.700 Volt", "+1.650 Volt"}));
  EXPECT_EQ(Column(List(monitor::kIdcTemperatureList), 1),
            (Labels{"44 degree C", "47 degree C"}));
  // CPU B's fan reports 0: its row stays, right-aligned in four places, and it is in alarm.
  EXPECT_EQ(Column(List(monitor::kIdcFanList), 1), (Labels{"   0 RPM", "4500 RPM"}));
  EXPECT_EQ(Images(List(monitor::kIdcFanList)), (std::vector<int>{1, 0}));
}

// One alert per alert box: its text and how many voltage rows the list held while it was open.
struct SeenAlert {
  std::string text;
  int voltageRows;
  bool operator==(const SeenAlert&) const = default;
};

TEST_F(HardwarePageTest, EverythingInAlarmAtStartAlertsRowByRowBeforeEachRowIsShown) {
  AttachToml(kAllAlarmsBoard);
  std::vector<SeenAlert> seen;
  ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    seen.push_back({request.text, List(monitor::kIdcVoltageList).GetItemCount()});
    EXPECT_EQ(request.owner, &m_page);
    EXPECT_EQ(request.caption, "Brovik");
    EXPECT_EQ(request.icon, ui::MessageIcon::Exclamation);
    return ui::MessageResult::Ok;
  });
  Open();
  ui::SetMessageBoxHook({});
  auto voltage = [](const char* label) {
    return monitor::FormatAlert(monitor::kVoltageAlertFormat, label);
  };
  // The -12V and - 5V rows have no alarm on any road. +12V reads 0: no row, but its alert.
  const std::vector<SeenAlert> expected{
      {voltage("VCoreA"), 0},
      {voltage("VCoreB"), 1},
      {voltage("+3.3V"), 2},
      {voltage("+ 5V"), 3},
      {voltage("+12V"), 4},
      {voltage("Battery"), 4},
      {monitor::FormatAlert(monitor::kTemperatureAlertFormat, "CPU A Temp."), 5},
      {monitor::FormatAlert(monitor::kTemperatureAlertFormat, "CPU B Temp."), 5},
      {monitor::FormatAlert(monitor::kFanAlertFormat, "CPU A Fan"), 5},
      {monitor::FormatAlert(monitor::kFanAlertFormat, "CPU B Fan"), 5},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Column(List(monitor::kIdcVoltageList), 0),
            (Labels{"Battery", "+ 5V", "+3.3V", "VCoreB", "VCoreA"}));
  EXPECT_EQ(Images(List(monitor::kIdcVoltageList)), (std::vector<int>{1, 1, 1, 1, 1}));

  // Still in alarm on the next tick: no alert again.
  TickAfter(1);
  EXPECT_TRUE(m_recorder.alerts().empty());
}

TEST_F(HardwarePageTest, AlertTextsStandAsWritten) {
  EXPECT_EQ(monitor::FormatAlert(monitor::kVoltageAlertFormat, "+12V"),
            "The <+12V Voltage> supplied by your computer's power supply is not within "
            "manufacturer's specifications.\n\nDetermine if the outlet the computer is plugged "
            "into is providing a consistent supply of power.\nTurn off the computer, install a "
            "surge protector or a UPS with surge protection, and turn the computer back on.\nIf "
            "the problem continues, call a support representative.");
  EXPECT_EQ(monitor::FormatAlert(monitor::kTemperatureAlertFormat, "CPU A Temp."),
            "The <CPU A Temp.> has exceeded manufacturer's specifications.\n\nTurn the computer "
            "off and let it cool down.\nLower the room temperature or relocate the computer to a "
            "cooler location.\nProvide adequate ventilation around the computer.\nIf the problem "
            "continues, call a support representative.");
  EXPECT_EQ(monitor::FormatAlert(monitor::kFanAlertFormat, "CPU A Fan"),
            "A <CPU A Fan> that is used to cool your computer has stopped functioning.\n\nSave "
            "your current work and then turn the computer off and back on.\nIf the problem "
            "continues, call a support representative.");
}

TEST_F(HardwarePageTest, FanFailureAlertsOnceAndStaysMarked) {
  AttachBoard("demo-fanfail.toml");
  Open();
  EXPECT_TRUE(m_recorder.alerts().empty());
  TickAfter(1);
  EXPECT_TRUE(m_recorder.alerts().empty());
  EXPECT_EQ(Image(monitor::kIdcFanList, "CPU A Fan"), 0);

  TickAfter(8);  // the CPU 1 fan stops at 8 s
  EXPECT_EQ(m_recorder.texts(),
            std::vector<std::string>{monitor::FormatAlert(monitor::kFanAlertFormat, "CPU A Fan")});
  EXPECT_EQ(Image(monitor::kIdcFanList, "CPU A Fan"), 1);
  EXPECT_EQ(Reading(monitor::kIdcFanList, "CPU A Fan"), "   0 RPM");
  EXPECT_EQ(Image(monitor::kIdcFanList, "CPU B Fan"), 0);
  for (int tick = 0; tick < 3; ++tick) {
    TickAfter(1);
    EXPECT_TRUE(m_recorder.alerts().empty());
    EXPECT_EQ(Image(monitor::kIdcFanList, "CPU A Fan"), 1);
  }
}

TEST_F(HardwarePageTest, RefreshesKeepTheSelectedRowAndQuietOnesUpdateRowsInPlace) {
  AttachBoard("demo-fanfail.toml");
  Open();
  const ui::ListView fans = List(monitor::kIdcFanList);
  const ui::ListView voltages = List(monitor::kIdcVoltageList);
  auto* fanWidget = qobject_cast<QTreeWidget*>(ui::testing::WidgetOf(fans));
  ASSERT_NE(fanWidget, nullptr);
  ASSERT_EQ(Column(fans, 0), (Labels{"CPU B Fan", "CPU A Fan"}));
  ASSERT_TRUE(fans.SelectItem(0));
  ASSERT_TRUE(voltages.SelectItem(2));
  const std::string selectedRail = voltages.GetItemText(2, 0);
  QTreeWidgetItem* const shownRow = fanWidget->topLevelItem(1);

  // A quiet tick: the same rows, updated where they stand.
  TickAfter(1);
  EXPECT_EQ(fanWidget->topLevelItem(1), shownRow);
  EXPECT_EQ(fans.GetSelectedItem(), 0);
  EXPECT_EQ(voltages.GetItemText(voltages.GetSelectedItem(), 0), selectedRail);

  // The CPU A fan stops: its alert shows over the rows read before it, then the list is
  // filled afresh with the row the user had selected selected again.
  std::vector<int> rowsDuringAlert;
  ui::SetMessageBoxHook([&](const ui::MessageBoxRequest&) {
    rowsDuringAlert.push_back(fans.GetItemCount());
    return ui::MessageResult::Ok;
  });
  TickAfter(8);
  ui::SetMessageBoxHook({});
  EXPECT_EQ(rowsDuringAlert, std::vector<int>{0});
  EXPECT_EQ(Images(fans), (std::vector<int>{0, 1}));
  EXPECT_EQ(fans.GetSelectedItem(), 0);
  EXPECT_EQ(fans.GetItemText(0, 0), "CPU B Fan");
  EXPECT_EQ(voltages.GetItemText(voltages.GetSelectedItem(), 0), selectedRail);
}

TEST_F(HardwarePageTest, TemperatureOverItsLimitAlertsAgainOnlyAfterItCleared) {
  // CPU 1 runs at 86 degrees, over its 80-degree limit, from 4 s to 7 s of every 10.
  AttachBoard("crossing.toml");
  Open();
  const std::string hot = monitor::FormatAlert(monitor::kTemperatureAlertFormat, "CPU A Temp.");
  std::vector<int> alertSeconds;
  for (int second = 1; second <= 16; ++second) {
    TickAfter(1);
    for (const std::string& text : m_recorder.texts()) {
      if (text == hot) alertSeconds.push_back(second);
    }
    const bool over = Reading(monitor::kIdcTemperatureList, "CPU A Temp.") == "86 degree C";
    EXPECT_EQ(Image(monitor::kIdcTemperatureList, "CPU A Temp."), over ? 1 : 0) << second;
  }
  EXPECT_EQ(alertSeconds, (std::vector<int>{4, 14}));
}

TEST_F(HardwarePageTest, TimerIsStoppedDuringItsAlertWhileTheSheetsWatchRuns) {
  AttachBoard("demo-fanfail.toml");
  AddVolume("/", sys::DriveKind::Fixed, SpaceOfMegabytes(1000, 10));
  monitor::MonitorSheet sheet(m_state, "Brovik (Telquist)");
  monitor::HardwarePage page(m_state);
  monitor::DrivePage drivePage(m_state);
  monitor::MemoryPage memoryPage(m_state);
  sheet.AddPage(page);
  sheet.AddPage(drivePage);
  sheet.AddPage(memoryPage);
  ASSERT_TRUE(sheet.Create());
  std::vector<std::pair<bool, bool>> timersDuringAlerts;  // (page's, sheet's)
  ui::SetMessageBoxHook([&](const ui::MessageBoxRequest&) {
    timersDuringAlerts.emplace_back(page.HasTimer(monitor::kRefreshTimerId),
                                    sheet.HasTimer(monitor::kWatchTimerId));
    return ui::MessageResult::Ok;
  });
  machine().AdvanceMs(9000);
  ui::testing::FireTimer(page, monitor::kRefreshTimerId);   // the fan alert
  monitor::SensorWorker::Instance().Settle();
  ui::testing::FireTimer(sheet, monitor::kWatchTimerId);    // the disk alert
  ui::SetMessageBoxHook({});
  EXPECT_EQ(timersDuringAlerts,
            (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}));
  EXPECT_TRUE(page.HasTimer(monitor::kRefreshTimerId));
  EXPECT_TRUE(sheet.HasTimer(monitor::kWatchTimerId));
  ui::testing::SysCommand(sheet, ui::kScClose);
}

TEST_F(HardwarePageTest, SettingButtonOpensTheSettingDialog) {
  AttachBoard("demo.toml");
  Open();
  QString caption;
  QTimer::singleShot(0, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      caption = box->windowTitle();
      QMetaObject::invokeMethod(box, "reject");
    }
  });
  auto* button = qobject_cast<QPushButton*>(
      ui::testing::WidgetOf(m_page.GetDlgItem(monitor::kIdcSettingButton)));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text().toStdString(), "Setting");
  button->click();
  EXPECT_EQ(caption.toStdString(), "Setting");
}

}  // namespace
