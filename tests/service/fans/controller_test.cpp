// The controller in closed loop on a small plant, on a virtual clock: curves followed, every
// fail-safe, the saved state and the release, calibration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "config_files.h"
#include "controller.h"
#include "curves.h"
#include "fake_plant.h"
#include "state_file.h"

namespace {

using fans::Control;
using fans::ControlKind;
using fans::Controller;
using fanstest::Plant;

// The static is filled on the first call, which also creates the directory; later calls just join
// a name to it. The process id in its name keeps test processes running at the same time from
// sharing state and configuration files.
std::string TempPath(const std::string& name) {
  static const std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / ("fans-test-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir + "/" + name;
}

// Two fans, each cooling its own temperature; fan 1 on a curve, fan 2 on a fixed duty.
const char* kConfig = R"(
interval = 1
[curves.cpu]
sensor = "sim-isa-0290/temp1"
points = [[30, 20], [50, 50], [70, 100]]
[curves.case]
sensor = "sim-isa-0290/temp2"
points = [[30, 30], [60, 80]]
[curves.both]
max = ["cpu", "case"]
[fans.cpu]
output = "sim-isa-0290/pwm1"
control = "cpu"
start = 30
stop = 20
failsafe = 80
[fans.case]
output = "sim-isa-0290/pwm2"
control = "40%"
[profiles.quiet]
cpu = "30%"
case = "firmware"
)";

// Tests work on the plant from both ends: they change its fields by hand to play the firmware, the
// load or a fault, and read back what the controller wrote there. The controller's own view comes
// from StatusOf and from the collected log.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plant.fans.resize(2);
    plant.fans[1].firmwareDuty = 77;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name of a parameterized test contains a slash, as in
    // "IsRefusedWithItsMessageAndChangesNothing/Syntax". Left in, it would make the state path
    // point into a subdirectory that nobody created.
    std::replace(name.begin(), name.end(), '/', '-');
    statePath = TempPath(name + ".state");
    // A state file left by an earlier run under the same process id would upset the tests that
    // check whether the file exists.
    std::filesystem::remove(statePath);
    controller = std::make_unique<Controller>(catalog, temps, clock, statePath,
                                              [this](const std::string& line) { log += line + "\n"; });
  }
  // For configurations expected to be good. Parsing checks the text alone, while Controller::Load
  // can still refuse it, so both results are asserted. A failed ASSERT here leaves this helper,
  // not the test that called it.
  void Load(const std::string& text) {
    fans::ConfigResult r = fans::ParseConfig(text, "fans.toml");
    ASSERT_TRUE(r.config) << (r.errors.empty() ? "" : r.errors.front());
    const fans::Outcome o = controller->Load(*r.config, {});
    ASSERT_TRUE(o.ok) << o.text;
  }
  // One round is tick, callback, then plant and clock moved by the same interval. The callback
  // therefore sees the duty just written next to the very temperature it was computed from. After
  // the last round the clock already stands one interval on, so a bare Tick() that follows is an
  // ordinary one.
  void Run(int ticks, const std::function<void(int)>& after = {}) {
    for (int i = 0; i < ticks; ++i) {
      controller->Tick();
      if (after) after(i);
      plant.Advance(controller->Interval());
      clock.Advance(controller->Interval());
    }
  }
  // Duties are held as 0 to 255, so a percentage is rounded to a step of about 0.4: 30 % is 76.5
  // and must land on 76 or 77, that is 29.8 or 30.2 %. This is why the comparisons allow 0.5.
  double DutyPercent(size_t i) const { return 100.0 * plant.fans[i].duty / 255; }
  // An output without a status records a failure and yields a default FanStatus, so the caller's
  // checks still run instead of stopping there.
  fans::FanStatus StatusOf(const std::string& output) {
    for (const fans::FanStatus& s : controller->Status())
      if (s.output == output) return s;
    ADD_FAILURE() << "no status for " << output;
    return {};
  }

  // The order of these members matters. The catalog and the temperatures refer to the plant, and
  // the controller uses all of them, the clock and the log. Declared last, it is destroyed first,
  // and its destructor still writes to the outputs when it gives them back.
  Plant plant;
  fanstest::PlantCatalog catalog{plant};
  fanstest::PlantTemperatures temps{plant};
  fanstest::VirtualClock clock;
  std::string statePath, log;
  std::unique_ptr<Controller> controller;
};

TEST_F(ControllerTest, DutyFollowsTheCurveWithinATickOfALoadStepAndTheTemperatureSettles) {
  Load(kConfig);
  plant.fans[0].loadWatts = 20;
  Run(120);
  plant.fans[0].loadWatts = 120;  // a load step
  std::vector<double> history;
  Run(600, [&](int) {
    // The duty written on this tick is the curve's at the temperature read on this tick.
    const double read = std::round(plant.fans[0].celsius * 1000) / 1000;
    // The curve is worked out afresh here rather than taken from the controller. At 60 °C, halfway
    // between the points at 50 and 70, it asks for 75 %.
    const double want = fans::DutyOnPoints({{30, 20}, {50, 50}, {70, 100}}, read);
    EXPECT_NEAR(DutyPercent(0), want, 0.5) << "at " << read << " °C";
    history.push_back(plant.fans[0].celsius);
  });
  // Settled: the last minute moves by less than a tenth of a degree, and the fan works harder
  // than before the step.
  const auto [lo, hi] = std::minmax_element(history.end() - 60, history.end());
  EXPECT_LT(*hi - *lo, 0.1);
  // The curve gives 50 % at 50 °C, so a higher duty also means that the plant settled above that
  // temperature.
  EXPECT_GT(DutyPercent(0), 50);
  EXPECT_NEAR(DutyPercent(1), 40, 0.5);
}

// Steps a CurveSet directly, without controller or plant. The curve rises by 2.5 % per degree.
// While the temperature falls, the curve is read at a reference 4 degrees above it, and that
// reference never rises on the way down: at 48 it stays at 50, at 45 it becomes 49, which gives
// (49 - 30) * 2.5 = 47.5.
TEST_F(ControllerTest, HysteresisHoldsTheDutyOnTheWayDown) {
  fans::CurveConfig c;
  c.name = "c";
  c.sensor = "s/temp1";
  c.points = {{30, 0}, {70, 100}};
  c.hysteresis = 4;
  fans::CurveSet set({{"c", c}});
  // Each call steps the same set once more, so a result depends on the calls before it and the
  // expectations below can't be reordered.
  auto at = [&](double celsius) {
    set.Step({{"s/temp1", {celsius, {}}}}, 1);
    return *set.Value("c").duty;
  };
  EXPECT_DOUBLE_EQ(at(50), 50);
  EXPECT_DOUBLE_EQ(at(48), 50);    // within the hysteresis: held
  EXPECT_DOUBLE_EQ(at(45), 47.5);  // 5 below: read 4 degrees behind, at 49
  EXPECT_DOUBLE_EQ(at(40), 35);    // read at 44
  EXPECT_DOUBLE_EQ(at(60), 75);    // rising follows at once
}

// A proportional term alone leaves a lasting error under a constant load. The integral has to
// build up the duty that holds 45 °C, hence the long run before the single check.
TEST_F(ControllerTest, PidHoldsItsTargetTemperature) {
  Load(R"(
[curves.hold]
sensor = "sim-isa-0290/temp1"
target = 45
p = 8
i = 0.5
[fans.cpu]
output = "sim-isa-0290/pwm1"
control = "hold"
)");
  plant.fans[0].loadWatts = 80;
  Run(900);
  EXPECT_NEAR(plant.fans[0].celsius, 45, 0.5);
}

// Every way the controller can be unsure, each on the plant.
struct FailSafeCase {
  // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Applied between two ticks, so the next tick is the first that can see it.
  std::function<void(Plant&)> fault;
  double duty;          // percent expected on the tick the fault is seen
  const char* logged;
};

class FailSafe : public ControllerTest, public ::testing::WithParamInterface<FailSafeCase> {};

TEST_P(FailSafe, DrivesTheFanUpOnTheTickTheFaultIsSeen) {
  Load(kConfig);
  plant.fans[0].loadWatts = 10;
  Run(60);
  // Without a duty clearly below the fail-safe value beforehand, neither the rise to 80 nor the
  // later return below 50 would prove anything.
  ASSERT_LT(DutyPercent(0), 50);
  GetParam().fault(plant);
  // A bare tick instead of Run: the duty must already be right on the first tick after the fault,
  // before the plant or the clock moves again.
  controller->Tick();
  EXPECT_NEAR(DutyPercent(0), GetParam().duty, 0.5);
  EXPECT_NE(log.find(GetParam().logged), std::string::npos) << log;
  EXPECT_TRUE(StatusOf(plant.OutputId(0)).failsafe);
  // The other fan depends on nothing that failed.
  EXPECT_NEAR(DutyPercent(1), 40, 0.5);
  // Readable again, the curve has the fan again.
  plant.fans[0].sensorVanished = plant.fans[0].sensorUnreadable = false;
  // The first of these two ticks falls on the same clock time as the bare one above, the second
  // one interval later.
  Run(2);
  EXPECT_LT(DutyPercent(0), 50);
  const fans::FanStatus back = StatusOf(plant.OutputId(0));
  EXPECT_FALSE(back.failsafe);
  EXPECT_EQ(back.error, "");
  EXPECT_NE(log.find("under control again"), std::string::npos) << log;
}

// The expected 80 is the failsafe value of fans.cpu in kConfig.
INSTANTIATE_TEST_SUITE_P(
    Sources, FailSafe,
    ::testing::Values(
        FailSafeCase{"Vanished", [](Plant& p) { p.fans[0].sensorVanished = true; }, 80, "temp1: vanished"},
        FailSafeCase{"Unreadable", [](Plant& p) { p.fans[0].sensorUnreadable = true; }, 80, "temp1: I/O error"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first fan's own temperature stays readable, but a maximum over a missing part is unknown.
// Going on with the remaining curve could give too little cooling, so the fan takes its failsafe
// duty of 80 %.
TEST_F(ControllerTest, AMaximumOfCurvesGoesFailSafeWhenAnyPartIsUnreadable) {
  std::string text = kConfig;
  text.replace(text.find("control = \"cpu\""), 15, "control = \"both\"");
  Load(text);
  Run(30);
  plant.fans[1].sensorVanished = true;  // only the case curve's temperature
  controller->Tick();
  EXPECT_NEAR(DutyPercent(0), 80, 0.5);
}

// A stall is answered with full duty, 255, and not with the 80 % set as failsafe. The alarm must
// also clear by itself once the fan can turn again.
TEST_F(ControllerTest, AStalledFanGoesToFullAndRaisesAnAlarm) {
  Load(kConfig);
  Run(30);
  plant.fans[0].blocked = true;
  int ticksToFull = -1;
  Run(30, [&](int i) {
    // Keeps the first tick at full duty, counted from 0 after the blocking. If the fan never gets
    // there the value stays -1 and fails the lower bound.
    if (ticksToFull < 0 && plant.fans[0].duty == 255) ticksToFull = i;
  });
  // The fan needs some ticks to run down, then 3 at 0 RPM.
  EXPECT_GE(ticksToFull, 3);
  EXPECT_LE(ticksToFull, 25);
  EXPECT_TRUE(StatusOf(plant.OutputId(0)).stalled);
  EXPECT_NE(log.find("ALARM sim-isa-0290/pwm1: the fan stalled"), std::string::npos) << log;
  plant.fans[0].blocked = false;
  Run(10);
  EXPECT_FALSE(StatusOf(plant.OutputId(0)).stalled);
  EXPECT_LT(plant.fans[0].duty, 255);
}

// Mode 1 is the controller's manual mode and 2 the automatic one. A single tick must notice the
// change, write the mode back and count it in reasserts.
TEST_F(ControllerTest, AModeChangedBehindItIsNoticedCountedAndTakenBack) {
  Load(kConfig);
  Run(10);
  plant.fans[0].mode = 2;  // firmware after a resume
  plant.fans[0].firmwareDuty = 10;
  Run(1);
  EXPECT_EQ(plant.fans[0].mode, 1);
  EXPECT_EQ(StatusOf(plant.OutputId(0)).reasserts, 1);
  EXPECT_NE(log.find("its mode was changed to automatic"), std::string::npos) << log;
}

// A step of 5 lets the duty move by at most 5 points a tick, which makes the starting point of the
// limit visible in the result. Run leaves the clock 1 s past the last tick, so with the 3600 s
// added below the jump is logged as 3601.0 s.
TEST_F(ControllerTest, AClockJumpReReadsEveryOutputBeforeWriting) {
  std::string text = kConfig;
  text.replace(text.find("failsafe = 80"), 13, "failsafe = 80\nstep = 5");
  Load(text);
  Run(60);
  const int before = plant.fans[0].duty;
  // A suspend: the clock leaps, and the firmware set its own duty and mode meanwhile.
  clock.Advance(3600);
  // In automatic mode the output holds the firmware's 255, or 100 %. The curve wants less, so one
  // limited step down from there ends at 95 %.
  plant.fans[0].mode = 2;
  plant.fans[0].firmwareDuty = 255;
  controller->Tick();
  EXPECT_NE(log.find("the clock jumped by 3601.0 s"), std::string::npos) << log;
  EXPECT_EQ(plant.fans[0].mode, 1);
  // The step limit starts from what the output held after the resume, not from before.
  EXPECT_NEAR(DutyPercent(0), 95, 0.5);
  EXPECT_NE(plant.fans[0].duty, before);
}

// The two outputs start in different modes on purpose: in mode 2 the saved duty is the firmware's
// 140, in mode 1 it is the written 201. Both kinds must come back exactly.
TEST_F(ControllerTest, StateIsSavedBeforeTheFirstWriteAndEveryOutputIsGivenBack) {
  plant.fans[0].mode = 2;
  plant.fans[0].firmwareDuty = 140;
  plant.fans[1].mode = 1;
  plant.fans[1].duty = 201;
  Load(kConfig);
  // Loading alone leaves no state file; the first tick creates it.
  ASSERT_FALSE(std::filesystem::exists(statePath));
  controller->Tick();
  std::ifstream in(statePath);
  std::stringstream saved;
  saved << in.rdbuf();
  std::vector<fans::SavedOutput> entries;
  std::string error;
  ASSERT_TRUE(fans::ParseState(saved.str(), &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].original, (fans::OutputValues{2, 140}));
  EXPECT_EQ(entries[1].original, (fans::OutputValues{1, 201}));
  Run(20);
  // Destroying the controller is what releases the outputs, and it removes the state file as well.
  controller.reset();
  EXPECT_EQ(plant.fans[0].mode, 2);
  EXPECT_EQ(plant.fans[0].firmwareDuty, 140);
  EXPECT_EQ(plant.fans[1].mode, 1);
  EXPECT_EQ(plant.fans[1].duty, 201);
  EXPECT_FALSE(std::filesystem::exists(statePath));
}

TEST_F(ControllerTest, RestoringFromTheStateFileGivesEveryOutputBack) {
  plant.fans[0].mode = 2;
  plant.fans[0].firmwareDuty = 140;
  Load(kConfig);
  Run(5);
  // The service dies without releasing: only the state file knows.
  const fans::OutputValues now{plant.fans[0].mode, plant.fans[0].duty};
  // Unless the controller had really taken the output over, the restore below would have nothing
  // to undo.
  ASSERT_EQ(now.mode, 1);
  // A second catalog on the same plant plays the next process, which knows nothing of the outputs
  // the first one opened.
  fanstest::PlantCatalog fresh(plant);
  const fans::RestoreReport report = fans::RestoreFromState(statePath, fresh);
  EXPECT_TRUE(report.found);
  EXPECT_TRUE(report.complete);
  EXPECT_EQ(plant.fans[0].mode, 2);
  EXPECT_EQ(plant.fans[0].firmwareDuty, 140);
  EXPECT_FALSE(std::filesystem::exists(statePath));
}

// The third output still appears in the status, as Untouched, but it must not even be opened: the
// catalog counts two, those of the configured fans.
TEST_F(ControllerTest, NothingTheConfigurationDoesNotNameIsClaimed) {
  plant.fans.resize(3);
  plant.fans[2].mode = 2;
  Load(kConfig);
  Run(10);
  ASSERT_EQ(catalog.opened.size(), 2u);
  EXPECT_EQ(plant.fans[2].mode, 2);
  EXPECT_EQ(StatusOf(plant.OutputId(2)).phase, fans::Phase::Untouched);
}

// A profile or control that is set shows on the outputs after the next tick, hence the Run(1)
// after each change. "full" works although kConfig defines only "quiet".
TEST_F(ControllerTest, ProfilesAndSetSwitchFansAndFirmwareReleases) {
  plant.fans[1].mode = 2;
  Load(kConfig);
  Run(5);
  EXPECT_TRUE(controller->SetProfile("quiet").ok);
  Run(1);
  EXPECT_NEAR(DutyPercent(0), 30, 0.5);
  EXPECT_EQ(plant.fans[1].mode, 2);  // "firmware": given back
  EXPECT_EQ(StatusOf(plant.OutputId(1)).phase, fans::Phase::Released);
  EXPECT_TRUE(controller->SetProfile("full").ok);
  Run(1);
  EXPECT_EQ(plant.fans[0].duty, 255);
  EXPECT_EQ(plant.fans[1].duty, 255);
  EXPECT_TRUE(controller->SetControl("cpu", Control{ControlKind::Fixed, 60, {}}).ok);
  Run(1);
  EXPECT_NEAR(DutyPercent(0), 60, 0.5);
  // An unknown profile, fan or curve is refused by the call itself.
  EXPECT_FALSE(controller->SetProfile("loud").ok);
  EXPECT_FALSE(controller->SetControl("nosuch", Control{}).ok);
  EXPECT_FALSE(controller->SetControl("cpu", Control{ControlKind::Curve, 0, "nosuch"}).ok);
}

// The 10 % asked for lies below the stop duty of 20, where the fan would stall. With never_stop it
// is raised to 20 instead of being cut to 0; the check waits ten ticks so that it sees the settled
// duty.
TEST_F(ControllerTest, ShapingKeepsAFanFromStallingBelowItsStopDuty) {
  Load(R"(
[fans.cpu]
output = "sim-isa-0290/pwm1"
control = "10%"
start = 30
stop = 20
never_stop = true
)");
  Run(10);
  EXPECT_NEAR(DutyPercent(0), 20, 0.5);  // turns at its stop duty
  EXPECT_GT(plant.fans[0].rpm, 0);
}

TEST_F(ControllerTest, CalibrationFindsStartStopAndTopWithinOneStep) {
  plant.fans[0].startDuty = 37;
  plant.fans[0].stopDuty = 18;
  plant.fans[0].topDuty = 72;
  Load(kConfig);
  std::vector<fans::CalibrationResult> results;
  // Replaces the fixture's controller with one that has a callback for calibration results. The
  // plant's mode and duty are set after this exchange, so they are what the new controller finds
  // and must give back.
  controller = std::make_unique<Controller>(catalog, temps, clock, statePath, [](const std::string&) {},
                                            [&](const fans::CalibrationResult& r) {
                                              results.push_back(r);
                                              return std::string("kept");
                                            });
  plant.fans[0].mode = 2;
  plant.fans[0].firmwareDuty = 99;
  Load(R"(
[calibration]
settle = 6
step = 5
[fans.cpu]
output = "sim-isa-0290/pwm1"
control = "firmware"
)");
  ASSERT_TRUE(controller->StartCalibration("cpu").ok);
  // The bound ends the test if the calibration never does; the size check below then fails and
  // prints how far it got.
  for (int i = 0; i < 600 && controller->Calibrating(); ++i) Run(1);
  ASSERT_EQ(results.size(), 1u) << StatusOf(plant.OutputId(0)).calibration;
  // The search moves in steps of 5, so start and stop may come out up to 5 too high but not too
  // low, since a fan does not start below 37 or keep turning below 18. A start between 37 and 42
  // passes.
  const fans::Calibration& c = results[0].values;
  EXPECT_NEAR(c.start, 37, 5);
  EXPECT_GE(c.start, 37);
  EXPECT_NEAR(c.stop, 18, 5);
  EXPECT_GE(c.stop, 18);
  EXPECT_NEAR(c.top, 72, 5);
  EXPECT_NEAR(c.topRpm, 2000, 20);
  // Given back as it was found.
  EXPECT_EQ(plant.fans[0].mode, 2);
  EXPECT_EQ(plant.fans[0].firmwareDuty, 99);
}

// The fan is handed back to its original duty before calibrating, so 120 is also what an abort has
// to restore.
TEST_F(ControllerTest, CalibrationAbortsAndRestoresAtOnceWhenAWatchedTemperatureIsTooHot) {
  plant.fans[0].mode = 1;
  plant.fans[0].duty = 120;
  Load(R"(
[calibration]
limit = 60
[curves.cpu]
sensor = "sim-isa-0290/temp1"
points = [[30, 20], [70, 100]]
[fans.cpu]
output = "sim-isa-0290/pwm1"
control = "cpu"
)");
  Run(3);
  ASSERT_TRUE(controller->SetControl("cpu", Control{}).ok);  // firmware: released, 120 again
  Run(1);
  ASSERT_EQ(plant.fans[0].duty, 120);
  ASSERT_TRUE(controller->StartCalibration("cpu").ok);
  Run(8);
  // The next tick reads the temperature before the plant moves on, so the message carries exactly
  // 61.0, one degree over the limit.
  plant.fans[0].celsius = 61;
  Run(1);
  EXPECT_FALSE(controller->Calibrating());
  EXPECT_NE(StatusOf(plant.OutputId(0)).calibration.find("aborted: sim-isa-0290/temp1 at 61.0"), std::string::npos);
  EXPECT_EQ(plant.fans[0].mode, 1);
  EXPECT_EQ(plant.fans[0].duty, 120);
}

// ---- Configuration ------------------------------------------------------------------------------

struct BadKey {
  // Names both the test and the configuration file it writes, so each row needs its own.
  const char* name;
  // The first occurrence is the one replaced, and the test stops if there is none, so a change to
  // kConfig may need a matching change here.
  const char* from;  // replaced in kConfig
  const char* to;
  // A part of the refusal's text, not the whole of it.
  const char* message;
};

const BadKey kBadKeys[] = {
    {"Syntax", "interval = 1", "interval = = 1", ":2:"},
    {"UnknownTopKey", "interval = 1", "intervall = 1", ":2: intervall: unknown key"},
    {"Interval", "interval = 1", "interval = 0", ":2: interval: 0 is out of range"},
    {"IntervalType", "interval = 1", "interval = \"1s\"", "interval: must be a number"},
    {"Profile", "interval = 1", "interval = 1\nprofile = \"loud\"", "profile: no profile is named \"loud\""},
    {"CurveSensor", "sensor = \"sim-isa-0290/temp1\"", "sensor = \"temp1\"", "curves.cpu.sensor: \"temp1\" is not a temperature's key"},
    {"CurveNoSensor", "sensor = \"sim-isa-0290/temp1\"\n", "", "curves.cpu.sensor: missing"},
    {"PointsFalling", "[50, 50], [70, 100]", "[50, 50], [40, 100]", "curves.cpu.points[2]: temperatures must rise"},
    {"PointsOne", "[[30, 20], [50, 50], [70, 100]]", "[[30, 20]]", "curves.cpu.points: must be a list of at least two"},
    {"PointDuty", "[70, 100]", "[70, 101]", "curves.cpu.points[2]: 101 is out of range"},
    {"PointsLessDuty", "[70, 100]", "[70, 40]", "a hotter point must not ask for less duty"},
    {"Hysteresis", "points = [[30, 30], [60, 80]]", "points = [[30, 30], [60, 80]]\nhysteresis = -1", "curves.case.hysteresis: -1 is out of range"},
    {"TwoKinds", "max = [\"cpu\", \"case\"]", "max = [\"cpu\", \"case\"]\ntarget = 50", "curves.both: needs exactly one of"},
    {"MaxUnknown", "max = [\"cpu\", \"case\"]", "max = [\"cpu\", \"gpu\"]", "curves.both.max: no curve is named \"gpu\""},
    {"MaxCycle", "max = [\"cpu\", \"case\"]", "max = [\"cpu\", \"both\"]", "go round in a circle"},
    {"CurveKey", "[curves.case]", "[curves.case]\nslope = 2", "curves.case.slope: unknown key"},
    {"FanOutput", "output = \"sim-isa-0290/pwm1\"", "output = \"hwmon2/fan1\"", "fans.cpu.output: \"hwmon2/fan1\" is not an output's id"},
    {"FanNoOutput", "output = \"sim-isa-0290/pwm1\"\n", "", "fans.cpu.output: missing"},
    {"FanSameOutput", "output = \"sim-isa-0290/pwm2\"", "output = \"sim-isa-0290/pwm1\"", "is driven by fan cpu already"},
    {"FanControl", "control = \"cpu\"", "control = \"gpu\"", "fans.cpu.control: no curve is named \"gpu\""},
    {"FanDuty", "control = \"40%\"", "control = \"140%\"", "fans.case.control: \"140%\" is not a duty"},
    {"FanNoControl", "control = \"40%\"\n", "", "fans.case.control: missing"},
    {"StopAboveStart", "stop = 20", "stop = 40", "fans.cpu.stop: must not be above start (30)"},
    {"Failsafe", "failsafe = 80", "failsafe = 0", "fans.cpu.failsafe: 0 is out of range"},
    {"FailsafeBelowStart", "failsafe = 80", "failsafe = 25", "fans.cpu.failsafe: must be at least start"},
    {"NeverStop", "failsafe = 80", "failsafe = 80\nnever_stop = 1", "fans.cpu.never_stop: must be true or false"},
    {"Step", "failsafe = 80", "failsafe = 80\nstep = 0", "fans.cpu.step: 0 is out of range"},
    {"StallTicks", "failsafe = 80", "failsafe = 80\nstall_ticks = 2.5", "fans.cpu.stall_ticks: must be a whole number"},
    {"Tach", "failsafe = 80", "failsafe = 80\ntach = \"sim-isa-0290/temp1\"", "fans.cpu.tach: \"sim-isa-0290/temp1\" is not a fan input"},
    {"FanKey", "failsafe = 80", "failsafe = 80\nspeed = 3", "fans.cpu.speed: unknown key"},
    {"ProfileFan", "case = \"firmware\"", "gpu = \"firmware\"", "profiles.quiet.gpu: no fan is named \"gpu\""},
    {"ProfileControl", "cpu = \"30%\"", "cpu = \"warm\"", "profiles.quiet.cpu: no curve is named \"warm\""},
    {"Calibration", "interval = 1", "interval = 1\n[calibration]\nlimit = 200", "calibration.limit: 200 is out of range"},
};

class HostileConfig : public ControllerTest, public ::testing::WithParamInterface<BadKey> {};

// The good file is loaded and run first, then overwritten at the same path, as when a user edits a
// configuration in use. The refusal must name the fault and leave the fans and the loaded
// configuration as they were.
TEST_P(HostileConfig, IsRefusedWithItsMessageAndChangesNothing) {
  const std::string good = kConfig;
  std::string bad = good;
  const size_t at = bad.find(GetParam().from);
  ASSERT_NE(at, std::string::npos);
  bad.replace(at, std::strlen(GetParam().from), GetParam().to);

  const std::string path = TempPath(std::string(GetParam().name) + ".toml");
  // No file is created at the second path; the first load must succeed without it.
  fans::ConfigPaths paths{path, TempPath("none.toml")};
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // loaded.
  std::ofstream(path) << good;
  ASSERT_TRUE(fans::LoadConfigFiles(*controller, paths).ok);
  Run(5);
  const std::vector<int> duties{plant.fans[0].duty, plant.fans[1].duty};

  std::ofstream(path, std::ios::trunc) << bad;
  const fans::Outcome o = fans::LoadConfigFiles(*controller, paths);
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.text.find(GetParam().message), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("the configuration in use stays"), std::string::npos);
  // The good configuration still runs, unchanged.
  EXPECT_EQ(controller->config().fans.size(), 2u);
  controller->Tick();
  EXPECT_EQ(plant.fans[0].duty, duties[0]);
  EXPECT_EQ(plant.fans[1].duty, duties[1]);
}

INSTANTIATE_TEST_SUITE_P(EveryKey, HostileConfig, ::testing::ValuesIn(kBadKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// "pwm9" is a well-formed id, so parsing accepts it. That no such output exists comes out only
// when the controller looks it up, and the load must then be refused as a whole, including the
// parts that are fine.
TEST_F(ControllerTest, AConfigurationNamingAMissingOutputChangesNothing) {
  Load(kConfig);
  Run(3);
  std::string text = kConfig;
  text.replace(text.find("sim-isa-0290/pwm2"), 17, "sim-isa-0290/pwm9");
  fans::ConfigResult r = fans::ParseConfig(text, "fans.toml");
  ASSERT_TRUE(r.config);
  const fans::Outcome o = controller->Load(*r.config, {});
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.text.find("fans.case.output: no output sim-isa-0290/pwm9"), std::string::npos) << o.text;
  Run(1);
  EXPECT_NEAR(DutyPercent(1), 40, 0.5);
  EXPECT_EQ(controller->config().fans[1].output, "sim-isa-0290/pwm2");
}

}  // namespace

namespace {

// Counts the reads and returns no temperatures at all, which is enough because the test looks at
// the count and not at the duties.
class CountingTemperatures : public fans::TemperatureSource {
 public:
  fans::Temperatures Read() override {
    ++reads;
    return {};
  }
  int reads = 0;
};

// The controller shares the sensors with every client of the service: with nothing to follow it
// reads none of them.
TEST(ControllerSensors, AreReadOnlyWhenACurveNeedsThem) {
  fanstest::Plant plant;
  plant.fans.resize(1);
  fanstest::PlantCatalog catalog(plant);
  CountingTemperatures temps;
  fanstest::VirtualClock clock;
  const std::string state = (std::filesystem::temp_directory_path() / ("fans-counting-" + std::to_string(getpid()))).string();
  fans::Controller controller(catalog, temps, clock, state, [](const std::string&) {});
  controller.Tick();  // nothing configured
  fans::ConfigResult r = fans::ParseConfig("[fans.a]\noutput = \"sim-isa-0290/pwm1\"\ncontrol = \"50%\"\n", "fans.toml");
  ASSERT_TRUE(r.config);
  ASSERT_TRUE(controller.Load(*r.config, {}).ok);
  controller.Tick();  // a fixed duty
  // Covers both ticks so far: one without a configuration and one with a fixed duty.
  EXPECT_EQ(temps.reads, 0);
  r = fans::ParseConfig("[curves.c]\nsensor = \"sim-isa-0290/temp1\"\npoints = [[30, 30], [60, 90]]\n"
                        "[fans.a]\noutput = \"sim-isa-0290/pwm1\"\ncontrol = \"c\"\n", "fans.toml");
  ASSERT_TRUE(r.config);
  ASSERT_TRUE(controller.Load(*r.config, {}).ok);
  controller.Tick();
  // The same fan now follows a curve, and one tick costs exactly one read.
  EXPECT_EQ(temps.reads, 1);
}

}  // namespace
