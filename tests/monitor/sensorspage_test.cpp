// The Sensors page: its model over hand-made Samples (rows, the cells each pass changes, units,
// sorting and filtering), the chart window, the page in a sheet on the simulated boards and on
// fixture sysfs trees of kernel chips (in a private mount namespace, as root), the charts that
// never close the program, and the mute list the context menu keeps.
#include "sensorspage.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "chartwindow.h"
#include "drivepage.h"
#include "hardwarepage.h"
#include "linked_exports.h"
#include "machine_model.h"
#include "monitor_fixture.h"
#include "monitorsheet.h"
#include "nativewidget.h"
#include "resources/resource_ids.h"
#include "sensorsmodel.h"
#include "sensorsview.h"
#include "sensorworker.h"
#include "sysfs_fixture.h"
#include "testing.h"

namespace {

using kernel::FeatureType;
using readings::LimitRole;
using readings::ReadingKey;
using Model = monitor::SensorsModel;

// ---- Hand-made Samples ----------------------------------------------------------------------

readings::SampleReading Reading(const std::string& chip, const std::string& feature,
                                FeatureType type, std::optional<double> value,
                                std::vector<readings::LimitValue> limits = {}, bool alarm = false) {
  readings::SampleReading r;
  r.key = {chip, feature};
  r.label = feature;
  r.type = type;
  r.value = value;
  if (!value) r.error = "read failed";
  r.limits = std::move(limits);
  r.alarm.active = alarm;
  r.graphed = readings::IsGraphed(type);
  return r;
}

readings::ChipSample Chip(const std::string& name, std::vector<readings::SampleReading> readings) {
  readings::ChipSample c;
  c.chip.name = name;
  c.chip.adapter = "ISA adapter";
  c.readings = std::move(readings);
  return c;
}

// On a whole minute, so that the few seconds a model test spans share the last hour's buckets.
const readings::Clock::time_point kStart =
    std::chrono::floor<std::chrono::minutes>(readings::Clock::now());

readings::Sample At(int second, std::vector<readings::ChipSample> chips) {
  readings::Sample s;
  s.time = kStart + std::chrono::seconds(second);
  s.chips = std::move(chips);
  return s;
}

// A core temperature chip and a Super-I/O chip, the values a test passes.
readings::Sample TwoChips(int second, double core, double fan, double rail = 3.312) {
  return At(second,
            {Chip("coretemp-isa-0000",
                  {Reading("coretemp-isa-0000", "temp1", FeatureType::Temperature, core,
                           {{LimitRole::Max, 80}, {LimitRole::Crit, 100},
                            {LimitRole::CritHyst, 90}})}),
             Chip("nct6798-isa-0290",
                  {Reading("nct6798-isa-0290", "in0", FeatureType::Voltage, rail,
                           {{LimitRole::Min, 3.0}, {LimitRole::Max, 3.6}}),
                   Reading("nct6798-isa-0290", "fan1", FeatureType::Fan, fan,
                           {{LimitRole::Min, 600}}, fan < 600),
                   Reading("nct6798-isa-0290", "fan2", FeatureType::Fan, 20),
                   Reading("nct6798-isa-0290", "intrusion0", FeatureType::Intrusion, 1, {},
                           true)})});
}

class SensorsModelTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApplication(); }
  void Apply(const readings::Sample& sample) {
    m_history.Add(sample);
    m_model.Apply(sample, m_history);
  }
  QString Cell(const std::string& chip, const std::string& feature, int column) const {
    return m_model.IndexOf({chip, feature}, column).data().toString();
  }

  readings::History m_history;
  Model m_model;
};

TEST_F(SensorsModelTest, ChipsAreParentsReadingsChildrenEveryFigureWithItsUnit) {
  Apply(TwoChips(0, 45, 1200));
  Apply(TwoChips(1, 47.5, 1180));
  ASSERT_EQ(m_model.rowCount(), 2);
  EXPECT_EQ(m_model.index(0, 0).data().toString(), "coretemp-isa-0000 (ISA adapter)");
  EXPECT_EQ(m_model.rowCount(m_model.index(1, 0)), 4);
  EXPECT_EQ(m_model.parent(m_model.IndexOf({"nct6798-isa-0290", "fan1"})), m_model.index(1, 0));
  const std::string core = "coretemp-isa-0000", nct = "nct6798-isa-0290";
  struct Case {
    std::string chip, feature;
    int column;
    const char* text;
  };
  const Case cases[] = {
      {core, "temp1", Model::kCurrent, "47.5 \u00B0C"},
      {core, "temp1", Model::kLowest, "45.0 \u00B0C"},
      {core, "temp1", Model::kHighest, "47.5 \u00B0C"},
      // The hysteresis is where the alarm clears, no limit of its own.
      {core, "temp1", Model::kLimits, "max 80.0 \u00B0C, crit 100.0 \u00B0C"},
      {nct, "in0", Model::kCurrent, "+3.312 V"},
      {nct, "in0", Model::kLimits, "min 3.000 V, max 3.600 V"},
      {nct, "fan1", Model::kLowest, "1180 RPM"},
      {nct, "intrusion0", Model::kCurrent, "opened"},
      {nct, "intrusion0", Model::kLowest, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Cell(c.chip, c.feature, c.column), c.text) << c.feature << " column " << c.column;
  EXPECT_TRUE(m_model.IndexOf({nct, "intrusion0"}).data(Model::kAlarmRole).toBool());
  EXPECT_FALSE(m_model.IndexOf({nct, "fan1"}).data(Model::kAlarmRole).toBool());

  // Fahrenheit: every temperature figure of the model follows, the others stay.
  m_model.SetTemperatureUnit(monitor::TemperatureUnit::Fahrenheit);
  EXPECT_EQ(Cell(core, "temp1", Model::kCurrent), "117.5 \u00B0F");
  EXPECT_EQ(Cell(core, "temp1", Model::kLimits), "max 176.0 \u00B0F, crit 212.0 \u00B0F");
  EXPECT_EQ(Cell(nct, "in0", Model::kCurrent), "+3.312 V");
}

TEST_F(SensorsModelTest, APassReportsOnlyTheCellsThatChanged) {
  Apply(TwoChips(0, 45, 1200));
  Apply(TwoChips(1, 47, 1200));
  QSignalSpy changed(&m_model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&m_model, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&m_model, &QAbstractItemModel::rowsInserted);
  // The core within its range (lowest, highest and the minute's line stay), the fan lower.
  Apply(TwoChips(2, 46, 1100));
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(inserted.count(), 0);
  std::map<std::string, std::pair<int, int>> ranges;
  for (const QList<QVariant>& signal : changed) {
    const QModelIndex from = signal[0].toModelIndex(), to = signal[1].toModelIndex();
    ASSERT_EQ(from.row(), to.row());
    ASSERT_EQ(from.parent(), to.parent());
    ranges[from.data(Model::kFeatureRole).toString().toStdString()] = {from.column(), to.column()};
  }
  // The fan: its value, its lowest and its minute's line, in one report.
  EXPECT_EQ(ranges, (std::map<std::string, std::pair<int, int>>{
                        {"temp1", {Model::kCurrent, Model::kCurrent}},
                        {"fan1", {Model::kCurrent, Model::kLastHour}}}));
  changed.clear();
  Apply(TwoChips(3, 46, 1100));
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(SensorsModelTest, SelectionExpansionAndSortSurviveChipsThatComeAndGo) {
  monitor::SensorsFilterModel proxy;
  proxy.setSourceModel(&m_model);
  monitor::SensorsView view;
  view.setModel(&proxy);
  Apply(TwoChips(0, 45, 1200));
  view.expandAll();
  view.collapse(proxy.index(0, 0));
  const auto viewIndex = [&](const std::string& chip, const std::string& feature) {
    return proxy.mapFromSource(m_model.IndexOf({chip, feature}));
  };
  view.setCurrentIndex(viewIndex("nct6798-isa-0290", "fan1"));
  // A drive appears before the Super-I/O chip, the Super-I/O chip gains a reading.
  readings::Sample more = TwoChips(1, 46, 1190);
  more.chips.insert(more.chips.begin() + 1,
                    Chip("nvme-pci-0100", {Reading("nvme-pci-0100", "temp1",
                                                   FeatureType::Temperature, 38)}));
  more.chips[2].readings.insert(more.chips[2].readings.begin(),
                                Reading("nvme-pci-0100", "in9", FeatureType::Voltage, 1.0));
  more.chips[2].readings.front().key.chip = "nct6798-isa-0290";
  Apply(more);
  ASSERT_EQ(m_model.rowCount(), 3);
  EXPECT_EQ(view.currentIndex(), viewIndex("nct6798-isa-0290", "fan1"));
  EXPECT_TRUE(view.selectionModel()->isSelected(viewIndex("nct6798-isa-0290", "fan1")));
  EXPECT_FALSE(view.isExpanded(proxy.index(0, 0)));
  EXPECT_TRUE(view.isExpanded(viewIndex("nct6798-isa-0290", "fan1").parent()));
  // And the chip goes again.
  Apply(TwoChips(2, 46, 1180));
  ASSERT_EQ(m_model.rowCount(), 2);
  EXPECT_EQ(view.currentIndex().data(Model::kFeatureRole).toString(), "fan1");

  // Sorted by the current value, readings are ordered as numbers within their chip (20 RPM
  // before 1180 RPM), and the chips keep their order either way.
  view.sortByColumn(Model::kCurrent, Qt::DescendingOrder);
  const QModelIndex nct = proxy.index(1, 0);
  EXPECT_EQ(proxy.index(0, 0).data(Model::kChipRole).toString(), "coretemp-isa-0000");
  QStringList order;
  for (int r = 0; r < proxy.rowCount(nct); ++r)
    order << proxy.index(r, 0, nct).data(Model::kFeatureRole).toString();
  EXPECT_EQ(order, (QStringList{"fan1", "fan2", "in0", "intrusion0"}));
  // A pass that changes the order moves the rows, and the current row with them.
  Apply(TwoChips(3, 46, 10));
  EXPECT_EQ(proxy.index(0, 0, nct).data(Model::kFeatureRole).toString(), "fan2");
  EXPECT_EQ(view.currentIndex().data(Model::kFeatureRole).toString(), "fan1");
}

TEST_F(SensorsModelTest, TheFilterMatchesLabelsFeaturesAndChips) {
  monitor::SensorsFilterModel proxy;
  proxy.setSourceModel(&m_model);
  Apply(TwoChips(0, 45, 1200));
  struct Case {
    const char* filter;
    std::map<std::string, int> rows;  // chip: readings shown
  };
  const Case cases[] = {
      {"", {{"coretemp-isa-0000", 1}, {"nct6798-isa-0290", 4}}},
      {"FAN", {{"nct6798-isa-0290", 2}}},
      {"fan1", {{"nct6798-isa-0290", 1}}},
      // A chip's own name keeps all its readings.
      {"nct6798", {{"nct6798-isa-0290", 4}}},
      {"coretemp temp1", {}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    proxy.SetFilterText(c.filter);
    std::map<std::string, int> rows;
    for (int r = 0; r < proxy.rowCount(); ++r) {
      const QModelIndex chip = proxy.index(r, 0);
      rows[chip.data(Model::kChipRole).toString().toStdString()] = proxy.rowCount(chip);
    }
    EXPECT_EQ(rows, c.rows) << c.filter;
  }
}

// ---- The chart window -----------------------------------------------------------------------

TEST_F(SensorsModelTest, AChartDrawsACurveForEachReadingAndOnlyWhatEachPassAdds) {
  auto history = std::make_shared<readings::History>();
  monitor::SensorPreferences preferences((std::filesystem::temp_directory_path() /
                                          "sensorspage-chart-none.ini").string());
  const auto three = [](int second) {
    return At(second, {Chip("coretemp-isa-0000",
                            {Reading("coretemp-isa-0000", "temp1", FeatureType::Temperature,
                                     40 + second % 5, {{LimitRole::Max, 80}}),
                             Reading("coretemp-isa-0000", "temp2", FeatureType::Temperature,
                                     42 + second % 3),
                             Reading("coretemp-isa-0000", "temp3", FeatureType::Temperature,
                                     44.0),
                             Reading("coretemp-isa-0000", "fan9", FeatureType::Fan, 900.0)})});
  };
  for (int s = 0; s < 30; ++s) history->Add(three(s));
  monitor::ChartWindow chart(history, kStart, preferences, nullptr);
  const readings::Sample last = three(29);
  for (const readings::SampleReading& r : last.chips[0].readings)
    EXPECT_EQ(chart.AddReading(r), r.type == FeatureType::Temperature) << r.key.feature;
  EXPECT_EQ(chart.CurveCount(), 3);
  EXPECT_FALSE(chart.Accepts(FeatureType::Fan));
  EXPECT_NE(chart.CurveColour(0), chart.CurveColour(1));
  EXPECT_FALSE(chart.testAttribute(Qt::WA_QuitOnClose));
  chart.resize(640, 360);
  chart.show();
  QApplication::processEvents();
  const int fullDraws = chart.FullDraws();
  EXPECT_GE(fullDraws, 1);

  // Each pass draws its segments onto what is drawn.
  for (int s = 30; s < 35; ++s) {
    history->Add(three(s));
    chart.Append(three(s));
    QApplication::processEvents();
  }
  EXPECT_EQ(chart.FullDraws(), fullDraws);
  EXPECT_EQ(chart.SegmentDraws(), 5);

  // The value under the pointer, for each curve shown; a check box hides its curve.
  const QWidget* plot = chart.Plot();
  const QPoint right(plot->width() - 20, plot->height() / 2);
  QString text = chart.PointAt(right);
  EXPECT_TRUE(text.contains("temp1 4") && text.contains("temp3 44.0 \u00B0C"))
      << text.toStdString();
  chart.CurveCheckBox(2)->click();
  EXPECT_FALSE(chart.CurveShown(2));
  QApplication::processEvents();
  EXPECT_EQ(chart.FullDraws(), fullDraws + 1);
  text = chart.PointAt(right);
  EXPECT_FALSE(text.contains("temp3")) << text.toStdString();

  // Another span draws it all anew.
  chart.SpanBox()->setCurrentIndex(2);
  EXPECT_EQ(chart.CurrentSpan(), monitor::ChartWindow::Span::SinceStart);
  QApplication::processEvents();
  EXPECT_EQ(chart.FullDraws(), fullDraws + 2);
  chart.SetSpan(monitor::ChartWindow::Span::OneHour);
  EXPECT_EQ(chart.SpanBox()->currentIndex(), 1);
}

// ---- The feed -------------------------------------------------------------------------------

// Counts its passes and says which thread made and ended it.
class CountingReader : public monitor::SampleReader {
 public:
  struct Log {
    int reads = 0;
    std::thread::id openedOn, readOn, endedOn;
  };
  explicit CountingReader(std::shared_ptr<Log> log) : m_log(std::move(log)) {
    m_log->openedOn = std::this_thread::get_id();
  }
  ~CountingReader() override { m_log->endedOn = std::this_thread::get_id(); }
  readings::Sample Read() override {
    m_log->readOn = std::this_thread::get_id();
    return TwoChips(++m_log->reads, 45, 1200);
  }

 private:
  std::shared_ptr<CountingReader::Log> m_log;
};

TEST_F(SensorsModelTest, TheFeedReadsOncePerTickOnTheWorkerAndHandsEveryListenerThatPass) {
  auto log = std::make_shared<CountingReader::Log>();
  monitor::SensorWorker& worker = monitor::SensorWorker::Instance();
  {
    monitor::MachineFeed feed([log] { return std::make_unique<CountingReader>(log); });
    std::vector<monitor::MachineFeed::SamplePtr> first, second;
    feed.Subscribe([&](const monitor::MachineFeed::SamplePtr& s) { first.push_back(s); });
    const int handle =
        feed.Subscribe([&](const monitor::MachineFeed::SamplePtr& s) { second.push_back(s); });
    EXPECT_EQ(log->reads, 0);  // nothing is opened before the first tick
    feed.Tick();
    feed.Tick();  // the first pass still under way: no second one piles up behind it
    worker.Settle();
    EXPECT_EQ(log->reads, 1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0], second[0]);  // one pass, shared
    EXPECT_EQ(feed.Last(), first[0]);
    feed.Unsubscribe(handle);
    feed.Tick();
    worker.Settle();
    EXPECT_EQ(log->reads, 2);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(feed.Passes(), 2);
  }
  EXPECT_EQ(log->openedOn, worker.ThreadId());
  EXPECT_EQ(log->readOn, worker.ThreadId());
  EXPECT_EQ(log->endedOn, worker.ThreadId());
}

// ---- The page in a sheet --------------------------------------------------------------------

// The machine read on a clock of its own, one second a pass, as board time goes.
class SteppedReader : public monitor::SampleReader {
 public:
  explicit SteppedReader(readings::MachineOptions options) : m_machine(std::move(options)) {}
  readings::Sample Read() override {
    m_now += std::chrono::seconds(1);
    return m_machine.Read(readings::ReadMode::Full, m_now);
  }

 private:
  readings::Machine m_machine;
  readings::Clock::time_point m_now = kStart;
};

class SensorsPageTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    m_preferencesPath = m_tempDir + "/vardmon/sensors.ini";
    m_preferences = std::make_unique<monitor::SensorPreferences>(m_preferencesPath);
  }
  void MakeFeed(const std::string& sensorsConfig = Config("empty.conf")) {
    readings::MachineOptions options;
    options.library = readings::LinkedExports();
    options.sensorsConfig = sensorsConfig;
    // Opened here, not on the worker as the program does: the fixture sysfs trees are mounted
    // in this thread's mount namespace.
    auto reader = std::make_shared<std::unique_ptr<monitor::SampleReader>>(
        std::make_unique<SteppedReader>(options));
    m_feed = std::make_unique<monitor::MachineFeed>([reader] { return std::move(*reader); });
    m_sheet.SetWatchListener([this] { m_feed->Tick(); });
  }
  // The page in a sheet of its own, after the first pass.
  void Open(const std::string& sensorsConfig = Config("empty.conf")) {
    MakeFeed(sensorsConfig);
    m_page = std::make_unique<monitor::SensorsPage>(m_state, *m_feed, m_preferences.get());
    m_sheet.AddPage(*m_page);
    ASSERT_TRUE(m_sheet.Create());
    Tick(1);
  }
  void TearDown() override {
    if (m_sheet.HasWindow()) ui::testing::SysCommand(m_sheet, ui::kScClose);
    ui::testing::FlushDeletes();
    m_page.reset();
    m_feed.reset();
    MonitorTest::TearDown();
  }
  // `seconds` of board time, one watch tick a second, each pass shown before the next.
  void Tick(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      machine().AdvanceMs(1000);
      ASSERT_TRUE(ui::testing::FireTimer(m_sheet, monitor::kWatchTimerId));
      monitor::SensorWorker::Instance().Settle();
    }
  }
  QString Cell(const std::string& chip, const std::string& feature, int column) const {
    return m_page->ViewIndexOf({chip, feature}, column).data().toString();
  }
  bool Badged(const std::string& chip, const std::string& feature) const {
    return m_page->ViewIndexOf({chip, feature}).data(Model::kAlarmRole).toBool();
  }
  void Select(const std::string& chip, const std::string& feature) {
    m_page->View()->setCurrentIndex(m_page->ViewIndexOf({chip, feature}));
  }
  static std::string Config(const std::string& name) {
    return std::string(MBS_TEST_DATA_DIR) + "/../readings/hwmon/" + name;
  }

  monitor::MonitorSheet m_sheet{m_state, "test", 0};
  std::string m_preferencesPath;
  std::unique_ptr<monitor::SensorPreferences> m_preferences;
  std::unique_ptr<monitor::MachineFeed> m_feed;
  std::unique_ptr<monitor::SensorsPage> m_page;
};

constexpr char kBoard[] = "mbsense-virtual-0";

TEST_F(SensorsPageTest, DemoBoardShowsEveryReadingWithItsExtremesAndItsLastHour) {
  AttachBoard("demo.toml");
  Open();
  const QModelIndex chip = m_page->Proxy()->index(0, 0);
  EXPECT_TRUE(chip.data().toString().startsWith(QString(kBoard) + " (Winbond"))
      << chip.data().toString().toStdString();
  EXPECT_TRUE(m_page->View()->isExpanded(chip));
  QStringList labels;
  for (int r = 0; r < m_page->Proxy()->rowCount(chip); ++r)
    labels << m_page->Proxy()->index(r, 0, chip).data().toString();
  // Beside the hardware page's rows, those it has none for.
  for (const char* label : {"VCoreA", "+12V", "CPU A Temp.", "CPU B Fan", "System Temp.", "Fan 3",
                            "Intrusion"})
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [&](const QString& l) { return l.startsWith(label); }))
        << label << " in " << labels.join(", ").toStdString();

  Tick(30);  // the demo's readings drift with a period of 12 s
  const readings::History::Track* track = m_page->History().Find(kBoard, "temp2");
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->Count(), 31u);
  EXPECT_LT(track->lowest, track->highest);
  EXPECT_EQ(Cell(kBoard, "temp2", Model::kLowest),
            QString::number(track->lowest, 'f', 1) + " \u00B0C");
  EXPECT_EQ(Cell(kBoard, "temp2", Model::kHighest),
            QString::number(track->highest, 'f', 1) + " \u00B0C");
  EXPECT_EQ(Cell(kBoard, "temp2", Model::kLimits), "max 80.0 \u00B0C");
  EXPECT_FALSE(Badged(kBoard, "temp2"));

  // The page fills its tab: the tree grows with the window.
  QWidget* sheet = ui::testing::WidgetOf(m_sheet);
  const int before = m_page->View()->height();
  sheet->resize(sheet->width() + 300, sheet->height() + 200);
  QApplication::processEvents();
  EXPECT_GT(m_page->View()->height(), before + 150) << sheet->size().height();

  // The last hour is drawn: the cell holds pixels of the line's colour, which no text cell has.
  QWidget* view = m_page->View();
  QApplication::processEvents();
  const QRect cell =
      m_page->View()->visualRect(m_page->ViewIndexOf({kBoard, "temp2"}, Model::kLastHour));
  ASSERT_FALSE(cell.isEmpty());
  const QImage shot = m_page->View()->viewport()->grab(cell).toImage();
  const QColor line = view->palette().color(QPalette::Highlight);
  int linePixels = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (std::abs(QColor(shot.pixel(x, y)).hue() - line.hue()) < 12 &&
          QColor(shot.pixel(x, y)).saturation() > 100)
        ++linePixels;
  EXPECT_GT(linePixels, 3);

}

TEST_F(SensorsPageTest, ItsHistoryCountsFromTheStartBeforeItsTabIsShown) {
  AttachBoard("demo.toml");
  MakeFeed();
  monitor::DrivePage drivePage(m_state);
  m_sheet.AddPage(drivePage);
  m_page = std::make_unique<monitor::SensorsPage>(m_state, *m_feed, m_preferences.get());
  m_sheet.AddPage(*m_page);
  ASSERT_TRUE(m_sheet.Create());
  Tick(20);
  ASSERT_FALSE(m_page->HasWindow());
  const readings::History::Track* track = m_page->History().Find(kBoard, "temp2");
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->Count(), 20u);
  ASSERT_TRUE(m_sheet.SetActivePage(1));
  EXPECT_EQ(Cell(kBoard, "temp2", Model::kLowest),
            QString::number(track->lowest, 'f', 1) + " \u00B0C");
  EXPECT_EQ(Cell(kBoard, "temp2", Model::kLimits), "max 80.0 \u00B0C");
  Tick(1);
  EXPECT_EQ(track->Count(), 21u);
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
  Open();
  Tick(1);
  EXPECT_TRUE(Badged(kBoard, "fan1")) << Cell(kBoard, "fan1", Model::kCurrent).toStdString();
  EXPECT_EQ(Cell(kBoard, "fan1", Model::kCurrent), "0 RPM");
  EXPECT_TRUE(Badged(kBoard, "intrusion0"));
  EXPECT_EQ(Cell(kBoard, "intrusion0", Model::kCurrent), "opened");
  EXPECT_FALSE(Badged(kBoard, "fan2"));
  EXPECT_FALSE(Badged(kBoard, "temp2"));
}

// Every way of opening a chart, and every way of closing one: the sheet stays, and the program
// with it; the chart is a window of its own, not modal.
TEST_F(SensorsPageTest, ClosingAChartNeverClosesTheSheetHoweverItWasOpened) {
  AttachBoard("demo.toml");
  Open();
  Tick(3);
  QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
  ASSERT_TRUE(QGuiApplication::quitOnLastWindowClosed());
  monitor::SensorsView* view = m_page->View();
  const auto openBy = [&](const std::string& way) -> monitor::ChartWindow* {
    Select(kBoard, "temp2");
    const QModelIndex index = m_page->ViewIndexOf({kBoard, "temp2"}, Model::kCurrent);
    if (way == "enter") {
      view->setFocus();
      QTest::keyClick(view, Qt::Key_Return);
    } else if (way == "keypad enter") {
      QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
    } else {  // a press and release, then the second press that makes it a double-click
      const QPoint at = view->visualRect(index).center();
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    }
    const std::vector<monitor::ChartWindow*> charts = m_page->Charts();
    return charts.empty() ? nullptr : charts.back();
  };
  const auto closeBy = [](monitor::ChartWindow* chart, const std::string& way) {
    if (way == "close") {
      chart->close();
    } else if (way == "escape") {
      QTest::keyClick(chart, Qt::Key_Escape);
    } else {  // the window manager's close box
      QCloseEvent event;
      QCoreApplication::sendEvent(chart->windowHandle(), &event);
    }
  };
  for (const std::string open : {"enter", "keypad enter", "double-click"}) {
    for (const std::string close : {"close", "escape", "window manager"}) {
      SCOPED_TRACE(open + ", then " + close);
      QPointer<monitor::ChartWindow> chart = openBy(open);
      ASSERT_TRUE(chart);
      EXPECT_TRUE(chart->isVisible());
      EXPECT_FALSE(chart->isModal());
      EXPECT_EQ(m_sheet.Result(), 0);
      ASSERT_TRUE(m_sheet.HasWindow());
      closeBy(chart, close);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_TRUE(chart.isNull());
      EXPECT_EQ(m_sheet.Result(), 0);
      EXPECT_TRUE(m_sheet.HasWindow());
      EXPECT_TRUE(ui::testing::WidgetOf(m_sheet)->isVisible());
    }
  }
  // With the sheet hidden (as in the tray), the last chart closing is no last window closing.
  ui::testing::WidgetOf(m_sheet)->hide();
  QPointer<monitor::ChartWindow> chart = m_page->OpenChart({{kBoard, "temp2"}});
  ASSERT_TRUE(chart);
  chart->close();
  EXPECT_EQ(lastClosed.count(), 0);
  ui::testing::WidgetOf(m_sheet)->show();

  // Several at once, and a second Enter on a reading with its chart open brings that one forward.
  monitor::ChartWindow* first = openBy("enter");
  monitor::ChartWindow* again = openBy("enter");
  EXPECT_EQ(first, again);
  m_page->OpenChart({{kBoard, "temp1"}, {kBoard, "fan1"}});
  EXPECT_EQ(m_page->Charts().size(), 3u);  // the fan's unit opens a chart of its own
}

TEST_F(SensorsPageTest, TheContextMenuChartsMutesAndCopies) {
  AttachBoard("demo.toml");
  Open();
  Tick(2);
  const auto select = [&](std::vector<ReadingKey> keys) {
    m_page->View()->clearSelection();
    for (const ReadingKey& key : keys)
      m_page->View()->selectionModel()->select(
          m_page->ViewIndexOf(key), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  const auto action = [](QMenu& menu, const char* name) -> QAction* {
    for (QAction* a : menu.findChildren<QAction*>())
      if (a->objectName() == name) return a;
    return nullptr;
  };
  // A chart of two temperatures, and a third added to it.
  select({{kBoard, "temp1"}, {kBoard, "temp2"}});
  std::unique_ptr<QMenu> menu = m_page->MakeContextMenu();
  ASSERT_TRUE(action(*menu, "openChart"));
  action(*menu, "openChart")->trigger();
  ASSERT_EQ(m_page->Charts().size(), 1u);
  monitor::ChartWindow* chart = m_page->Charts().front();
  EXPECT_EQ(chart->CurveCount(), 2);
  select({{kBoard, "temp3"}});
  menu = m_page->MakeContextMenu();
  QMenu* add = menu->findChild<QMenu*>();
  ASSERT_TRUE(add && add->isEnabled());
  ASSERT_EQ(add->actions().size(), 1);
  add->actions().front()->trigger();
  EXPECT_EQ(chart->CurveCount(), 3);

  // Mute writes the user's file, which a new start reads back; unmute takes it out.
  select({{kBoard, "fan1"}});
  menu = m_page->MakeContextMenu();
  ASSERT_EQ(action(*menu, "mute")->text(), "Mute alerts");
  action(*menu, "mute")->trigger();
  EXPECT_TRUE(monitor::SensorPreferences(m_preferencesPath).IsMuted({kBoard, "fan1"}));
  EXPECT_TRUE(m_page->ViewIndexOf({kBoard, "fan1"}).data(Model::kMutedRole).toBool());
  menu = m_page->MakeContextMenu();
  ASSERT_EQ(action(*menu, "mute")->text(), "Unmute alerts");
  action(*menu, "mute")->trigger();
  EXPECT_FALSE(monitor::SensorPreferences(m_preferencesPath).IsMuted({kBoard, "fan1"}));
  EXPECT_FALSE(m_page->ViewIndexOf({kBoard, "fan1"}).data(Model::kMutedRole).toBool());

  // Copy: the rows selected as text, each figure with its unit.
  select({{kBoard, "temp2"}});
  const QString copied = m_page->CopySelection();
  EXPECT_TRUE(copied.startsWith(QString(kBoard) + "\tCPU A Temp.\t")) << copied.toStdString();
  EXPECT_TRUE(copied.endsWith("\tmax 80.0 \u00B0C")) << copied.toStdString();
  EXPECT_EQ(QApplication::clipboard()->text(), copied);
  QApplication::clipboard()->clear();
  select({{kBoard, "fan1"}});
  QTest::keyClick(m_page->View(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QString(kBoard) + "\tCPU A Fan\t"))
      << QApplication::clipboard()->text().toStdString();

  // The unit box: the page, its charts and the user's file follow.
  m_page->UnitBox()->setCurrentIndex(1);
  EXPECT_TRUE(Cell(kBoard, "temp2", Model::kCurrent).endsWith("\u00B0F"));
  EXPECT_EQ(monitor::SensorPreferences(m_preferencesPath).Temperature(),
            monitor::TemperatureUnit::Fahrenheit);
}

TEST_F(SensorsPageTest, AMuteThatCannotBeKeptSaysSoAndHoldsForTheRun) {
  AttachBoard("demo.toml");
  // A file where a folder should be: the preferences' folder cannot be made.
  std::ofstream(m_tempDir + "/blocked") << "x";
  m_preferences = std::make_unique<monitor::SensorPreferences>(m_tempDir + "/blocked/sensors.ini");
  Open();
  m_page->SetMuted({{kBoard, "fan1"}}, true);
  EXPECT_TRUE(m_preferences->IsMuted({kBoard, "fan1"}));
  ASSERT_EQ(m_recorder.alerts().size(), 1u);
  EXPECT_NE(m_recorder.texts()[0].find("could not be kept"), std::string::npos)
      << m_recorder.texts()[0];
}

// The unit the user chose holds for the whole window: the hardware page's temperatures too,
// which keep their own text in Celsius.
TEST_F(SensorsPageTest, FahrenheitReachesTheHardwarePage) {
  setenv("XDG_CONFIG_HOME", m_tempDir.c_str(), 1);  // before the program's preferences load
  AttachBoard("demo.toml");
  monitor::HardwarePage hardware(m_state);
  m_sheet.AddPage(hardware);
  ASSERT_TRUE(m_sheet.Create());
  monitor::SensorWorker::Instance().Settle();
  const auto cpuA = [&] {
    const ui::ListView list(hardware.GetDlgItem(monitor::kIdcTemperatureList));
    for (int i = 0; i < list.GetItemCount(); ++i)
      if (list.GetItemText(i, 0) == "CPU A Temp.") return list.GetItemText(i, 1);
    return std::string("(no row)");
  };
  const auto refresh = [&] {
    machine().AdvanceMs(1000);
    ASSERT_TRUE(ui::testing::FireTimer(hardware, monitor::kRefreshTimerId));
    monitor::SensorWorker::Instance().Settle();
  };
  refresh();
  const std::string celsius = cpuA();
  ASSERT_EQ(celsius.substr(celsius.size() - 9), " degree C") << celsius;
  monitor::SensorPreferences& preferences = monitor::SensorPreferences::Instance();
  ASSERT_EQ(preferences.Path(), m_tempDir + "/vardmon/sensors.ini");
  ASSERT_TRUE(preferences.SetTemperature(monitor::TemperatureUnit::Fahrenheit));
  refresh();
  const std::string fahrenheit = cpuA();
  ASSERT_EQ(fahrenheit.substr(fahrenheit.size() - 9), " degree F") << fahrenheit;
  // The demo's temperatures drift by a degree or two from one second to the next.
  EXPECT_NEAR(std::stoi(fahrenheit), std::stoi(celsius) * 9.0 / 5 + 32, 6) << celsius;
  ASSERT_TRUE(preferences.SetTemperature(monitor::TemperatureUnit::Celsius));
  refresh();
  EXPECT_EQ(cpuA().substr(cpuA().size() - 9), " degree C");
  ui::testing::SysCommand(m_sheet, ui::kScClose);
}

TEST(SensorPreferences, ReadsWhatItWroteAndIgnoresWhatItCannotRead) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "sensorspage-preferences.ini").string();
  std::ofstream(path) << "[readings]\nmuted=coretemp-isa-0000/temp1, bad, /x, a/b/c, it87/fan2\n"
                         "temperature=kelvin\n";
  monitor::SensorPreferences read(path);
  EXPECT_EQ(read.Muted(), (std::set<ReadingKey>{{"coretemp-isa-0000", "temp1"}, {"it87", "fan2"}}));
  EXPECT_EQ(read.Temperature(), monitor::TemperatureUnit::Celsius);
  EXPECT_TRUE(read.SetTemperature(monitor::TemperatureUnit::Fahrenheit));
  EXPECT_TRUE(read.SetMuted({"it87", "fan2"}, false));
  monitor::SensorPreferences again(path);
  EXPECT_EQ(again.Muted(), (std::set<ReadingKey>{{"coretemp-isa-0000", "temp1"}}));
  EXPECT_EQ(again.Temperature(), monitor::TemperatureUnit::Fahrenheit);
  std::filesystem::remove(path);
}

TEST_F(SensorsPageTest, NothingToReadShowsWhyAndWhatToDo) {
  AttachBoard("none.toml");
  Open(Config("empty.conf"));
  if (m_feed->Last()->AnyReading()) GTEST_SKIP() << "this machine's kernel has sensors";
  EXPECT_FALSE(m_page->Reason()->isHidden());
  EXPECT_TRUE(m_page->View()->isHidden());
  const std::string text = m_page->Reason()->text().toStdString();
  for (const char* part : {"no monitoring hardware found", "systemctl enable --now mbsensed",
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
};

TEST_F(KernelSensorsPageTest, KernelChipsWithTheirAlarmsAndExtremesAndTheBoardChipOnce) {
  ASSERT_EQ(fixture::AddTree(Tree("it87")), "");
  ASSERT_EQ(fixture::AddTree(Tree("coretemp")), "");
  AttachBoard("demo.toml");
  Open();
  std::set<std::string> chips;
  for (int r = 0; r < m_page->Proxy()->rowCount(); ++r)
    chips.insert(m_page->Proxy()->index(r, 0).data(Model::kChipRole).toString().toStdString());
  // The ITE chip on the ports 0x290 is the board's chip, which its kernel driver serves: shown
  // once, from the kernel.
  EXPECT_EQ(chips, (std::set<std::string>{"coretemp-isa-0000", "it8728-isa-0290"}));
  const std::string it87 = "it8728-isa-0290";
  EXPECT_TRUE(Badged(it87, "temp2"));
  EXPECT_FALSE(Badged(it87, "temp3"));
  EXPECT_EQ(Cell(it87, "temp1", Model::kCurrent), "38.0 \u00B0C");
  EXPECT_EQ(Cell(it87, "temp1", Model::kLimits), "min 10.0 \u00B0C, max 60.0 \u00B0C");
  // No line says the board's chip is missing: it is there, from the kernel.
  EXPECT_FALSE(m_page->Hint()->text().contains("No motherboard chip"));

  const std::string input = "/sys/devices/platform/it87.656/hwmon/hwmon1/temp1_input";
  ASSERT_TRUE(fixture::UnderMounts(input));
  for (const int millidegrees : {36000, 41000, 39000}) {
    std::ofstream(input) << millidegrees << "\n";
    Tick(1);
  }
  EXPECT_EQ(Cell(it87, "temp1", Model::kCurrent), "39.0 \u00B0C");
  EXPECT_EQ(Cell(it87, "temp1", Model::kLowest), "36.0 \u00B0C");
  EXPECT_EQ(Cell(it87, "temp1", Model::kHighest), "41.0 \u00B0C");
}

TEST_F(KernelSensorsPageTest, KernelChipsAloneAndTheLineThatSaysWhyTheBoardsIsMissing) {
  ASSERT_EQ(fixture::AddTree(Tree("nct6775")), "");
  AttachBoard("none.toml");
  Open(Config("sensors.conf"));
  EXPECT_TRUE(m_page->Reason()->isHidden());
  ASSERT_EQ(m_page->Proxy()->rowCount(), 1);
  const QModelIndex chip = m_page->Proxy()->index(0, 0);
  EXPECT_TRUE(chip.data().toString().startsWith("nct6775")) << chip.data().toString().toStdString();
  EXPECT_GT(m_page->Proxy()->rowCount(chip), 5);
  EXPECT_TRUE(m_page->Hint()->text().startsWith("No motherboard chip: no monitoring hardware"))
      << m_page->Hint()->text().toStdString();
}

}  // namespace
