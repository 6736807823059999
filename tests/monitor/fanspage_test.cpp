// The Fans page against the real mbsensed on the simulated plant of boards/demo-fans.toml: the
// curve editor driven with the keyboard and the mouse and applied, the new curve in the service's
// state and the duty following it; refused changes shown next to their field with the service's
// state unchanged; calibration with its progress and Cancel; profiles from the page and the tray;
// the read-only view of a user outside the change group; the page without a service.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "curve_edit.h"
#include "curveeditor.h"
#include "curves.h"
#include "fanclient.h"
#include "fanspage.h"
#include "machinefeed.h"
#include "monitor_fixture.h"
#include "monitorsheet.h"
#include "sensorworker.h"
#include "service_process.h"
#include "testing.h"
#include "trayicon.h"

namespace {

namespace wire = fans::wire;
using monitor::CurveEditor;
using monitor::FansPage;

constexpr uid_t kNobody = 65534;
constexpr gid_t kChangeGroup = 4243;
// Where the child run as another user finds the service, and what it is to check.
constexpr char kChildSocketVariable[] = "MBS_FANSPAGE_CHILD_SOCKET";

// The temperatures the window reads: the board's two (the service reads them too) and a kernel
// one that the service, on its simulated board, does not.
class FixedReader : public monitor::SampleReader {
 public:
  readings::Sample Read() override {
    readings::Sample sample;
    auto chip = [&](const char* name, std::vector<std::pair<const char*, double>> temps) {
      readings::ChipSample c;
      for (const auto& [feature, value] : temps) {
        readings::SampleReading r;
        r.key = {name, feature};
        r.label = std::string(name) + " " + feature;
        r.type = kernel::FeatureType::Temperature;
        r.value = value;
        c.readings.push_back(r);
      }
      sample.chips.push_back(std::move(c));
    };
    chip("mbsense-virtual-0", {{"temp1", 30}, {"temp2", 29}});
    chip("coretemp-isa-0000", {{"temp1", 41}});
    return sample;
  }
};

constexpr char kFansToml[] = R"(
interval = 0.1
profile = "normal"
[calibration]
settle = 0.5
[curves.cpu]
sensor = "mbsense-virtual-0/temp2"
points = [[20, 60], [40, 80], [60, 100]]
[curves.cpu_quiet]
sensor = "mbsense-virtual-0/temp2"
points = [[30, 60], [70, 100]]
[fans.cpu]
output = "mbsense-virtual-0/pwm1"
control = "cpu"
start = 60
stop = 56
[fans.chassis]
output = "mbsense-virtual-0/pwm2"
control = "firmware"
[profiles.normal]
cpu = "cpu"
[profiles.quiet]
cpu = "cpu_quiet"
)";

class FansService {
 public:
  explicit FansService(bool start = true) {
    std::ofstream(dir.File("fans.toml")) << kFansToml;
    config.board = std::string(MBS_BOARDS_DIR) + "/demo-fans.toml";
    config.group = std::to_string(kChangeGroup);
    config.arguments = {"--virtual-clock", "--fans-config", dir.File("fans.toml")};
    if (start) started = service.Start(Socket(), config);
  }
  std::string Socket() const { return dir.File("socket"); }
  // The service's state as any client reads it.
  wire::ListDocument List() const {
    const monitor::FanListReply reply = monitor::ListFans(Socket());
    EXPECT_TRUE(reply.list) << reply.reply.text;
    return reply.list.value_or(wire::ListDocument{});
  }
  servicetest::TempDir dir{0755};
  servicetest::ServiceConfig config;
  servicetest::ServiceProcess service;
  bool started = false;
};

const fans::FanStatus* Output(const wire::ListDocument& list, const std::string& id) {
  for (const fans::FanStatus& s : list.outputs)
    if (s.output == id) return &s;
  return nullptr;
}

const fans::CurveConfig* Curve(const wire::ListDocument& list, const std::string& name) {
  for (const fans::CurveConfig& c : list.curves)
    if (c.name == name) return &c;
  return nullptr;
}

std::vector<std::pair<double, double>> Pairs(const std::vector<fans::CurvePoint>& points) {
  std::vector<std::pair<double, double>> out;
  for (const fans::CurvePoint& p : points) out.emplace_back(p.celsius, p.duty);
  return out;
}

class FansPageTest : public MonitorTest {
 protected:
  void Open(const std::string& socket) {
    auto reader = std::make_shared<std::unique_ptr<monitor::SampleReader>>(std::make_unique<FixedReader>());
    m_feed = std::make_unique<monitor::MachineFeed>([reader] { return std::move(*reader); });
    m_sheet.SetWatchListener([this] { m_feed->Tick(); });
    m_page = std::make_unique<FansPage>(m_state, *m_feed, socket);
    m_sheet.AddPage(*m_page);
    ASSERT_TRUE(m_sheet.Create());
    QWidget* window = m_page->View()->window();
    window->resize(1000, 700);
    window->show();
    Pump();
  }
  void TearDown() override {
    if (m_sheet.HasWindow()) ui::testing::SysCommand(m_sheet, ui::kScClose);
    ui::testing::FlushDeletes();
    m_page.reset();
    m_feed.reset();
    MonitorTest::TearDown();
  }
  // One watch tick: a pass of the feed, the page's list asked for and shown.
  void Pump() {
    ASSERT_TRUE(ui::testing::FireTimer(m_sheet, monitor::kWatchTimerId));
    Settle();
  }
  // Every request of the page answered and shown.
  void Settle() {
    for (int i = 0; i < 8 && (i == 0 || m_page->Pending() > 0); ++i) monitor::SensorWorker::Instance().Settle();
    ASSERT_EQ(m_page->Pending(), 0);
  }
  template <typename T>
  T* Find(const char* name) const {
    T* w = m_page->View()->window()->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString Label(const char* name) const { return Find<QLabel>(name)->isVisible() ? Find<QLabel>(name)->text() : QString(); }
  QPoint At(double celsius, double duty) const {
    return m_page->Editor()->PositionOf({celsius, duty}).toPoint();
  }
  void Check(const std::string& key, bool on) {
    QListWidget* list = Find<QListWidget>("fansSources");
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text().contains(QString::fromStdString(key)))
        list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }

  monitor::MonitorSheet m_sheet{m_state, "test", 0};
  std::unique_ptr<monitor::MachineFeed> m_feed;
  std::unique_ptr<FansPage> m_page;
};

TEST_F(FansPageTest, EditedWithKeyboardAndMouseTheAppliedCurveDrivesTheFan) {
  FansService fans;
  ASSERT_TRUE(fans.started) << fans.service.Log();
  Open(fans.Socket());

  // The table: every output, the mode and profile in force.
  monitor::FansModel* model = m_page->Model();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->index(0, monitor::FansModel::Fan).data().toString(), "cpu (mbsense-virtual-0/pwm1)");
  EXPECT_EQ(model->index(0, monitor::FansModel::Mode).data().toString(), "curve");
  EXPECT_EQ(model->index(1, monitor::FansModel::Mode).data().toString(), "firmware");
  EXPECT_EQ(model->index(0, monitor::FansModel::Control).data().toString(), "cpu  (profile normal)");
  EXPECT_EQ(m_page->Editing(), "mbsense-virtual-0/pwm1");
  CurveEditor* editor = m_page->Editor();
  EXPECT_EQ(Pairs(editor->Points()), (std::vector<std::pair<double, double>>{{20, 60}, {40, 80}, {60, 100}}));
  EXPECT_FALSE(Find<QPushButton>("fansApply")->isEnabled());

  // Keyboard: the first point up by 4 x 5 %.
  editor->setFocus();
  editor->Select(0);
  for (int i = 0; i < 4; ++i) QTest::keyClick(editor, Qt::Key_Up, Qt::ShiftModifier);
  // Mouse: the last point dragged down to 90 %, and a point added at 50 degrees.
  QTest::mousePress(editor, Qt::LeftButton, {}, At(60, 100));
  QTest::mouseMove(editor, At(60, 95));
  QTest::mouseMove(editor, At(60, 90));
  QTest::mouseRelease(editor, Qt::LeftButton, {}, At(60, 90));
  QTest::mouseDClick(editor, Qt::LeftButton, {}, At(50, 88));
  const std::vector<std::pair<double, double>> edited{{20, 80}, {40, 80}, {50, 88}, {60, 90}};
  ASSERT_EQ(Pairs(editor->Points()), edited);
  // Nothing changes until Apply.
  EXPECT_TRUE(m_page->Dirty());
  EXPECT_EQ(Output(fans.List(), "mbsense-virtual-0/pwm1")->control, "cpu");
  Pump();
  EXPECT_EQ(Pairs(editor->Points()), edited) << "a refresh keeps the edits";

  ASSERT_TRUE(Find<QPushButton>("fansApply")->isEnabled());
  Click("fansApply");
  Settle();
  EXPECT_FALSE(m_page->Dirty());
  EXPECT_TRUE(Label("fansApplyMessage").startsWith("Applied: ")) << Label("fansApplyMessage").toStdString();

  // The service holds the new curve, and the fan's duty follows it on the service's ticks.
  const std::string curveName = fans::EditedCurveName("cpu");
  std::optional<fans::FanStatus> fan;
  for (int tries = 0; tries < 100; ++tries) {
    const wire::ListDocument list = fans.List();
    fan = *Output(list, "mbsense-virtual-0/pwm1");
    ASSERT_NE(Curve(list, curveName), nullptr);
    EXPECT_EQ(Pairs(Curve(list, curveName)->points), edited);
    if (fan->control == curveName && fan->celsius && fan->target &&
        std::abs(*fan->target - fans::DutyOnPoints(Curve(list, curveName)->points, *fan->celsius)) < 0.01 &&
        fan->duty && std::abs(*fan->duty - std::max(*fan->target, 56.0)) < 0.5)
      break;
    fan.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fan) << "the duty never followed the new curve\n" << fans.service.Log();
  EXPECT_GE(*fan->target, 80);

  // The page shows what the service holds.
  Pump();
  EXPECT_EQ(Pairs(editor->Points()), edited);
  EXPECT_EQ(model->index(0, monitor::FansModel::Control).data().toString(), "edited curve  (profile normal)");
}

TEST_F(FansPageTest, RefusedChangesShowNextToTheirFieldAndChangeNothing) {
  FansService fans;
  ASSERT_TRUE(fans.started) << fans.service.Log();
  Open(fans.Socket());
  const wire::ListDocument before = fans.List();
  CurveEditor* editor = m_page->Editor();

  // A hotter point asking for less: the last point pressed down below the one before it.
  editor->setFocus();
  editor->Select(2);
  for (int i = 0; i < 6; ++i) QTest::keyClick(editor, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(editor->Points()[2].duty, 70);
  Click("fansApply");
  Settle();
  EXPECT_TRUE(Label("fansPointsMessage").contains("a hotter point must not ask for less duty"))
      << Label("fansPointsMessage").toStdString();
  EXPECT_TRUE(m_page->Dirty()) << "the edits stay to be corrected";

  // A temperature the service does not read.
  QTest::keyClick(editor, Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(editor, Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(editor, Qt::Key_Up, Qt::ShiftModifier);
  Check("coretemp-isa-0000/temp1", true);
  Click("fansApply");
  Settle();
  EXPECT_EQ(Label("fansSensorMessage"), "the service reads no temperature coretemp-isa-0000/temp1");
  EXPECT_EQ(Label("fansPointsMessage"), "");

  // The service's state is as it was.
  const wire::ListDocument after = fans.List();
  EXPECT_EQ(Output(after, "mbsense-virtual-0/pwm1")->control, "cpu");
  EXPECT_EQ(Curve(after, fans::EditedCurveName("cpu")), nullptr);
  EXPECT_EQ(Pairs(Curve(after, "cpu")->points), Pairs(Curve(before, "cpu")->points));

  // Revert: the editor shows the service's curve again.
  Click("fansRevert");
  EXPECT_EQ(Pairs(editor->Points()), (std::vector<std::pair<double, double>>{{20, 60}, {40, 80}, {60, 100}}));
  EXPECT_FALSE(m_page->Dirty());
}

TEST_F(FansPageTest, FixedDutyFirmwareProfilesAndCalibration) {
  FansService fans;
  ASSERT_TRUE(fans.started) << fans.service.Log();
  Open(fans.Socket());

  // A fixed duty from the slider.
  Find<QSlider>("fansFixedDuty")->setValue(75);
  EXPECT_TRUE(Find<QRadioButton>("fansModeFixed")->isChecked());
  Click("fansApply");
  Settle();
  EXPECT_EQ(Output(fans.List(), "mbsense-virtual-0/pwm1")->control, "75%");
  Pump();
  EXPECT_EQ(m_page->Model()->index(0, monitor::FansModel::Mode).data().toString(), "fixed");

  // The profile from the tray's menu, then from the page.
  ui::TrayIcon tray;
  monitor::AddFanProfilesToTray(tray, *m_page);
  EXPECT_EQ(tray.MenuChoices(), (std::vector<std::string>{"full", "normal", "quiet"}));
  ASSERT_TRUE(tray.ChooseMenuChoice("quiet"));
  Settle();
  EXPECT_EQ(fans.List().profile, "quiet");
  EXPECT_EQ(Output(fans.List(), "mbsense-virtual-0/pwm1")->control, "cpu_quiet");
  QComboBox* profile = Find<QComboBox>("fansProfile");
  EXPECT_EQ(profile->currentText(), "quiet");
  const int full = profile->findText("full");
  profile->setCurrentIndex(full);
  emit profile->activated(full);
  Settle();
  EXPECT_EQ(fans.List().profile, "full");

  // Calibration: its progress while it runs; Cancel gives the fan back to the control in force.
  Click("fansCalibrate");
  Settle();
  Pump();
  EXPECT_TRUE(Find<QProgressBar>("fansCalibrationProgress")->isVisible());
  EXPECT_TRUE(Find<QPushButton>("fansCancelCalibration")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>("fansCalibrate")->isEnabled());
  Click("fansCancelCalibration");
  Settle();
  Pump();
  EXPECT_FALSE(Find<QProgressBar>("fansCalibrationProgress")->isVisible());
  EXPECT_EQ(Output(fans.List(), "mbsense-virtual-0/pwm1")->calibration, "aborted on request; back under its control");
  EXPECT_TRUE(Label("fansCalibrationText").contains("aborted on request"));

  // Hand back to firmware: the output is released at once.
  QTest::mouseClick(Find<QRadioButton>("fansModeFirmware"), Qt::LeftButton);
  Click("fansApply");
  Settle();
  const wire::ListDocument released = fans.List();
  const fans::FanStatus* cpu = Output(released, "mbsense-virtual-0/pwm1");
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->control, "firmware");
  EXPECT_EQ(cpu->phase, fans::Phase::Released);
}

TEST_F(FansPageTest, WithoutAServiceThePageSaysHowToStartIt) {
  servicetest::TempDir dir;
  Open(dir.File("no-socket"));
  EXPECT_EQ(Label("fansStatus").toStdString(), monitor::kNoServiceText);
  EXPECT_NE(Label("fansStatus").indexOf("sudo systemctl enable --now mbsensed"), -1);
  EXPECT_EQ(m_page->Model()->rowCount(), 0);
  EXPECT_FALSE(Find<QPushButton>("fansApply")->isEnabled());
  EXPECT_FALSE(Find<QComboBox>("fansProfile")->isEnabled());
}

// What the editor never sends, the service refuses all the same, and keeps its state.
TEST(FansService, ACurveIsCheckedAgainstTheFanAndTheMachine) {
  FansService fans;
  ASSERT_TRUE(fans.started) << fans.service.Log();
  const struct {
    std::vector<std::string> arguments;
    const char* text;
  } cases[] = {
      {{"cpu", "mbsense-virtual-0/temp2", "20:40,60:100", "0"},
       "points: 40% at 20 °C is below the fan's stop duty 56%: it would stall there"},
      {{"cpu", "mbsense-virtual-0/temp9", "20:60,60:100", "0"}, "sensor: the service reads no temperature mbsense-virtual-0/temp9"},
      {{"chassis2", "mbsense-virtual-0/temp2", "20:60,60:100", "0"}, "no fan of the configuration is named or drives \"chassis2\""},
      {{"cpu", "mbsense-virtual-0/temp2", "20:60,60:100", "40"}, "hysteresis: \"40\" is not a number of degrees from 0 to 30"},
  };
  for (const auto& c : cases) {
    const monitor::FanReply reply = monitor::AskFanService(fans.Socket(), {wire::Kind::Curve, c.arguments});
    EXPECT_EQ(reply.kind, monitor::FanReplyKind::Failed) << c.text;
    EXPECT_EQ(reply.text.rfind(c.text, 0), 0u) << reply.text;
  }
  const wire::ListDocument list = fans.List();
  EXPECT_EQ(Output(list, "mbsense-virtual-0/pwm1")->control, "cpu");
  EXPECT_EQ(Curve(list, fans::EditedCurveName("cpu")), nullptr);
  // Over two temperatures: the largest duty of the same points over each.
  const monitor::FanReply two = monitor::AskFanService(
      fans.Socket(), {wire::Kind::Curve, {"cpu", "mbsense-virtual-0/temp1,mbsense-virtual-0/temp2", "20:60,60:100", "2"}});
  ASSERT_EQ(two.kind, monitor::FanReplyKind::Done) << two.text;
  const wire::ListDocument withMax = fans.List();
  const fans::CurveConfig* max = Curve(withMax, fans::EditedCurveName("cpu"));
  ASSERT_NE(max, nullptr);
  EXPECT_EQ(max->kind, fans::CurveKind::Max);
  EXPECT_EQ(max->curves.size(), 2u);
  // Back to one temperature: the parts go.
  ASSERT_EQ(monitor::AskFanService(fans.Socket(), {wire::Kind::Curve, {"cpu", "mbsense-virtual-0/temp2", "20:60,60:100", "2"}}).kind,
            monitor::FanReplyKind::Done);
  const wire::ListDocument one = fans.List();
  EXPECT_EQ(Curve(one, fans::EditedCurveName("cpu"))->kind, fans::CurveKind::Points);
  EXPECT_EQ(Curve(one, fans::EditedCurveName("cpu") + "/1"), nullptr);
}

// The read-only view, run by ReadOnlyForAUserOutsideTheGroup as that user.
TEST_F(FansPageTest, ChildReadOnlyView) {
  const char* socket = std::getenv(kChildSocketVariable);
  if (!socket) GTEST_SKIP() << "run by ReadOnlyForAUserOutsideTheGroup as another user";
  Open(socket);
  ASSERT_EQ(m_page->Model()->rowCount(), 2);
  EXPECT_EQ(Label("fansStatus").toStdString(), monitor::ReadOnlyText(std::to_string(kChangeGroup)));
  // Everything is there to see; nothing can be changed.
  EXPECT_EQ(m_page->Editor()->Points().size(), 3u);
  for (const char* name : {"fansApply", "fansRevert", "fansCalibrate"})
    EXPECT_FALSE(Find<QPushButton>(name)->isEnabled()) << name;
  EXPECT_FALSE(Find<QComboBox>("fansProfile")->isEnabled());
  EXPECT_FALSE(Find<QSlider>("fansFixedDuty")->isEnabled());
  CurveEditor* editor = m_page->Editor();
  editor->setFocus();
  editor->Select(0);
  QTest::keyClick(editor, Qt::Key_Up, Qt::ShiftModifier);
  QTest::mouseDClick(editor, Qt::LeftButton, {}, At(50, 90));
  EXPECT_EQ(Pairs(editor->Points()), (std::vector<std::pair<double, double>>{{20, 60}, {40, 80}, {60, 100}}));
  EXPECT_FALSE(m_page->Dirty());
}

TEST(FansPageAsAnotherUser, ReadOnlyForAUserOutsideTheGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "running the window as another user needs root";
  FansService fans;
  ASSERT_TRUE(fans.started) << fans.service.Log();
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const gid_t none[] = {kNobody};
    if (setgroups(1, none) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(90);
    setenv(kChildSocketVariable, fans.Socket().c_str(), 1);
    // A runtime directory of its own: the fixture's temporary files are made as that user.
    setenv("TMPDIR", "/tmp", 1);
    execl(self, self, "--gtest_filter=FansPageTest.ChildReadOnlyView", static_cast<char*>(nullptr));
    _exit(91);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 91) GTEST_SKIP() << "the test program cannot be run by uid " << kNobody << " from " << self;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the read-only view failed as uid " << kNobody;
  // Its looking changed nothing.
  EXPECT_EQ(Output(fans.List(), "mbsense-virtual-0/pwm1")->control, "cpu");
}

// ---- Pieces without a service -----------------------------------------------------------------

TEST(FansPieces, CalibrationProgressFollowsTheServiceSteps) {
  const struct {
    const char* text;
    std::optional<int> progress;
  } cases[] = {
      {"started: full duty, taking the top speed", 2},
      {"top speed 4800 RPM; lowering the duty", 10},
      {"lowering: 60% gives 3000 RPM", 30},
      {"waiting for the fan to stand still", 62},
      {"raising from standstill: 40% gives 0 RPM", 79},
      {"done: start 60%, stop 55%, top 100% (4800 RPM)", std::nullopt},
      {"aborted on request; the fan is given back", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(monitor::CalibrationProgress(c.text), c.progress) << c.text;
}

TEST(FansPieces, ModeAndBadgeOfAnOutput) {
  auto status = [](fans::Phase phase, const char* control, bool failsafe, bool stalled) {
    fans::FanStatus s;
    s.phase = phase;
    s.control = control;
    s.failsafe = failsafe;
    s.stalled = stalled;
    return s;
  };
  const struct {
    fans::FanStatus status;
    const char* mode;
    const char* alarm;
  } cases[] = {
      {status(fans::Phase::Untouched, "firmware", false, false), "firmware", ""},
      {status(fans::Phase::Released, "cpu", false, false), "firmware", ""},
      {status(fans::Phase::Controlled, "40%", false, false), "fixed", ""},
      {status(fans::Phase::Controlled, "cpu", false, false), "curve", ""},
      {status(fans::Phase::Controlled, "cpu", true, false), "fail-safe", "FAIL-SAFE"},
      {status(fans::Phase::Controlled, "40%", false, true), "fail-safe", "STALLED"},
      {status(fans::Phase::Controlled, "cpu", true, true), "fail-safe", "STALLED"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(monitor::FanModeName(monitor::ModeOf(c.status)), c.mode) << c.status.control;
    EXPECT_EQ(monitor::AlarmOf(c.status), c.alarm) << c.status.control;
  }
}

TEST(FansPieces, ARefreshChangesOnlyTheCellsThatChanged) {
  EnsureApplication();
  wire::ListDocument list;
  for (const char* id : {"a/pwm1", "a/pwm2"}) {
    fans::FanStatus s;
    s.output = id;
    s.control = "firmware";
    s.rpm = 1000;
    list.outputs.push_back(s);
  }
  monitor::FansModel model;
  model.Apply(list);
  std::vector<std::pair<QModelIndex, QModelIndex>> changed;
  int resets = 0;
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& a, const QModelIndex& b) { changed.emplace_back(a, b); });
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  list.outputs[1].rpm = 1200;
  list.outputs[1].stalled = true;
  list.outputs[1].phase = fans::Phase::Controlled;
  model.Apply(list);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].first.row(), 1);
  EXPECT_EQ(changed[0].first.column(), monitor::FansModel::Fan) << "the badge";
  EXPECT_EQ(changed[0].second.column(), monitor::FansModel::Alarm);
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(model.index(1, monitor::FansModel::Alarm).data().toString(), "STALLED");
  EXPECT_TRUE(model.index(1, 0).data(monitor::FansModel::kAlarmRole).toBool());
  // Another set of outputs is another table.
  list.outputs.pop_back();
  model.Apply(list);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(model.rowCount(), 1);
}

TEST(FansPieces, EditedCurvesAreCheckedFieldByField) {
  const struct {
    const char *sensors, *points, *hysteresis, *error;
  } cases[] = {
      {"mbsense-virtual-0/temp2", "20:60,40:80", "3", ""},
      {"a/temp1,b/temp2", "-10:0,150:100", "0", ""},
      {"a/fan1", "20:60,40:80", "3", "sensor: \"a/fan1\" is not a temperature's key"},
      {"a/temp1,a/temp1", "20:60,40:80", "3", "sensor: a/temp1 is named twice"},
      {"a/temp1,a/temp2,a/temp3,a/temp4,a/temp5", "20:60,40:80", "3", "sensor: at most 4"},
      {"a/temp1", "20:60", "3", "points: a curve has 2 to 16 points"},
      {"a/temp1", "20:60,40", "3", "points: \"40\" is not degrees:duty"},
      {"a/temp1", "20:60,40:x", "3", "points: \"40:x\" is not degrees:duty"},
      {"a/temp1", "20:60,40:180", "3", "points: 180% at 40 °C is outside"},
      {"a/temp1", "40:60,40:80", "3", "points: temperatures must rise"},
      {"a/temp1", "20:80,40:60", "3", "points: a hotter point must not ask for less duty"},
      {"a/temp1", "20:60,40:80", "31", "hysteresis: \"31\" is not a number of degrees from 0 to 30"},
      {"a/temp1", "20:60,40:80", "nan", "hysteresis:"},
  };
  for (const auto& c : cases) {
    fans::EditedCurve curve;
    std::string error;
    const bool ok = fans::ParseEditedCurve(c.sensors, c.points, c.hysteresis, &curve, &error);
    EXPECT_EQ(ok, *c.error == '\0') << c.points << ": " << error;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    if (ok) EXPECT_EQ(fans::FormatPoints(curve.points), c.points);
  }
}

}  // namespace
