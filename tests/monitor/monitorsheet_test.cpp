// The main sheet: its initialisation, the About entry, and the disk and memory watch with its
// alerts, on fixed volume and memory figures.
#include "monitorsheet.h"
#include "programinfo.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "alerts.h"
#include "drivepage.h"
#include "hardwarepage.h"
#include "memorypage.h"
#include "monitor_fixture.h"
#include "monitorapp.h"
#include "resources/resource_ids.h"
#include "settings.h"
#include "testing.h"

namespace {

constexpr char kRootDiskAlert[] =
    "The </> hard drive is out of space.\n\nDelete files in temporary directories (e.g., /tmp, "
    "/var/tmp, ~/.cache).\nCompress files you rarely use.\nUninstall or remove unused "
    "software.\nEmpty the trash and remove old logs and package caches.\nDecrease the size of a "
    "swap file kept on this drive. To see the swap files, run \"swapon --show\".\nInstall an "
    "additional hard drive or replace the current drive with a larger one.";
constexpr char kMemoryAlert[] =
    "The computer has run out of memory to run applications.\n\nClose unnecessary applications.\n"
    "Increase the swap space. To do this, add a swap file or partition (see \"man swapon\").\n"
    "Reboot the computer.\nInstall more memory. To get information on the installed memory and "
    "its free slots, run \"sudo dmidecode --type memory\".\nIf the problem continues, call a "
    "support representative.";

constexpr uint64_t kGb = 1ull << 30;

// A drive page that notes what the program had in place when its window was first built.
class ProbeDrivePage : public monitor::DrivePage {
 public:
  explicit ProbeDrivePage(monitor::MonitorState& state)
      : monitor::DrivePage(state), m_state(state) {}
  monitor::NotificationValues settingsSeen{-1, -1, -1, -1};

 protected:
  bool OnInitDialog() override {
    settingsSeen = m_state.notifications;
    return monitor::DrivePage::OnInitDialog();
  }

 private:
  monitor::MonitorState& m_state;
};

class SheetTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    AttachBoard("demo.toml");
  }

  // The sheet with three tabs (or two, without the hardware page), its window created.
  void Open(bool withHardwarePage = true) {
    if (withHardwarePage) m_sheet.AddPage(m_hardwarePage);
    m_sheet.AddPage(m_drivePage);
    m_sheet.AddPage(m_memoryPage);
    ASSERT_TRUE(m_sheet.Create());
    m_recorder.Clear();
  }

  void Tick() { ASSERT_TRUE(ui::testing::FireTimer(m_sheet, monitor::kWatchTimerId)); }

  void SetRootFree(uint64_t totalMb, uint64_t freeMb) {
    m_volumes.spaces["/"] = SpaceOfMegabytes(totalMb, freeMb);
  }

  void TearDown() override {
    m_sheet.End();
    MonitorTest::TearDown();
  }

  // Test access to the sheet's end.
  struct Sheet : monitor::MonitorSheet {
    using monitor::MonitorSheet::MonitorSheet;
    void End() {
      if (HasWindow()) ui::testing::SysCommand(*this, ui::kScClose);
    }
  };

  Sheet m_sheet{m_state, monitor::kSheetCaption};
  monitor::HardwarePage m_hardwarePage{m_state};
  ProbeDrivePage m_drivePage{m_state};
  monitor::MemoryPage m_memoryPage{m_state};
};

TEST_F(SheetTest, InitialisationLoadsSettingsBeforeThePagesAndSetsTheWindow) {
  m_registry->SetValues(kSettingsKey, std::vector<sys::RegNamedValue>{
                                          {"hdLimit", sys::RegValue::Dword(42)}});
  m_sheet.AddPage(m_drivePage);
  m_sheet.AddPage(m_memoryPage);
  ASSERT_TRUE(m_sheet.Create());

  EXPECT_EQ(m_drivePage.settingsSeen.hdLimit, 42);
  EXPECT_EQ(m_drivePage.settingsSeen.hdcheck, 1);
  EXPECT_EQ(m_drivePage.settingsSeen.memLimit, 5);
  EXPECT_EQ(m_drivePage.settingsSeen.memcheck, 1);
  QWidget* window = ui::testing::WidgetOf(m_sheet);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle().toStdString(), "Brovik (Telquist)");
  EXPECT_FALSE(window->windowIcon().isNull());
  EXPECT_TRUE(m_sheet.HasTimer(monitor::kWatchTimerId));
  // The first page is the only page window so far.
  EXPECT_TRUE(m_drivePage.HasWindow());
  EXPECT_FALSE(m_memoryPage.HasWindow());
}

TEST_F(SheetTest, TheWindowKeepsOneSizeOnEveryTab) {
  Open();
  QWidget* window = ui::testing::WidgetOf(m_sheet);
  for (int page = 0; page < m_sheet.GetPageCount(); ++page) {
    ASSERT_TRUE(m_sheet.SetActivePage(page));
    QCoreApplication::processEvents();
    // Equal bounds: a window manager offers no Maximise for it.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "page " << page;
    EXPECT_EQ(window->size(), window->maximumSize()) << "page " << page;
  }
}

TEST_F(SheetTest, AboutEntryOpensTheAboutBox) {
  Open();
  QMenu* menu = ui::testing::WidgetOf(m_sheet)->findChild<QMenu*>("systemMenu");
  ASSERT_NE(menu, nullptr);
  QAction* about = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == "&About Brovik...") about = action;
  }
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->data().toInt(), monitor::IDM_ABOUTBOX);

  QString caption;
  bool hadPicture = false;
  QStringList texts;
  bool hadCloseBox = true;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    caption = box->windowTitle();
    for (const QLabel* label : box->findChildren<QLabel*>()) {
      hadPicture = hadPicture || !label->pixmap().isNull();
      if (!label->text().isEmpty()) texts << label->text();
    }
    hadCloseBox = box->windowFlags().testFlag(Qt::WindowCloseButtonHint);
    QMetaObject::invokeMethod(box, "accept");
  });
  about->trigger();
  EXPECT_EQ(caption.toStdString(), "About Brovik");
  EXPECT_TRUE(hadPicture);
  EXPECT_EQ(texts, QStringList{QString("Version ") + monitor::ProgramVersion()});
  EXPECT_FALSE(hadCloseBox);
  EXPECT_TRUE(m_recorder.alerts().empty());
}

// One tick of a scripted run: the root drive's free megabytes, the hdcheck switch, and whether
// an alert comes.
struct DiskStep {
  uint64_t freeMb;
  int32_t hdcheck;
  bool alert;
};

struct DiskScript {
  const char* name;
  uint64_t totalMb;
  std::vector<DiskStep> steps;
};

class DiskWatchTest : public SheetTest, public ::testing::WithParamInterface<DiskScript> {};

TEST_P(DiskWatchTest, AlertsOnlyOnAChangeIntoLow) {
  const DiskScript& script = GetParam();
  AddVolume("/", sys::DriveKind::Fixed, SpaceOfMegabytes(script.totalMb, script.totalMb));
  Open();
  for (size_t i = 0; i < script.steps.size(); ++i) {
    const DiskStep& step = script.steps[i];
    m_state.notifications.hdcheck = step.hdcheck;
    SetRootFree(script.totalMb, step.freeMb);
    m_recorder.Clear();
    Tick();
    ASSERT_EQ(m_recorder.alerts().size(), step.alert ? 1u : 0u) << "tick " << i;
    if (step.alert) {
      const ui::MessageBoxRequest& alert = m_recorder.alerts()[0];
      EXPECT_EQ(alert.text, kRootDiskAlert);
      EXPECT_EQ(alert.caption, "Brovik");
      EXPECT_EQ(alert.icon, ui::MessageIcon::Exclamation);
      EXPECT_EQ(alert.buttons, ui::MessageButtons::Ok);
      EXPECT_EQ(alert.owner, &m_sheet);
    }
  }
}

// 1000 MB at the default 5 %: low below 50 MB free.
INSTANTIATE_TEST_SUITE_P(
    All, DiskWatchTest,
    ::testing::Values(
        DiskScript{"OncePerEntryIntoLow",
                   1000,
                   {{100, 1, false}, {40, 1, true}, {30, 1, false}, {100, 1, false},
                    {40, 1, true}}},
        DiskScript{"CheckOffRecordsTheStateSilently",
                   1000,
                   {{40, 0, false}, {30, 1, false}, {100, 1, false}, {40, 1, true}}},
        DiskScript{"NinetyMegabyteDiskNeverLow", 90, {{0, 1, false}, {1, 1, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SheetTest, DriveKeepsItsOwnStateWhenAnEarlierDriveFailsToAnswer) {
  AddVolume("/a", sys::DriveKind::Fixed, SpaceOfMegabytes(1000, 500));
  AddVolume("/b", sys::DriveKind::Fixed, SpaceOfMegabytes(1000, 10));
  Open();
  Tick();
  EXPECT_EQ(m_recorder.texts().size(), 1u);
  EXPECT_NE(m_recorder.texts()[0].find("The </b> hard drive"), std::string::npos);

  // /a stops answering: /b, still low, must not alert again, and /a must not inherit its state.
  m_volumes.spaces.erase("/a");
  m_recorder.Clear();
  Tick();
  Tick();
  EXPECT_TRUE(m_recorder.alerts().empty());
  m_volumes.spaces["/a"] = SpaceOfMegabytes(1000, 10);
  Tick();
  ASSERT_EQ(m_recorder.texts().size(), 1u);
  EXPECT_NE(m_recorder.texts()[0].find("The </a> hard drive"), std::string::npos);
}

TEST_F(SheetTest, OnlyFixedDrivesAreWatched) {
  AddVolume("/media/stick", sys::DriveKind::Removable, SpaceOfMegabytes(1000, 0));
  AddVolume("/net", sys::DriveKind::Remote, SpaceOfMegabytes(1000, 0));
  AddVolume("/cdrom", sys::DriveKind::CdRom, SpaceOfMegabytes(1000, 0));
  AddVolume("/run", sys::DriveKind::Ram, SpaceOfMegabytes(1000, 0));
  Open();
  Tick();
  EXPECT_TRUE(m_recorder.alerts().empty());
  // A remote drive's query could hang on its server: only fixed drives are asked.
  EXPECT_TRUE(m_volumes.spaceQueries.empty());
}

TEST_F(SheetTest, TimerIsStoppedWhileAnAlertIsOpenAndRunsAgainAfter) {
  AddVolume("/", sys::DriveKind::Fixed, SpaceOfMegabytes(1000, 10));
  Open();
  bool timerDuringAlert = true;
  ui::SetMessageBoxHook([&](const ui::MessageBoxRequest&) {
    timerDuringAlert = m_sheet.HasTimer(monitor::kWatchTimerId);
    return ui::MessageResult::Ok;
  });
  Tick();
  ui::SetMessageBoxHook({});
  EXPECT_FALSE(timerDuringAlert);
  EXPECT_TRUE(m_sheet.HasTimer(monitor::kWatchTimerId));
}

struct MemoryStep {
  const char* name;
  uint64_t availableVirtual;
  uint64_t availablePhysical;
  int alerts;
  int selectsPage;  // the page current after the tick, -1: the one before stays
};

TEST_F(SheetTest, VirtualMemoryChangesSelectTheMemoryPageBothWays) {
  Open();
  const MemoryStep steps[] = {
      {"VirtualLow", kGb / 100, kGb / 2, 1, 2},
      {"VirtualStillLow", kGb / 100, kGb / 2, 0, -1},
      {"VirtualRecovers", kGb, kGb / 2, 0, 2},
      {"PhysicalLowAlertsWithoutSelecting", kGb, kGb / 100, 1, -1},
      {"BothLowAgain", kGb / 100, kGb / 100, 1, 2},
  };
  for (const MemoryStep& step : steps) {
    SetMemory(kGb, step.availablePhysical, 2 * kGb, step.availableVirtual);
    m_sheet.SetActivePage(0);
    m_recorder.Clear();
    Tick();
    EXPECT_EQ(m_recorder.alerts().size(), static_cast<size_t>(step.alerts)) << step.name;
    for (const std::string& text : m_recorder.texts()) EXPECT_EQ(text, kMemoryAlert) << step.name;
    EXPECT_EQ(m_sheet.GetActiveIndex(), step.selectsPage < 0 ? 0 : step.selectsPage) << step.name;
  }
}

TEST_F(SheetTest, MemoryCheckOffRecordsTheStateSilently) {
  Open();
  m_state.notifications.memcheck = 0;
  SetMemory(kGb, kGb / 100, 2 * kGb, 2 * kGb / 100);
  Tick();
  EXPECT_TRUE(m_recorder.alerts().empty());
  EXPECT_EQ(m_sheet.GetActiveIndex(), 2);
  // Switched on while memory stays low: no alert until it has been seen normal.
  m_state.notifications.memcheck = 1;
  Tick();
  EXPECT_TRUE(m_recorder.alerts().empty());
}

TEST_F(SheetTest, TwoTabSheetStaysOnItsTabWhenVirtualMemoryChanges) {
  Open(false);
  m_sheet.SetActivePage(1);
  SetMemory(kGb, kGb / 2, 2 * kGb, 2 * kGb / 100);
  Tick();
  EXPECT_EQ(m_recorder.alerts().size(), 1u);
  EXPECT_EQ(m_sheet.GetActiveIndex(), 1);
  EXPECT_EQ(m_sheet.GetPageCount(), 2);
}

// --- The start-up routine ---------------------------------------------------------------------

struct ExitCalled {
  int code;
};

// A guard service that answers as told.
class FixedGuards : public sys::InstanceGuardService {
 public:
  explicit FixedGuards(sys::GuardResult result) : m_result(result) {}
  sys::GuardOutcome Hold(std::string_view name) override {
    held.emplace_back(name);
    return {m_result, m_result == sys::GuardResult::Failed ? "no runtime directory" : ""};
  }
  std::vector<std::string> held;

 private:
  sys::GuardResult m_result;
};

class StartupTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    ui::SetExitProcessHook([](int code) { throw ExitCalled{code}; });
  }
  void TearDown() override {
    ui::SetExitProcessHook({});
    MonitorTest::TearDown();
  }

  // Runs the application with the guard answering `guard`; `whileOpen` runs once the sheet is
  // up and must close it. The exit code, from Run or from ExitProcess.
  int RunApp(sys::GuardResult guard, std::function<void(QWidget*)> whileOpen = {}) {
    FixedGuards guards(guard);
    sys::ScopedServices scope(sys::ServiceOverrides{nullptr, &guards});
    if (whileOpen) {
      QTimer::singleShot(0, [whileOpen] { whileOpen(QApplication::activeModalWidget()); });
    }
    monitor::MonitorApp app;
    static char name[] = "vardmon";
    char* argv[] = {name, nullptr};
    int code = -1;
    try {
      code = app.Run(1, argv);
    } catch (const ExitCalled& exit) {
      code = exit.code;
    }
    guardNames = guards.held;
    ProcessEvents();
    return code;
  }

  static QStringList Tabs(QWidget* sheet) {
    QStringList tabs;
    auto* tabWidget = sheet ? sheet->findChild<QTabWidget*>("tabs") : nullptr;
    for (int i = 0; tabWidget && i < tabWidget->count(); ++i) tabs << tabWidget->tabText(i);
    return tabs;
  }

  std::vector<std::string> guardNames;
};

TEST_F(StartupTest, GuardThatCannotBeCreatedShowsTheMappingErrorAndEnds) {
  AttachBoard("demo.toml");
  EXPECT_EQ(RunApp(sys::GuardResult::Failed), 1);
  ASSERT_EQ(m_recorder.alerts().size(), 1u);
  const ui::MessageBoxRequest& box = m_recorder.alerts()[0];
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.text, "Error creating mapping");
  EXPECT_EQ(box.caption, "Test");
  EXPECT_EQ(box.icon, ui::MessageIcon::None);
  EXPECT_EQ(box.buttons, ui::MessageButtons::Ok);
  EXPECT_EQ(guardNames, std::vector<std::string>{"Brovik"});
}

TEST_F(StartupTest, GuardHeldElsewhereEndsSilently) {
  AttachBoard("demo.toml");
  EXPECT_EQ(RunApp(sys::GuardResult::AlreadyHeld), 1);
  EXPECT_TRUE(m_recorder.alerts().empty());
  EXPECT_TRUE(m_launcher.launched.empty());
}

TEST_F(StartupTest, SignatureBoardHandsOverToTheCompanionWithoutAWindow) {
  AttachBoard("bios.toml");
  for (bool started : {true, false}) {
    m_launcher.launched.clear();
    m_launcher.result = started;
    bool windowShown = false;
    EXPECT_EQ(RunApp(sys::GuardResult::Acquired,
                     [&](QWidget* sheet) {
                       windowShown = sheet != nullptr;
                       if (sheet) sheet->close();
                     }),
              1);
    EXPECT_EQ(m_launcher.launched, std::vector<std::string>{"qxr.exe"});
    EXPECT_FALSE(windowShown);
    EXPECT_TRUE(m_recorder.alerts().empty());
  }
}

struct TabsCase {
  const char* name;
  const char* board;
  std::vector<std::string> tabs;
};

class StartupTabsTest : public StartupTest, public ::testing::WithParamInterface<TabsCase> {};

TEST_P(StartupTabsTest, SheetHasTheHardwarePageOnlyWithMonitoringHardware) {
  AttachBoard(GetParam().board);
  QStringList tabs;
  int current = -1;
  EXPECT_EQ(RunApp(sys::GuardResult::Acquired,
                   [&](QWidget* sheet) {
                     tabs = Tabs(sheet);
                     auto* tabWidget = sheet ? sheet->findChild<QTabWidget*>("tabs") : nullptr;
                     current = tabWidget ? tabWidget->currentIndex() : -1;
                     if (sheet) sheet->close();
                   }),
            0);
  std::vector<std::string> names;
  for (const QString& tab : tabs) names.push_back(tab.toStdString());
  EXPECT_EQ(names, GetParam().tabs);
  EXPECT_EQ(current, 0);
}

INSTANTIATE_TEST_SUITE_P(
    All, StartupTabsTest,
    ::testing::Values(TabsCase{"Winbond",
                               "demo.toml",
                               {"HardWare Monitor", "Hard Drive Space", "Memory Resource",
                                "Sensors", "Fans"}},
                      // The Sensors and Fans pages come last, also with nothing to read: they
                      // say why.
                      TabsCase{"NoMonitoringHardware",
                               "none.toml",
                               {"Hard Drive Space", "Memory Resource", "Sensors", "Fans"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CloseCase {
  const char* name;
  std::function<void(QWidget*)> close;
};

class StartupCloseTest : public StartupTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(StartupCloseTest, ClosingTheSheetEndsWithExitCodeZero) {
  AttachBoard("demo.toml");
  bool opened = false;
  EXPECT_EQ(RunApp(sys::GuardResult::Acquired,
                   [&](QWidget* sheet) {
                     opened = sheet != nullptr;
                     if (sheet) GetParam().close(sheet);
                   }),
            0);
  EXPECT_TRUE(opened);
}

void Click(QWidget* sheet, const char* button) {
  if (auto* push = sheet->findChild<QPushButton*>(button)) push->click();
}

INSTANTIATE_TEST_SUITE_P(
    All, StartupCloseTest,
    ::testing::Values(CloseCase{"Ok", [](QWidget* sheet) { Click(sheet, "ok"); }},
                      CloseCase{"Cancel", [](QWidget* sheet) { Click(sheet, "cancel"); }},
                      CloseCase{"CloseBox", [](QWidget* sheet) { sheet->close(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
