// The controller on kernel outputs: a fixture hwmon tree in a private mount namespace (root only)
// with the kernel-side plant answering pwmN writes (tests/fanplant); and the real mbsensed giving
// back every output of a fixture tree after SIGTERM, and after SIGKILL through --restore-fans.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "config_files.h"
#include "controller.h"
#include "fake_plant.h"
#include "fans.h"
#include "hwmon_source.h"
#include "kernel_output.h"
#include "kernel_plant.h"
#include "plant_model.h"
#include "machine_sources.h"
#include "service_process.h"
#include "sysfs_fixture.h"

namespace {


constexpr const char* kDir = "/sys/devices/platform/nct6775.656/hwmon/hwmon3";
constexpr const char* kChip = "nct6798-isa-0290";

std::string Tree() { return std::string(MBS_TEST_DATA_DIR) + "/trees/nct6798.tree"; }

// A file that can't be opened leaves v at -1, because the extraction never starts, so a missing
// attribute can't pass for a duty or mode the tests expect.
int ReadInt(const std::string& name) {
  std::ifstream in(std::string(kDir) + "/" + name);
  int v = -1;
  in >> v;
  return v;
}

// Mounts the recorded tree afresh for each test. The tests built on it read attributes through
// kDir, so the tree must hold the chip at that path.
class KernelFans : public ::testing::Test {
 protected:
  void SetUp() override {
    // A non-empty string is the reason the private mount can't be had, and it turns the test into
    // a skip. GTEST_SKIP only returns from this SetUp, so a derived SetUp has to check IsSkipped()
    // itself.
    if (const std::string why = fixture::EnterPrivateSysfs(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(fixture::ClearTree(), "");
    ASSERT_EQ(fixture::AddTree(Tree()), "");
  }
};

// One CPU fan on pwm1 (fan1) cooling temp1, whose load steps from 15 W to 100 W at 120 s; the
// fixture's other outputs idle.
boardsim::plant::PlantConfig CpuPlant() {
  boardsim::plant::PlantConfig config;
  config.ambientC = 25;
  // Duties here are raw values of 255, unlike the percentages in the controller's config: 70 is
  // about 27.5 % and 45 about 17.6 %. The config in KernelLoop has start = 30 and stop = 20, both
  // just above what this fan needs.
  config.fans.push_back({.input = 1, .output = 1, .topRpm = 2000, .startDuty = 70, .stopDuty = 45,
                         .timeConstantS = 2});
  boardsim::plant::TempConfig cpu;
  cpu.sensor = 1;
  cpu.cooledBy = {1};
  cpu.heatCapacityJK = 60;
  cpu.passiveWK = 0.3;
  cpu.airflowWK = 3;
  cpu.load = {{0, 15}, {120, 100}};
  config.temps.push_back(cpu);
  return config;
}

// Runs the controller in this process against the simulated chip, in virtual time. The members are
// public because the scenarios are plain lambdas that reach the plant, clock and log from outside
// the class.
class KernelLoop : public ::testing::Test {
 public:
  void SetUp() override {
    if (const std::string why = fixture::EnterPrivateSysfs(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(fixture::ClearTree(), "");
    fanplant::KernelChip chip;
    chip.outputs = chip.fans = chip.temps = 3;
    std::string error;
    // The plant has to exist before the source, catalog and controller are built below, since they
    // work on the files it puts under /sys.
    kernelPlant = fanplant::KernelPlant::Create("/sys", chip, CpuPlant(), &error);
    ASSERT_TRUE(kernelPlant) << error;
    hwmon = kernel::HwmonSource::Open(std::string(MBS_TEST_DATA_DIR) + "/../../readings/hwmon/empty.conf", &error);
    ASSERT_TRUE(hwmon) << error;
    temps = std::make_unique<fans::MachineTemperatures>(hwmon.get(), nullptr);
    // The chips are asked for through temps whenever the catalog calls this, so temps must be set
    // first and outlive the catalog.
    catalog = std::make_unique<fans::KernelOutputCatalog>([this] { return temps->KernelChips(); });
    // The process id keeps test processes running side by side from sharing a state file.
    statePath = (std::filesystem::temp_directory_path() / ("fans-kernel-test-" + std::to_string(getpid()) + ".state")).string();
    controller = std::make_unique<fans::Controller>(*catalog, *temps, clock, statePath,
                                                    [this](const std::string& l) { log += l + "\n"; });
    fans::ConfigResult r = fans::ParseConfig(R"(
[curves.cpu]
sensor = "nct6798-isa-0290/temp1"
points = [[30, 30], [50, 60], [70, 100]]
[fans.cpu]
output = "nct6798-isa-0290/pwm1"
control = "cpu"
start = 30
stop = 20
failsafe = 90
)", "fans.toml");
    ASSERT_TRUE(r.config) << r.errors.front();
    const fans::Outcome o = controller->Load(*r.config, {});
    ASSERT_TRUE(o.ok) << o.text;
  }
  // This also runs after SetUp has skipped. The controller is then null and statePath still empty,
  // hence the check before removing. The controller goes first so that it is finished with the
  // state file when that is deleted.
  void TearDown() override {
    controller.reset();
    if (!statePath.empty()) std::filesystem::remove(statePath);
  }
  int Attr(const std::string& name) { return KernelPlantFile(kernelPlant->Attribute(name)); }
  static int KernelPlantFile(const std::string& path) {
    std::ifstream in(path);
    int v = -1;
    in >> v;
    return v;
  }
  // One tick is one virtual second: the controller acts, then the callback looks, then the plant
  // and the clock move on. The callback must come before Step, because at that moment the files
  // still hold the temperature the controller has just used next to the duty it wrote for it.
  void Run(int ticks, const std::function<void()>& after = {}) {
    for (int i = 0; i < ticks; ++i) {
      controller->Tick();
      if (after) after();
      std::string error;
      ASSERT_TRUE(kernelPlant->Step(1, &error)) << error;
      // Step writes the plant's own speed, so the zero has to be put back after each step for the
      // next tick to read it.
      if (seized) EXPECT_TRUE(fixture::WriteAttribute(kernelPlant->Attribute("fan1_input"), "0"));
      clock.Advance(1);
    }
  }

  std::unique_ptr<fanplant::KernelPlant> kernelPlant;
  std::unique_ptr<kernel::HwmonSource> hwmon;
  std::unique_ptr<fans::MachineTemperatures> temps;
  std::unique_ptr<fans::KernelOutputCatalog> catalog;
  fanstest::VirtualClock clock;
  std::string statePath, log;
  bool seized = false;  // the fan's tachometer reads 0 whatever it is driven at
  // Declared last so that it is destroyed first: it uses the catalog, temperatures and clock, and
  // its callback appends to log.
  std::unique_ptr<fans::Controller> controller;
};

TEST_F(KernelLoop, OutputsAreNamedAsSensorsNamesTheChip) {
  EXPECT_EQ(catalog->Ids(), (std::vector<std::string>{"nct6798-isa-0290/pwm1", "nct6798-isa-0290/pwm2",
                                                      "nct6798-isa-0290/pwm3"}));
  std::string error;
  // A kernel-numbered hwmon name is refused; an output opens under the chip's name, as listed by
  // Ids().
  EXPECT_FALSE(catalog->Open("hwmon7/pwm1", {}, &error));
  EXPECT_FALSE(catalog->Open("nct6798-isa-0290/pwm9", {}, &error));
  auto output = catalog->Open("nct6798-isa-0290/pwm3", {}, &error);
  ASSERT_TRUE(output) << error;
  fans::OutputValues v;
  ASSERT_TRUE(output->Read(&v, &error)) << error;
  EXPECT_EQ(v, (fans::OutputValues{5, 153}));  // the firmware's mode and duty
}

// The scenarios of the plant tests, on the kernel's files.
struct KernelScenario {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::function<void(KernelLoop&)> run;
};

class KernelScenarios : public KernelLoop, public ::testing::WithParamInterface<KernelScenario> {};

// Each scenario starts 60 s into the run, with the output already in manual mode, and ends with
// the same check of what the controller gives back when destroyed.
TEST_P(KernelScenarios, OnTheFixtureTree) {
  Run(60);
  ASSERT_EQ(Attr("pwm1_enable"), 1);
  GetParam().run(*this);
  // Whatever happened, stopping gives the output back exactly.
  controller.reset();
  EXPECT_EQ(Attr("pwm1_enable"), 5);
  EXPECT_EQ(Attr("pwm1"), 153);
  EXPECT_FALSE(std::filesystem::exists(statePath));
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, KernelScenarios,
    ::testing::Values(
        KernelScenario{"LoadStep",
                       [](KernelLoop& t) {
                         std::vector<double> seen;
                         t.Run(540, [&] {
                           const double read = t.Attr("temp1_input") / 1000.0;
                           // The curve is evaluated again on the temperature in the file. At 40
                           // degrees it lies halfway between 30 % and 60 %, giving 45 %, which is
                           // written as 115 and reads back as 45.1 %. The 0.5 allows for that
                           // rounding.
                           const double want = fans::DutyOnPoints({{30, 30}, {50, 60}, {70, 100}}, read);
                           EXPECT_NEAR(t.Attr("pwm1") * 100.0 / 255, want, 0.5) << read;
                           seen.push_back(read);
                         });
                         // Index 0 follows the 60 s warm-up, so index 30 is about 90 s and index
                         // 200 about 260 s, on either side of the step.
                         EXPECT_GT(seen[200], seen[30] + 5);  // the load step at 120 s warmed it
                         const auto [lo, hi] = std::minmax_element(seen.end() - 60, seen.end());
                         EXPECT_LT(*hi - *lo, 0.2);  // and it settled
                       }},
        KernelScenario{"SourceVanishes",
                       [](KernelLoop& t) {
                         std::filesystem::remove(t.kernelPlant->Attribute("temp1_input"));
                         t.controller->Tick();
                         // The failsafe of 90 % is 229.5 of 255, rounded up.
                         EXPECT_EQ(t.Attr("pwm1"), 230);  // 90 %, on that tick
                       }},
        KernelScenario{"Stall",
                       [](KernelLoop& t) {
                         t.seized = true;
                         t.Run(5);
                         // A stall calls for full duty, not the failsafe's 230.
                         EXPECT_EQ(t.Attr("pwm1"), 255);
                         EXPECT_NE(t.log.find("ALARM nct6798-isa-0290/pwm1"), std::string::npos) << t.log;
                       }},
        KernelScenario{"FirmwareTakesTheModeBack",
                       [](KernelLoop& t) {
                         ASSERT_TRUE(t.kernelPlant->FirmwareTakesOver(1));
                         t.controller->Tick();
                         EXPECT_EQ(t.Attr("pwm1_enable"), 1);
                         EXPECT_NE(t.log.find("its mode was changed to automatic-5"), std::string::npos) << t.log;
                       }},
        KernelScenario{"ClockJump",
                       [](KernelLoop& t) {
                         // Two hours pass for the controller without a plant step, and the mode is
                         // lost as well; a single tick has to cope with both.
                         t.clock.Advance(7200);
                         ASSERT_TRUE(t.kernelPlant->FirmwareTakesOver(1));
                         t.controller->Tick();
                         EXPECT_EQ(t.Attr("pwm1_enable"), 1);
                         EXPECT_NE(t.log.find("the clock jumped"), std::string::npos) << t.log;
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernelLoop, CalibrationFindsThePlantsStartStopAndTopWithinOneStep) {
  fans::ConfigResult r = fans::ParseConfig(R"(
[calibration]
settle = 3
step = 5
[fans.cpu]
output = "nct6798-isa-0290/pwm1"
control = "firmware"
)", "fans.toml");
  ASSERT_TRUE(r.config);
  // Replaces the configuration loaded in SetUp, leaving the fan to the firmware until calibration
  // starts.
  ASSERT_TRUE(controller->Load(*r.config, {}).ok);
  ASSERT_TRUE(controller->StartCalibration("cpu").ok);
  // Ticks one at a time to stop as soon as calibration ends. If 900 ticks aren't enough, the
  // status won't match the "done" pattern below and the test fails there.
  for (int i = 0; i < 900 && controller->Calibrating(); ++i) Run(1);
  std::string outcome;
  for (const fans::FanStatus& s : controller->Status())
    if (s.fan == "cpu") outcome = s.calibration;
  double start = 0, stop = 0, top = 0;
  int topRpm = 0;
  ASSERT_EQ(std::sscanf(outcome.c_str(), "done: start %lf%%, stop %lf%%, top %lf%% (%d RPM)", &start, &stop, &top, &topRpm), 4)
      << outcome;
  // The plant: start_duty 70 and stop_duty 45 of 255, 2000 RPM at full duty.
  EXPECT_GE(start, 70 * 100.0 / 255 - 0.5);
  // One 5 % step plus half a percent for rounding: the true start of 27.5 % may be reported as up
  // to about 33 %.
  EXPECT_LE(start, 70 * 100.0 / 255 + 5.5);
  EXPECT_GE(stop, 45 * 100.0 / 255 - 0.5);
  EXPECT_LE(stop, 45 * 100.0 / 255 + 5.5);
  EXPECT_GE(top, 95);
  EXPECT_NEAR(topRpm, 2000, 40);
  // Given back as the firmware had it.
  EXPECT_EQ(Attr("pwm1_enable"), 5);
  EXPECT_EQ(Attr("pwm1"), 153);
}

// ---- The real service on the fixture tree ----------------------------------------------------

class KernelService : public KernelFans {
 protected:
  void SetUp() override {
    KernelFans::SetUp();
    if (IsSkipped()) return;
    std::ofstream(dir.File("fans.toml")) << R"(
[fans.a]
output = "nct6798-isa-0290/pwm1"
control = "60%"
[fans.b]
output = "nct6798-isa-0290/pwm2"
control = "70%"
[fans.c]
output = "nct6798-isa-0290/pwm3"
control = "20%"
)";
    config.board = std::string(MBS_BOARDS_DIR) + "/none.toml";
    config.arguments = {"--kernel", "--fans-config", dir.File("fans.toml"), "--fans-state", dir.File("fans/fans.state")};
  }
  // Waits until the service has written every output.
  bool Controlled() {
    // Gives up after about 5 s of real time. The awaited values are 60 %, 70 % and 20 % of 255,
    // each different from the tree's original duty, so an untouched tree can't satisfy them.
    for (int i = 0; i < 100; ++i) {
      if (ReadInt("pwm1") == 153 && ReadInt("pwm2") == 179 && ReadInt("pwm3") == 51) return true;
      usleep(50 * 1000);
    }
    return false;
  }
  void ExpectOriginals() {
    EXPECT_EQ(ReadInt("pwm1_enable"), 5);
    EXPECT_EQ(ReadInt("pwm1"), 102);
    EXPECT_EQ(ReadInt("pwm2_enable"), 5);
    EXPECT_EQ(ReadInt("pwm2"), 128);
    // This output was in manual mode to begin with, so giving it back means restoring its duty of
    // 153 too, not just a mode.
    EXPECT_EQ(ReadInt("pwm3_enable"), 1);
    EXPECT_EQ(ReadInt("pwm3"), 153);
  }
  // Open to the user the service becomes, who keeps its state in a directory of its own.
  servicetest::TempDir dir{0755};
  servicetest::ServiceConfig config;
  servicetest::ServiceProcess service;
};

TEST_F(KernelService, SigtermGivesEveryOutputBack) {
  ASSERT_TRUE(service.Start(dir.File("socket"), config)) << service.Log();
  ASSERT_TRUE(Controlled()) << service.Log();
  EXPECT_EQ(ReadInt("pwm1_enable"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir.File("fans/fans.state")));
  EXPECT_EQ(WEXITSTATUS(service.Stop(SIGTERM)), 0);
  ExpectOriginals();
  EXPECT_FALSE(std::filesystem::exists(dir.File("fans/fans.state")));
}

TEST_F(KernelService, SigkillThenRestoreFansGivesEveryOutputBack) {
  ASSERT_TRUE(service.Start(dir.File("socket"), config)) << service.Log();
  ASSERT_TRUE(Controlled()) << service.Log();
  // SIGKILL can't be caught, so the service has no chance to give anything back and the state file
  // is what remains to restore from.
  service.Stop(SIGKILL);
  ASSERT_EQ(ReadInt("pwm1"), 153);  // nobody gave it back
  const std::string restore = std::string(MBS_BIN_DIR) + "/mbsensed --restore-fans --board " + config.board +
                              " --kernel --socket " + dir.File("socket") + " --fans-state " + dir.File("fans/fans.state");
  // The command inherits this process's mount namespace, so it works on the fixture tree. Zero
  // means that it ran and exited successfully.
  EXPECT_EQ(std::system(restore.c_str()), 0);
  ExpectOriginals();
  EXPECT_FALSE(std::filesystem::exists(dir.File("fans/fans.state")));
  // Once more: nothing left to do.
  EXPECT_EQ(std::system(restore.c_str()), 0);
}

TEST_F(KernelService, AServiceStartingAfterAKillRestoresFirst) {
  ASSERT_TRUE(service.Start(dir.File("socket"), config)) << service.Log();
  ASSERT_TRUE(Controlled()) << service.Log();
  service.Stop(SIGKILL);
  servicetest::ServiceProcess next;
  ASSERT_TRUE(next.Start(dir.File("socket"), config)) << next.Log();
  ASSERT_TRUE(Controlled()) << next.Log();
  // The duty of 102 comes from the killed service's state file; the tree itself still held that
  // service's 153.
  EXPECT_NE(next.Log().find("left by the last run: nct6798-isa-0290/pwm1: restored (automatic-5, duty 102)"),
            std::string::npos)
      << next.Log();
  EXPECT_EQ(WEXITSTATUS(next.Stop(SIGTERM)), 0);
  // The originals are the first service's, not what the killed one left.
  ExpectOriginals();
}

}  // namespace
