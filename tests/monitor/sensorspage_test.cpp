// The Sensors page: the rows it makes of a chip's features, the history of a reading, and the
// page with real widgets on the demo board, on fixture sysfs trees of kernel chips (in a private
// mount namespace, as root) and on a machine with nothing to read.
#include "sensorspage.h"

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "drivepage.h"
#include "linked_exports.h"
#include "memorypage.h"
#include "monitor_fixture.h"
#include "monitorapp.h"
#include "monitorsheet.h"
#include "resources/resource_ids.h"
#include "sensorworker.h"
#include "sysfs_fixture.h"
#include "testing.h"

namespace {

using kernel::FeatureType;

kernel::Subfeature Sub(const std::string& feature, const std::string& role,
                       std::optional<double> value) {
  kernel::Subfeature s;
  s.name = role.empty() ? feature : feature + "_" + role;
  s.role = role;
  s.readable = true;
  s.value = value;
  if (!value) s.error = "read failed";
  return s;
}

kernel::Feature Feature(const std::string& name, FeatureType type,
                        std::vector<std::pair<std::string, std::optional<double>>> subs) {
  kernel::Feature f;
  f.name = name;
  f.label = name;
  f.type = type;
  for (auto& [role, value] : subs) f.subfeatures.push_back(Sub(name, role, value));
  return f;
}

TEST(SensorRows, ValuesLimitsAndAlarmsOfEachKindOfFeature) {
  struct Case {
    kernel::Feature feature;
    std::string valueText, limitsText;
    bool alarm, graphed;
  };
  const std::vector<Case> cases = {
      {Feature("in0", FeatureType::Voltage, {{"input", 3.312}, {"min", 3.0}, {"max", 3.6}}),
       "+3.312 V", "min 3.000, max 3.600", false, true},
      // No alarm flag: the limits decide, on either side.
      {Feature("in1", FeatureType::Voltage, {{"input", 3.7}, {"min", 3.0}, {"max", 3.6}}),
       "+3.700 V", "min 3.000, max 3.600", true, true},
      {Feature("fan1", FeatureType::Fan, {{"input", 400}, {"min", 600}}), "400 RPM", "min 600",
       true, true},
      // A stopped fan with no minimum set is no alarm.
      {Feature("fan2", FeatureType::Fan, {{"input", 0}, {"min", 0}}), "0 RPM", "min 0", false,
       true},
      // The chip's flag decides where there is one: a disabled input outside its limits is quiet,
      // and a reading inside them that the chip flags is in alarm.
      {Feature("temp3", FeatureType::Temperature,
               {{"input", -128}, {"min", 127}, {"max", 127}, {"alarm", 0}}),
       "-128.0 \u00B0C", "min 127.0, max 127.0", false, true},
      {Feature("temp1", FeatureType::Temperature,
               {{"input", 55}, {"max", 80}, {"crit", 100}, {"crit_alarm", 1}}),
       "55.0 \u00B0C", "max 80.0, crit 100.0", true, true},
      {Feature("temp2", FeatureType::Temperature, {{"input", std::nullopt}, {"fault", 1}}),
       "(read failed)", "", true, true},
      {Feature("intrusion0", FeatureType::Intrusion, {{"alarm", 1}}), "opened", "", true, false},
      {Feature("intrusion1", FeatureType::Intrusion, {{"alarm", 0}}), "closed", "", false, false},
      {Feature("beep_enable", FeatureType::BeepEnable, {{"", 1}}), "beeps on", "", false, false},
  };
  for (const Case& c : cases) {
    kernel::Chip chip;
    chip.name = "test-isa-0290";
    chip.features = {c.feature};
    const std::vector<monitor::SensorRow> rows = monitor::RowsOf(chip);
    ASSERT_EQ(rows.size(), 1u);
    SCOPED_TRACE(c.feature.name);
    EXPECT_EQ(rows[0].valueText, c.valueText);
    EXPECT_EQ(rows[0].limitsText, c.limitsText);
    EXPECT_EQ(rows[0].alarm, c.alarm);
    EXPECT_EQ(rows[0].graphed, c.graphed);
  }
}

TEST(ReadingHistory, KeepsTheLastHourAndTheExtremesSinceStart) {
  monitor::ReadingHistory history;
  history.Add(-5.0);  // the lowest, soon out of the hour
  history.Add(std::nullopt);
  for (int i = 0; i < monitor::kHistorySamples; ++i) history.Add(10.0 + i % 7);
  EXPECT_EQ(history.Count(), monitor::kHistorySamples);
  const std::vector<float> values = history.Values();
  ASSERT_EQ(values.size(), static_cast<size_t>(monitor::kHistorySamples));
  // Oldest first: the two first samples have left the ring.
  EXPECT_FLOAT_EQ(values.front(), 10.0f);
  EXPECT_FLOAT_EQ(values.back(), 10.0f + (monitor::kHistorySamples - 1) % 7);
  EXPECT_EQ(history.Lowest(), -5.0);
  EXPECT_EQ(history.Highest(), 16.0);

  monitor::ReadingHistory gaps;
  gaps.Add(std::nullopt);
  gaps.Add(std::nan(""));
  EXPECT_FALSE(gaps.Lowest());
  EXPECT_TRUE(std::isnan(gaps.Values()[0]) && std::isnan(gaps.Values()[1]));
}

// The page in a sheet of its own, with the sources a test hands it.
class SensorsPageTest : public MonitorTest {
 protected:
  void Open(monitor::SensorSources sources) {
    m_page = std::make_unique<monitor::SensorsPage>(m_state, std::move(sources));
    m_sheet.AddPage(*m_page);
    ASSERT_TRUE(m_sheet.Create());
    monitor::SensorWorker::Instance().Settle();  // the first read, applied
  }
  void OpenOnLibrary(const std::string& sensorsConfig = {}) {
    Open(monitor::OpenSensorSources(readings::LinkedExports(), sensorsConfig));
  }
  // The sheet opens on `drivePage`, the Sensors page behind it, read by the sheet's watch until
  // its tab is shown.
  void OpenBehind(monitor::DrivePage& drivePage) {
    m_sheet.AddPage(drivePage);
    m_page = std::make_unique<monitor::SensorsPage>(
        m_state, monitor::OpenSensorSources(readings::LinkedExports(), {}));
    m_sheet.AddPage(*m_page);
    m_sheet.SetWatchListener([this] { m_page->OnSheetWatch(); });
    ASSERT_TRUE(m_sheet.Create());
  }
  void TearDown() override {
    if (m_sheet.HasWindow()) ui::testing::SysCommand(m_sheet, ui::kScClose);
    ui::testing::FlushDeletes();
    m_page.reset();
    MonitorTest::TearDown();
  }
  // `seconds` of board time, one second a tick, each tick's read applied before the next.
  void Tick(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      machine().AdvanceMs(1000);
      ASSERT_TRUE(ui::testing::FireTimer(*m_page, monitor::kSensorsTimerId));
      monitor::SensorWorker::Instance().Settle();
    }
  }
  // The labels of every chip's rows, as the tree shows them.
  std::map<std::string, std::vector<std::string>> TreeLabels() const {
    const ui::TreeView tree = m_page->Tree();
    std::map<std::string, std::vector<std::string>> labels;
    for (int c = 0; c < tree.GetChildCount(ui::TreeView::kRoot); ++c) {
      const int chip = tree.GetChild(ui::TreeView::kRoot, c);
      std::vector<std::string>& rows = labels[tree.GetItemText(chip, 0)];
      for (int r = 0; r < tree.GetChildCount(chip); ++r)
        rows.push_back(tree.GetItemText(tree.GetChild(chip, r), 0));
    }
    return labels;
  }
  std::string Cell(const std::string& chip, const std::string& feature, int column) const {
    return m_page->Tree().GetItemText(m_page->ItemOf(chip, feature), column);
  }
  bool Badged(const std::string& chip, const std::string& feature) const {
    return m_page->Tree().GetItemImage(m_page->ItemOf(chip, feature)) == 1;
  }

  monitor::MonitorSheet m_sheet{m_state, "test", 0};
  std::unique_ptr<monitor::SensorsPage> m_page;
};

constexpr char kBoard[] = "mbsense-virtual-0";

TEST_F(SensorsPageTest, DemoBoardShowsEveryReadingWithExtremesAndGraphs) {
  AttachBoard("demo.toml");
  OpenOnLibrary(std::string(MBS_TEST_DATA_DIR) + "/../readings/hwmon/empty.conf");
  const ui::TreeView tree = m_page->Tree();
  ASSERT_GE(tree.GetChildCount(ui::TreeView::kRoot), 1);
  const int chip = tree.GetChild(ui::TreeView::kRoot, 0);
  EXPECT_EQ(tree.GetItemText(chip, 0).rfind(std::string(kBoard) + " (Winbond", 0), 0u)
      << tree.GetItemText(chip, 0);
  EXPECT_TRUE(tree.IsExpanded(chip));
  std::vector<std::string> labels;
  for (int r = 0; r < tree.GetChildCount(chip); ++r)
    labels.push_back(tree.GetItemText(tree.GetChild(chip, r), 0));
  // Beside the hardware page's rows, those it has none for: the board temperature, the third
  // fan, the chassis latch.
  for (const char* label : {"VCoreA", "+12V", "CPU A Temp.", "CPU B Fan", "System Temp.", "Fan 3",
                            "Intrusion"}) {
    EXPECT_NE(std::find_if(labels.begin(), labels.end(),
                           [&](const std::string& l) { return l.rfind(label, 0) == 0; }),
              labels.end())
        << label;
  }

  Tick(30);  // the demo's readings drift with a period of 12 s
  const monitor::ReadingHistory* history = m_page->History(kBoard, "temp2");
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->Count(), 31);
  ASSERT_TRUE(history->Lowest() && history->Highest());
  EXPECT_LT(*history->Lowest(), *history->Highest());
  EXPECT_EQ(Cell(kBoard, "temp2", 2), QString::number(*history->Lowest(), 'f', 1).toStdString());
  // The reads before kept the values alone; the shown page reads the limits too.
  EXPECT_EQ(Cell(kBoard, "temp2", 5), "max 80.0");
  EXPECT_EQ(Cell(kBoard, "temp2", 3), QString::number(*history->Highest(), 'f', 1).toStdString());
  EXPECT_EQ(Cell(kBoard, "temp2", 5), "max 80.0");
  EXPECT_FALSE(Badged(kBoard, "temp2"));
  EXPECT_EQ(tree.GetItemGraphSamples(m_page->ItemOf(kBoard, "temp2"), 4), 31);

  // The graph is drawn: the cell holds pixels of the curve's colour, which no text cell has.
  m_sheet.SetActivePage(0);
  QWidget* treeWidget = ui::testing::WidgetOf(tree);
  ASSERT_NE(treeWidget, nullptr);
  QApplication::processEvents();
  const QImage shot = treeWidget->grab().toImage();
  const QColor curve = treeWidget->palette().color(QPalette::Highlight);
  int curvePixels = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (std::abs(QColor(shot.pixel(x, y)).hue() - curve.hue()) < 12 &&
          QColor(shot.pixel(x, y)).saturation() > 100)
        ++curvePixels;
  EXPECT_GT(curvePixels, 50);
}

// A Winbond board whose CPU A fan has stopped below its limit and whose case is open.
constexpr char kAlarmBoard[] = R"(
name = "Winbond chip id 0x30, a fan stopped and the case open"
[machine]
platform_code = 2
cpu_signature = 0x683
[pci]
host_bridge = 0x71908086
[ports]
0x4030 = 0x00
0x4032 = 0x20
[chip]
model = "winbond"
chip_id = 0x30
bus = "isa"
case_open = true
[chip.sensors]
vid_a = 8
vcore_a_mv = 1648
v33_mv = 3312
v5_mv = 5026
v12_mv = 12160
vbat_mv = 3120
temp1_c = 31
temp2_c = 43
fan1_rpm = 0
fan2_rpm = 4440
fan3_rpm = 3375
)";

TEST_F(SensorsPageTest, AReadingPastItsLimitAndAnOpenCaseCarryTheAlarmBadge) {
  AttachToml(kAlarmBoard);
  OpenOnLibrary(std::string(MBS_TEST_DATA_DIR) + "/../readings/hwmon/empty.conf");
  Tick(2);
  EXPECT_TRUE(Badged(kBoard, "fan1")) << Cell(kBoard, "fan1", 1);
  EXPECT_EQ(Cell(kBoard, "fan1", 1), "0 RPM");
  EXPECT_TRUE(Badged(kBoard, "intrusion0"));
  EXPECT_EQ(Cell(kBoard, "intrusion0", 1), "opened");
  EXPECT_FALSE(Badged(kBoard, "fan2"));
  EXPECT_FALSE(Badged(kBoard, "temp2"));
}

TEST_F(SensorsPageTest, DoubleClickOpensTheGraphWithItsLimits) {
  AttachBoard("demo.toml");
  OpenOnLibrary(std::string(MBS_TEST_DATA_DIR) + "/../readings/hwmon/empty.conf");
  Tick(5);
  std::string title;
  QTimer::singleShot(0, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      title = box->windowTitle().toStdString();
      QMetaObject::invokeMethod(box, "reject");
    }
  });
  ASSERT_TRUE(m_page->Tree().ActivateItem(m_page->ItemOf(kBoard, "temp2")));
  EXPECT_EQ(title, "Sensor history");

  // What the dialog draws: the page's history and the reading's limits.
  monitor::SensorGraphDialog dialog(*m_page, kBoard, "temp2");
  ASSERT_TRUE(dialog.Create());
  const ui::Graph graph(dialog.GetDlgItem(monitor::kIdcSensorGraph));
  EXPECT_EQ(graph.GetSampleCount(), 6);
  EXPECT_EQ(graph.GetLimitCount(), 1);
  EXPECT_NE(dialog.GetDlgItem(monitor::kIdcSensorGraphTitle).GetWindowText().find("CPU A Temp."),
            std::string::npos);
  dialog.EndDialog(ui::kIdOk);
}

TEST_F(SensorsPageTest, WithoutTheHardwarePageAMemoryChangeLeavesTheSensorsPageAlone) {
  // The sheet's third tab is the Sensors page here, not the memory page the watch brings forward
  // on a board with monitoring hardware: the current tab stays, as it did before there was one.
  AttachBoard("none.toml");
  monitor::DrivePage drivePage(m_state);
  monitor::MemoryPage memoryPage(m_state);
  m_sheet.AddPage(drivePage);
  m_sheet.AddPage(memoryPage);
  Open(monitor::OpenSensorSources(readings::LinkedExports(), {}));
  ASSERT_EQ(m_sheet.GetPageCount(), 3);
  for (const int current : {0, 1}) {
    m_sheet.SetActivePage(current);
    SetMemory(1ull << 30, 1ull << 29, 2ull << 30, current == 0 ? 20ull << 20 : 2ull << 30);
    ASSERT_TRUE(ui::testing::FireTimer(m_sheet, monitor::kWatchTimerId));
    EXPECT_EQ(m_sheet.GetActiveIndex(), current);
  }
  ui::testing::SysCommand(m_sheet, ui::kScClose);
}

TEST_F(SensorsPageTest, ReadsFromTheStartBeforeItsTabIsShown) {
  AttachBoard("demo.toml");
  monitor::DrivePage drivePage(m_state);
  OpenBehind(drivePage);
  ASSERT_FALSE(m_page->HasWindow());
  for (int tick = 0; tick < 20; ++tick) {
    machine().AdvanceMs(1000);
    ASSERT_TRUE(ui::testing::FireTimer(m_sheet, monitor::kWatchTimerId));
    monitor::SensorWorker::Instance().Settle();
  }
  const monitor::ReadingHistory* history = m_page->History(kBoard, "temp2");
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->Count(), 20);
  ASSERT_TRUE(history->Lowest() && history->Highest());
  EXPECT_LT(*history->Lowest(), *history->Highest());

  // Shown at last, the page has the twenty readings and adds its own from then on.
  ASSERT_TRUE(m_sheet.SetActivePage(1));
  monitor::SensorWorker::Instance().Settle();
  EXPECT_EQ(history->Count(), 21);
  EXPECT_EQ(Cell(kBoard, "temp2", 2), QString::number(*history->Lowest(), 'f', 1).toStdString());
  // The reads before kept the values alone; the shown page reads the limits too.
  EXPECT_EQ(Cell(kBoard, "temp2", 5), "max 80.0");
  EXPECT_EQ(m_page->Tree().GetItemGraphSamples(m_page->ItemOf(kBoard, "temp2"), 4), 21);
  // The sheet's watch no longer reads for it.
  ASSERT_TRUE(ui::testing::FireTimer(m_sheet, monitor::kWatchTimerId));
  monitor::SensorWorker::Instance().Settle();
  EXPECT_EQ(history->Count(), 21);
  ui::testing::SysCommand(m_sheet, ui::kScClose);
}

TEST_F(SensorsPageTest, ReadingAheadItKeepsItsHistoryHiddenAndItsLimitsOnceShown) {
  // As the program runs: the reads are made ahead of the sheet's watch, then of the page's own
  // timer, on real timers.
  const ReadingAhead ahead;
  AttachBoard("demo.toml");
  monitor::DrivePage drivePage(m_state);
  OpenBehind(drivePage);
  const auto countOnceMore = [this](int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const monitor::ReadingHistory* history = nullptr;
    while (std::chrono::steady_clock::now() < deadline) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      history = m_page->History(kBoard, "temp2");
      if (history && history->Count() > count) return history->Count();
    }
    return history ? history->Count() : 0;
  };
  const int hidden = countOnceMore(1);
  EXPECT_GE(hidden, 2);
  EXPECT_FALSE(m_page->HasWindow());

  ASSERT_TRUE(m_sheet.SetActivePage(1));
  const int shown = countOnceMore(hidden + 1);
  EXPECT_GE(shown, hidden + 2);
  EXPECT_EQ(Cell(kBoard, "temp2", 5), "max 80.0");
  EXPECT_TRUE(m_page->HasTimer(monitor::kSensorsTimerId));
  ui::testing::SysCommand(m_sheet, ui::kScClose);
}

TEST_F(SensorsPageTest, OpensItsSourcesOnTheWorkerOnlyWhenFirstWanted) {
  AttachBoard("demo.toml");
  int opened = 0;
  std::thread::id openedOn;
  const auto open = [&] {
    ++opened;
    openedOn = std::this_thread::get_id();
    return monitor::OpenSensorSources(readings::LinkedExports(), {});
  };
  monitor::SensorWorker& worker = monitor::SensorWorker::Instance();

  // Behind another tab: the sheet's first watch opens them, and its first read follows.
  monitor::DrivePage drivePage(m_state);
  m_sheet.AddPage(drivePage);
  m_page = std::make_unique<monitor::SensorsPage>(m_state, open);
  m_sheet.AddPage(*m_page);
  m_sheet.SetWatchListener([this] { m_page->OnSheetWatch(); });
  ASSERT_TRUE(m_sheet.Create());
  worker.Settle();
  EXPECT_EQ(opened, 0);
  ASSERT_TRUE(ui::testing::FireTimer(m_sheet, monitor::kWatchTimerId));
  worker.Settle();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(openedOn, worker.ThreadId());
  worker.Settle();
  ASSERT_NE(m_page->History(kBoard, "temp2"), nullptr);
  EXPECT_EQ(m_page->History(kBoard, "temp2")->Count(), 1);
  ASSERT_TRUE(ui::testing::FireTimer(m_sheet, monitor::kWatchTimerId));
  worker.Settle();
  EXPECT_EQ(m_page->History(kBoard, "temp2")->Count(), 2);
  EXPECT_EQ(opened, 1);
  ui::testing::SysCommand(m_sheet, ui::kScClose);
  ui::testing::FlushDeletes();

  // Shown before any watch: the tab says it is looking, then shows the rows.
  monitor::MonitorSheet shownFirst{m_state, "test", 0};
  monitor::SensorsPage page(m_state, open);
  shownFirst.AddPage(page);
  ASSERT_TRUE(shownFirst.Create());
  const ui::Control hint = page.GetDlgItem(monitor::kIdcSensorsHint);
  EXPECT_EQ(hint.GetWindowText(), "Looking for the machine's sensors...");
  EXPECT_EQ(page.Tree().GetChildCount(ui::TreeView::kRoot), 0);
  worker.Settle();  // opened
  worker.Settle();  // the first read, applied
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(hint.GetWindowText(), "Double-click a reading to see its last hour with its limits.");
  EXPECT_NE(page.ItemOf(kBoard, "temp2"), 0);
  EXPECT_EQ(page.Tree().GetItemText(page.ItemOf(kBoard, "temp2"), 5), "max 80.0");
  ui::testing::SysCommand(shownFirst, ui::kScClose);
}

TEST_F(SensorsPageTest, NothingToReadShowsWhyAndWhatToDo) {
  AttachBoard("none.toml");
  monitor::SensorSources sources;
  sources.lib = readings::LinkedExports();
  sources.boardWhy = "the sensor library found no monitoring chip it knows on this board";
  sources.kernelWhy = "the kernel shows no hardware-monitoring chip under /sys/class/hwmon";
  EXPECT_FALSE(monitor::HasAnyReading(sources));
  Open(std::move(sources));
  const ui::Control reason = m_page->GetDlgItem(monitor::kIdcSensorsReason);
  EXPECT_TRUE(reason.IsShown());
  EXPECT_FALSE(m_page->Tree().IsShown());
  const std::string text = reason.GetWindowText();
  for (const char* part : {"no monitoring chip it knows", "systemctl enable --now mbsensed",
                           "/sys/class/hwmon", "modprobe"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
}

// Kernel chips from fixture trees: libsensors reads the real /sys only, so these run as root in
// a private mount namespace with a tmpfs over it.
class KernelSensorsPageTest : public SensorsPageTest {
 protected:
  void SetUp() override {
    const std::string why = fixture::EnterPrivateSysfs();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(fixture::ClearTree(), "");
    SensorsPageTest::SetUp();
  }
  static std::string Tree(const std::string& name) {
    return std::string(MBS_TEST_DATA_DIR) + "/../readings/hwmon/trees/" + name + ".tree";
  }
  static std::string Config(const std::string& name) {
    return std::string(MBS_TEST_DATA_DIR) + "/../readings/hwmon/" + name;
  }
};

TEST_F(KernelSensorsPageTest, KernelChipsWithTheirAlarmsAndExtremesAndTheBoardChipOnce) {
  ASSERT_EQ(fixture::AddTree(Tree("it87")), "");
  ASSERT_EQ(fixture::AddTree(Tree("coretemp")), "");
  AttachBoard("demo.toml");
  OpenOnLibrary(Config("empty.conf"));
  const auto labels = TreeLabels();
  std::set<std::string> chips;
  for (const auto& [title, rows] : labels) chips.insert(title.substr(0, title.find(' ')));
  // The ITE chip on the ports 0x290 is the board's chip (its index port is 0x295), which its
  // kernel driver serves: it is shown once, from the kernel.
  EXPECT_EQ(chips, (std::set<std::string>{"coretemp-isa-0000", "it8728-isa-0290"}));
  const std::string it87 = "it8728-isa-0290";
  // The driver's alarm flag: temp2 is past its maximum; temp3, an unused input outside its
  // limits, is not flagged and has no badge.
  EXPECT_TRUE(Badged(it87, "temp2"));
  EXPECT_FALSE(Badged(it87, "temp3"));
  EXPECT_FALSE(Badged(it87, "temp1"));
  EXPECT_EQ(Cell(it87, "temp1", 1), "38.0 \u00B0C");
  EXPECT_EQ(Cell(it87, "temp1", 5), "min 10.0, max 60.0");

  // The kernel's readings change between ticks: the lowest and highest follow.
  const std::string input = "/sys/devices/platform/it87.656/hwmon/hwmon1/temp1_input";
  ASSERT_TRUE(fixture::UnderMounts(input));
  for (const int millidegrees : {36000, 41000, 39000}) {
    std::ofstream(input) << millidegrees << "\n";
    Tick(1);
  }
  EXPECT_EQ(Cell(it87, "temp1", 1), "39.0 \u00B0C");
  EXPECT_EQ(Cell(it87, "temp1", 2), "36.0");
  EXPECT_EQ(Cell(it87, "temp1", 3), "41.0");
}

TEST_F(KernelSensorsPageTest, KernelChipsAloneAndThePageShownForThem) {
  ASSERT_EQ(fixture::AddTree(Tree("nct6775")), "");
  AttachBoard("none.toml");
  monitor::SensorSources sources =
      monitor::OpenSensorSources(readings::LinkedExports(), Config("sensors.conf"));
  EXPECT_TRUE(monitor::HasAnyReading(sources));
  Open(std::move(sources));
  EXPECT_FALSE(m_page->GetDlgItem(monitor::kIdcSensorsReason).IsShown());
  const auto labels = TreeLabels();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels.begin()->first.rfind("nct6775", 0), 0u) << labels.begin()->first;
  EXPECT_GT(labels.begin()->second.size(), 5u);
}

TEST_F(KernelSensorsPageTest, TheBoardChipComesFirstBesideTheKernelChips) {
  ASSERT_EQ(fixture::AddTree(Tree("coretemp")), "");
  AttachBoard("demo.toml");
  OpenOnLibrary(Config("empty.conf"));
  const ui::TreeView tree = m_page->Tree();
  ASSERT_EQ(tree.GetChildCount(ui::TreeView::kRoot), 2);
  EXPECT_EQ(tree.GetItemText(tree.GetChild(ui::TreeView::kRoot, 0), 0).rfind(kBoard, 0), 0u);
  EXPECT_EQ(tree.GetItemText(tree.GetChild(ui::TreeView::kRoot, 1), 0).rfind("coretemp", 0), 0u);
}

TEST_F(KernelSensorsPageTest, AnEmptyKernelAndNoBoardSayWhy) {
  AttachBoard("none.toml");
  const monitor::SensorSources sources =
      monitor::OpenSensorSources(readings::LinkedExports(), Config("empty.conf"));
  EXPECT_FALSE(monitor::HasAnyReading(sources));
  EXPECT_NE(monitor::NoReadingsText(sources).find("no hardware-monitoring chip"),
            std::string::npos)
      << monitor::NoReadingsText(sources);
}

}  // namespace
