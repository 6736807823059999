// The optional tray icon: what it shows for what the pages report, and the reports themselves
// (each alert heard before its box opens, every group after each pass) on a simulated board.
#include "traystatus.h"

#include <gtest/gtest.h>

#include "alerts.h"
#include "drivepage.h"
#include "hardwarepage.h"
#include "memorypage.h"
#include "monitor_fixture.h"
#include "monitorapp.h"
#include "monitorsheet.h"
#include "resources/resource_ids.h"
#include "sensorworker.h"
#include "testing.h"

#include <QWidget>

#include <memory>

namespace {

using monitor::AlarmSource;
using Figures = std::vector<std::string>;

TEST(TraySummary, TheWorstStateAndEveryFigureInAlarmInTheGroupsOrder) {
  const struct {
    const char* name;
    std::map<AlarmSource, Figures> inAlarm;
    bool alarm;
    std::string toolTip;
  } cases[] = {
      {"NothingReported", {}, false, "Brovik\nAll readings are within their limits"},
      {"GroupsAllClear",
       {{AlarmSource::Fans, {}}, {AlarmSource::Drives, {}}},
       false,
       "Brovik\nAll readings are within their limits"},
      {"SeveralGroups",
       {{AlarmSource::Memory, {"Physical memory: low"}},
        {AlarmSource::Fans, {"CPU A Fan:    0 RPM", "CPU B Fan:    0 RPM"}},
        {AlarmSource::Voltages, {}}},
       true,
       "Brovik\nIn alarm:\nCPU A Fan:    0 RPM\nCPU B Fan:    0 RPM\nPhysical memory: low"},
  };
  for (const auto& c : cases) {
    const monitor::TrayView view = monitor::SummarizeAlarms(c.inAlarm);
    EXPECT_EQ(view.alarm, c.alarm) << c.name;
    EXPECT_EQ(view.toolTip, c.toolTip) << c.name;
  }
}

TEST(TraySummary, ANotificationCarriesTheAlertsStatementWithoutItsAdvice) {
  EXPECT_EQ(monitor::NotificationText(monitor::FormatAlert(monitor::kFanAlertFormat, "CPU A Fan")),
            "A <CPU A Fan> that is used to cool your computer has stopped functioning.");
  EXPECT_EQ(monitor::NotificationText(monitor::kMemoryAlertText),
            "The computer has run out of memory to run applications.");
  EXPECT_EQ(monitor::NotificationText("one line\nand its second"), "one line and its second");
}

// Notes what it hears, and how many boxes had opened when it heard an alert.
class RecordingListener : public monitor::AlarmListener {
 public:
  explicit RecordingListener(const AlertRecorder& boxes) : m_boxes(boxes) {}
  void InAlarm(AlarmSource source, Figures figures) override { reports[source] = figures; }
  void AlertShown(const std::string& text) override {
    heard.push_back({text, m_boxes.alerts().size()});
  }
  std::map<AlarmSource, Figures> reports;
  std::vector<std::pair<std::string, size_t>> heard;

 private:
  const AlertRecorder& m_boxes;
};

class TrayTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    AttachBoard("demo-fanfail.toml");
  }
  void TearDown() override {
    if (m_sheet.HasWindow()) ui::testing::SysCommand(m_sheet, ui::kScClose);
    m_state.listener = nullptr;
    MonitorTest::TearDown();
  }
  void Open(monitor::AlarmListener& listener) {
    m_state.listener = &listener;
    m_sheet.AddPage(m_hardwarePage);
    m_sheet.AddPage(m_drivePage);
    m_sheet.AddPage(m_memoryPage);
    ASSERT_TRUE(m_sheet.Create());
  }
  // One watch pass of the sheet, then `seconds` of board time and one hardware refresh.
  void Tick(int seconds) {
    ASSERT_TRUE(ui::testing::FireTimer(m_sheet, monitor::kWatchTimerId));
    machine().AdvanceMs(static_cast<uint64_t>(seconds) * 1000);
    ASSERT_TRUE(ui::testing::FireTimer(m_hardwarePage, monitor::kRefreshTimerId));
    monitor::SensorWorker::Instance().Settle();
  }

  monitor::MonitorSheet m_sheet{m_state, monitor::kSheetCaption};
  monitor::HardwarePage m_hardwarePage{m_state};
  monitor::DrivePage m_drivePage{m_state};
  monitor::MemoryPage m_memoryPage{m_state};
};

TEST_F(TrayTest, TheListenerHearsEachAlertBeforeItsBoxAndEveryGroupAfterEachPass) {
  AddVolume("/", sys::DriveKind::Fixed, SpaceOfMegabytes(1000, 10));
  AddVolume("/data", sys::DriveKind::Fixed, SpaceOfMegabytes(1000, 900));
  RecordingListener listener(m_recorder);
  Open(listener);
  m_recorder.Clear();
  Tick(8);  // the CPU 1 fan stops at 8 s

  const std::string fanAlert = monitor::FormatAlert(monitor::kFanAlertFormat, "CPU A Fan");
  const std::string diskAlert = monitor::FormatAlert(monitor::kDiskAlertFormat, "/");
  // The boxes open as without a listener; each alert is heard just before its own box.
  EXPECT_EQ(m_recorder.texts(), (Figures{diskAlert, fanAlert}));
  ASSERT_EQ(listener.heard.size(), 2u);
  EXPECT_EQ(listener.heard[0], std::make_pair(diskAlert, size_t{0}));
  EXPECT_EQ(listener.heard[1], std::make_pair(fanAlert, size_t{1}));

  EXPECT_EQ(listener.reports[AlarmSource::Drives], Figures{"Drive /: low on free space"});
  EXPECT_EQ(listener.reports[AlarmSource::Memory], Figures{});
  EXPECT_EQ(listener.reports[AlarmSource::Fans], Figures{"CPU A Fan:    0 RPM"});
  EXPECT_EQ(listener.reports[AlarmSource::Temperatures], Figures{});
  EXPECT_EQ(listener.reports[AlarmSource::Voltages], Figures{});

  // A figure stays reported while it stays in alarm, without another alert.
  m_recorder.Clear();
  Tick(1);
  EXPECT_TRUE(m_recorder.alerts().empty());
  EXPECT_EQ(listener.heard.size(), 2u);
  EXPECT_EQ(listener.reports[AlarmSource::Fans], Figures{"CPU A Fan:    0 RPM"});
}

TEST_F(TrayTest, TheIconShowsTheWorstStateAndItsTooltipWhatIsInAlarm) {
  AddVolume("/", sys::DriveKind::Fixed, SpaceOfMegabytes(1000, 900));
  monitor::TrayStatus tray([] {}, [] {});
  Open(tray);
  EXPECT_EQ(tray.Icon().IconId(), monitor::kIconNormal);
  EXPECT_EQ(tray.Icon().ToolTip(), "Brovik\nAll readings are within their limits");

  m_volumes.spaces["/"] = SpaceOfMegabytes(1000, 10);
  Tick(8);
  EXPECT_EQ(tray.Icon().IconId(), monitor::kIconAlarm);
  EXPECT_EQ(tray.Icon().ToolTip(),
            "Brovik\nIn alarm:\nCPU A Fan:    0 RPM\nDrive /: low on free space");

  // The drive recovers; the stopped fan alone keeps the alarm.
  m_volumes.spaces["/"] = SpaceOfMegabytes(1000, 900);
  Tick(1);
  EXPECT_EQ(tray.Icon().IconId(), monitor::kIconAlarm);
  EXPECT_EQ(tray.Icon().ToolTip(), "Brovik\nIn alarm:\nCPU A Fan:    0 RPM");
}

}  // namespace

// The tray icon as the program makes it for its sheet: a click or Show brings back a hidden or
// minimised window, closing the window only hides it, Quit ends the sheet.
TEST_F(TrayTest, TheTrayKeepsTheProgramWhenTheWindowIsClosedAndItsMenuShowsOrQuits) {
  std::unique_ptr<monitor::TrayStatus> tray = monitor::MakeTray(m_sheet);
  EXPECT_EQ(tray->Icon().MenuCommands(),
            (std::vector<std::string>{monitor::kTrayShow, monitor::kTrayQuit}));
  Open(*tray);
  QWidget* window = ui::testing::WidgetOf(m_sheet);

  window->close();  // the close box
  EXPECT_TRUE(m_sheet.IsHidden());
  EXPECT_TRUE(m_sheet.HasWindow()) << "the program goes on with its window hidden";
  EXPECT_EQ(m_sheet.Result(), 0);
  // Its pages still watch and warn while it is hidden.
  AddVolume("/", sys::DriveKind::Fixed, SpaceOfMegabytes(1000, 10));
  Tick(8);
  EXPECT_EQ(tray->Icon().IconId(), monitor::kIconAlarm);

  tray->Icon().Click();
  EXPECT_FALSE(m_sheet.IsHidden());
  EXPECT_TRUE(window->isVisible());

  m_sheet.ShowMinimized();
  ASSERT_TRUE(tray->Icon().ChooseMenuCommand(0));  // Show
  EXPECT_FALSE(m_sheet.IsMinimized());
  EXPECT_TRUE(window->isVisible());

  ui::testing::SysCommand(m_sheet, ui::kScClose);  // the menu's Close hides it too
  EXPECT_TRUE(m_sheet.IsHidden());
  ASSERT_TRUE(tray->Icon().ChooseMenuCommand(1));  // Quit
  EXPECT_FALSE(m_sheet.HasWindow());
  EXPECT_EQ(m_sheet.Result(), ui::kIdCancel);
  m_state.listener = nullptr;
}
