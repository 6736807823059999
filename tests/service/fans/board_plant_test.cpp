// The controller in closed loop on the simulated board's plant (boards/demo-fans*.toml): the
// library attached in this process, the board's clock virtual and moved one tick at a time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "board_fixture.h"
#include "board_output.h"
#include "controller.h"
#include "linked_exports.h"
#include "machine_sources.h"
#include "mbsense.h"

namespace {

std::string BoardText(const std::string& file) {
  std::ifstream in(std::string(MBS_BOARDS_DIR) + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class BoardClock : public fans::Clock {
 public:
  explicit BoardClock(boardsim::Machine& m) : m_machine(m) {}
  double Now() override { return static_cast<double>(m_machine.NowMs()) / 1000; }

 private:
  boardsim::Machine& m_machine;
};

// CPU A's temperature (sensor 2) drives the CPU fan on output 1; its curve stays above the fan's
// start duty, so the duty written is the curve's own value.
const char* kConfig = R"(
[calibration]
settle = 3
step = 5
limit = 95
[curves.cpu]
sensor = "mbsense-virtual-0/temp2"
points = [[30, 40], [60, 100]]
[fans.cpu]
output = "mbsense-virtual-0/pwm1"
control = "cpu"
failsafe = 90
)";

class BoardPlant : public SimBoardTest {
 public:
  boardsim::Machine& Board() { return machine(); }
  void Start(const std::string& boardText, const std::string& config = kConfig) {
    AttachToml(boardText);
    exports = readings::LinkedExports();
    temps = std::make_unique<fans::MachineTemperatures>(nullptr, &exports);
    catalog = std::make_unique<fans::BoardOutputCatalog>(fans::LinkedBoardPwmExports());
    clock = std::make_unique<BoardClock>(machine());
    statePath = (std::filesystem::temp_directory_path() / ("fans-board-" + std::to_string(getpid()) + ".state")).string();
    MBS_Get_PwmMode(1, &originalMode, nullptr);
    originalDuty = machine().PwmDuty(1);
    controller = std::make_unique<fans::Controller>(
        *catalog, *temps, *clock, statePath, [this](const std::string& l) { log += l + "\n"; },
        [this](const fans::CalibrationResult& r) {
          calibrations.push_back(r);
          return std::string("kept");
        });
    fans::ConfigResult r = fans::ParseConfig(config, "fans.toml");
    ASSERT_TRUE(r.config) << r.errors.front();
    const fans::Outcome o = controller->Load(*r.config, {});
    ASSERT_TRUE(o.ok) << o.text;
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "controller log:\n%s", log.c_str());
    controller.reset();
    std::filesystem::remove(statePath);
    SimBoardTest::TearDown();
  }
  void Run(int ticks, const std::function<void()>& after = {}) {
    for (int i = 0; i < ticks; ++i) {
      controller->Tick();
      if (after) after();
      machine().AdvanceMs(1000);
    }
  }
  fans::FanStatus Cpu() {
    for (const fans::FanStatus& s : controller->Status())
      if (s.fan == "cpu") return s;
    return {};
  }
  double DutyPercent() { return machine().PwmDuty(1) * 100.0 / 255; }
  void ExpectGivenBack() {
    controller.reset();
    int32_t mode = -1;
    MBS_Get_PwmMode(1, &mode, nullptr);
    EXPECT_EQ(mode, originalMode);
    EXPECT_EQ(machine().PwmDuty(1), originalDuty);
  }

  readings::Exports exports;
  std::unique_ptr<fans::MachineTemperatures> temps;
  std::unique_ptr<fans::BoardOutputCatalog> catalog;
  std::unique_ptr<BoardClock> clock;
  std::string statePath, log;
  int32_t originalMode = -1;
  int originalDuty = -1;
  std::vector<fans::CalibrationResult> calibrations;
  std::unique_ptr<fans::Controller> controller;
};

TEST_F(BoardPlant, ALoadStepIsFollowedWithinATickAndTheTemperatureSettles) {
  // demo-fans with one step of load: idle for two minutes, then a build for good.
  std::string board = BoardText("demo-fans.toml");
  const size_t from = board.find("load_repeat_s = 210");
  const size_t to = board.find("]\n", board.find("load = [", from)) + 2;
  board.replace(from, to - from, "load = [{ at_s = 0, watts = 15 }, { at_s = 120, watts = 60 }]\n");
  Start(board);
  std::vector<double> seen;
  Run(720, [&] {
    const fans::FanStatus s = Cpu();
    ASSERT_TRUE(s.celsius) << s.error;
    // The duty of this tick is the curve's at this tick's temperature.
    EXPECT_NEAR(DutyPercent(), fans::DutyOnPoints({{30, 40}, {60, 100}}, *s.celsius), 0.5) << *s.celsius;
    seen.push_back(*s.celsius);
  });
  EXPECT_GT(seen[200], seen[100] + 2);  // the step warmed it
  const auto [lo, hi] = std::minmax_element(seen.end() - 120, seen.end());
  EXPECT_LE(*hi - *lo, 1.0);  // settled, to the sensor's resolution
  ExpectGivenBack();
}

struct BoardFault {
  const char* name;
  const char* faults;  // added to the board file
  std::function<void(BoardPlant&)> check;
};

class BoardFaults : public BoardPlant, public ::testing::WithParamInterface<BoardFault> {};

TEST_P(BoardFaults, DriveTheFanUp) {
  Start(BoardText("demo-fans.toml") + GetParam().faults);
  Run(20);
  ASSERT_LT(DutyPercent(), 89);
  GetParam().check(*this);
  ExpectGivenBack();
}

INSTANTIATE_TEST_SUITE_P(
    Plant, BoardFaults,
    ::testing::Values(
        BoardFault{"BrokenSensor", "\n[[chip.faults]]\nsensor = \"temp2_c\"\nat_s = 20\nvalue = -100\n",
                   [](BoardPlant& t) {
                     t.Run(1);
                     EXPECT_NEAR(t.DutyPercent(), 90, 0.5);  // on the tick it is seen
                     EXPECT_TRUE(t.Cpu().failsafe);
                     EXPECT_NE(t.Cpu().failsafeReason.find("beyond what it can measure"), std::string::npos);
                   }},
        BoardFault{"StalledFan", "\n[[chip.faults]]\nsensor = \"fan1_rpm\"\nat_s = 20\nvalue = 0\n",
                   [](BoardPlant& t) {
                     t.Run(4);
                     EXPECT_EQ(t.Board().PwmDuty(1), 255);
                     EXPECT_TRUE(t.Cpu().stalled);
                     EXPECT_NE(t.log.find("ALARM mbsense-virtual-0/pwm1: the fan stalled"), std::string::npos) << t.log;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// The ITE chip's outputs have the chip's own automatic mode, which someone else may turn on.
TEST_F(BoardPlant, AModeChangedBehindItAndAClockJumpAreCaught) {
  Start(BoardText("demo-fans-ite.toml"));
  Run(10);
  ASSERT_EQ(MBS_Set_PwmMode(1, MBS_PWM_MODE_AUTO, 0), MBS_PWM_OK);
  Run(1);
  int32_t mode = -1;
  MBS_Get_PwmMode(1, &mode, nullptr);
  EXPECT_EQ(mode, MBS_PWM_MODE_MANUAL);
  EXPECT_EQ(Cpu().reasserts, 1);
  // A suspend: an hour passes and the firmware takes the output.
  machine().AdvanceMs(3600 * 1000);
  ASSERT_EQ(MBS_Set_PwmMode(1, MBS_PWM_MODE_AUTO, 0), MBS_PWM_OK);
  Run(1);
  MBS_Get_PwmMode(1, &mode, nullptr);
  EXPECT_EQ(mode, MBS_PWM_MODE_MANUAL);
  EXPECT_NE(log.find("the clock jumped by 3601.0 s"), std::string::npos) << log;
  EXPECT_EQ(Cpu().reasserts, 2);
  ExpectGivenBack();
}

TEST_F(BoardPlant, CalibrationFindsThePlantsStartStopAndTopWithinOneStep) {
  Start(BoardText("demo-fans.toml"));
  ASSERT_TRUE(controller->StartCalibration("cpu").ok);
  for (int i = 0; i < 900 && controller->Calibrating(); ++i) Run(1);
  ASSERT_EQ(calibrations.size(), 1u) << Cpu().calibration;
  const fans::Calibration& c = calibrations[0].values;
  // The plant: start_duty 80 and stop_duty 50 of 255, 4800 RPM at full duty.
  EXPECT_GE(c.start, 80 * 100.0 / 255);
  EXPECT_LE(c.start, 80 * 100.0 / 255 + 5);
  EXPECT_GE(c.stop, 50 * 100.0 / 255);
  EXPECT_LE(c.stop, 50 * 100.0 / 255 + 5);
  EXPECT_GE(c.top, 95);
  EXPECT_NEAR(c.topRpm, 4800, 4800 * 0.05);
  EXPECT_NE(Cpu().calibration.find("done: start"), std::string::npos);
  ExpectGivenBack();
}

TEST_F(BoardPlant, CalibrationAbortsAndGivesTheFanBackWhenTooHot) {
  std::string config = kConfig;
  config.replace(config.find("limit = 95"), 10, "limit = 35");
  Start(BoardText("demo-fans.toml"), config);
  // Uncontrolled until calibrated: the fan stays the firmware's.
  ASSERT_TRUE(controller->SetControl("cpu", fans::Control{}).ok);
  Run(1);
  ASSERT_TRUE(controller->StartCalibration("cpu").ok);
  // The build of the load schedule heats CPU A past 35 degrees while the fan is slowed.
  for (int i = 0; i < 600 && controller->Calibrating(); ++i) Run(1);
  EXPECT_NE(Cpu().calibration.find("aborted: mbsense-virtual-0/temp2 at"), std::string::npos) << Cpu().calibration;
  EXPECT_TRUE(calibrations.empty());
  int32_t mode = -1;
  MBS_Get_PwmMode(1, &mode, nullptr);
  EXPECT_EQ(mode, originalMode);
  EXPECT_EQ(machine().PwmDuty(1), originalDuty);
}

}  // namespace
