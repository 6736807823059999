// The controller on kernel outputs: a fixture hwmon tree in a private mount namespace (root only)
// with the tests' plant answering pwmN writes; and the real mbsensed given back every output
// after SIGTERM, and after SIGKILL through --restore-fans.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "config_files.h"
#include "controller.h"
#include "fans.h"
#include "hwmon_source.h"
#include "kernel_output.h"
#include "kernel_plant.h"
#include "machine_sources.h"
#include "service_process.h"
#include "sysfs_fixture.h"

namespace {

using fanstest::KernelPlant;
using fanstest::Plant;

constexpr const char* kDir = "/sys/devices/platform/nct6775.656/hwmon/hwmon3";
constexpr const char* kChip = "nct6798-isa-0290";

std::string Tree() { return std::string(MBS_TEST_DATA_DIR) + "/trees/nct6798.tree"; }

int ReadInt(const std::string& name) { return KernelPlant::ReadInt(std::string(kDir) + "/" + name, -1); }

class KernelFans : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = fixture::EnterPrivateSysfs(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(fixture::ClearTree(), "");
    ASSERT_EQ(fixture::AddTree(Tree()), "");
  }
};

class KernelLoop : public KernelFans {
 public:
  void SetUp() override {
    KernelFans::SetUp();
    if (IsSkipped()) return;
    std::string error;
    hwmon = kernel::HwmonSource::Open(std::string(MBS_TEST_DATA_DIR) + "/../../readings/hwmon/empty.conf", &error);
    ASSERT_TRUE(hwmon) << error;
    temps = std::make_unique<fans::MachineTemperatures>(hwmon.get(), nullptr);
    catalog = std::make_unique<fans::KernelOutputCatalog>([this] { return temps->KernelChips(); });
    plant.fans.resize(3);
    plant.fans[0].mode = plant.fans[1].mode = 5;
    plant.fans[0].firmwareDuty = 102;
    plant.fans[1].firmwareDuty = 128;
    plant.fans[2].mode = 1;
    plant.fans[2].duty = 153;
    kernelPlant = std::make_unique<KernelPlant>(plant, kDir);
    kernelPlant->Show();
    statePath = "/run/fans-kernel-test-" + std::to_string(getpid()) + ".state";
    controller = std::make_unique<fans::Controller>(*catalog, *temps, clock, statePath,
                                                    [this](const std::string& l) { log += l + "\n"; });
    fans::ConfigResult r = fans::ParseConfig(R"(
[curves.cpu]
sensor = "nct6798-isa-0290/temp1"
points = [[30, 20], [50, 50], [70, 100]]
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
  void TearDown() override {
    controller.reset();
    if (!statePath.empty()) std::filesystem::remove(statePath);
  }
  void Run(int ticks, const std::function<void()>& after = {}) {
    for (int i = 0; i < ticks; ++i) {
      controller->Tick();
      if (after) after();
      kernelPlant->Advance(1);
      clock.Advance(1);
    }
  }

  std::unique_ptr<kernel::HwmonSource> hwmon;
  std::unique_ptr<fans::MachineTemperatures> temps;
  std::unique_ptr<fans::KernelOutputCatalog> catalog;
  Plant plant;
  std::unique_ptr<KernelPlant> kernelPlant;
  fanstest::VirtualClock clock;
  std::string statePath, log;
  std::unique_ptr<fans::Controller> controller;
};

TEST_F(KernelLoop, OutputsAreNamedAsSensorsNamesTheChip) {
  EXPECT_EQ(catalog->Ids(), (std::vector<std::string>{"nct6798-isa-0290/pwm1", "nct6798-isa-0290/pwm2",
                                                      "nct6798-isa-0290/pwm3"}));
  std::string error;
  EXPECT_FALSE(catalog->Open("hwmon3/pwm1", {}, &error));
  EXPECT_FALSE(catalog->Open("nct6798-isa-0290/pwm9", {}, &error));
  auto output = catalog->Open("nct6798-isa-0290/pwm3", {}, &error);
  ASSERT_TRUE(output) << error;
  fans::OutputValues v;
  ASSERT_TRUE(output->Read(&v, &error)) << error;
  EXPECT_EQ(v, (fans::OutputValues{1, 153}));
  EXPECT_EQ(output->ReadRpm(), 0);  // the plant's fan 3 has not spun up yet
}

// The scenarios of the plant tests, on the kernel's files.
struct KernelScenario {
  const char* name;
  std::function<void(Plant&)> fault;
  std::function<void(KernelLoop&)> check;
};

class KernelScenarios : public KernelLoop, public ::testing::WithParamInterface<KernelScenario> {};

TEST_P(KernelScenarios, OnTheFixtureTree) {
  plant.fans[0].loadWatts = 15;
  Run(60);
  ASSERT_EQ(ReadInt("pwm1_enable"), 1);
  GetParam().fault(plant);
  GetParam().check(*this);
  // Whatever happened, stopping gives the output back exactly.
  controller.reset();
  EXPECT_EQ(ReadInt("pwm1_enable"), 5);
  EXPECT_EQ(ReadInt("pwm1"), 102);
  EXPECT_FALSE(std::filesystem::exists(statePath));
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, KernelScenarios,
    ::testing::Values(
        KernelScenario{"LoadStep", [](Plant& p) { p.fans[0].loadWatts = 100; },
                       [](KernelLoop& t) {
                         t.Run(300, [&] {
                           const double read = KernelPlant::ReadInt(std::string(kDir) + "/temp1_input", 0) / 1000.0;
                           const double want = fans::DutyOnPoints({{30, 20}, {50, 50}, {70, 100}}, read);
                           EXPECT_NEAR(ReadInt("pwm1") * 100.0 / 255, want, 0.5);
                         });
                         EXPECT_GT(ReadInt("pwm1"), 127);
                       }},
        KernelScenario{"SourceVanishes", [](Plant& p) { p.fans[0].sensorVanished = true; },
                       [](KernelLoop& t) {
                         std::filesystem::remove(std::string(kDir) + "/temp1_input");
                         t.Run(1);
                         EXPECT_EQ(ReadInt("pwm1"), 230);  // 90 %
                       }},
        KernelScenario{"Stall", [](Plant& p) { p.fans[0].blocked = true; },
                       [](KernelLoop& t) {
                         t.Run(30);
                         EXPECT_EQ(ReadInt("pwm1"), 255);
                         EXPECT_NE(t.log.find("ALARM nct6798-isa-0290/pwm1"), std::string::npos);
                       }},
        KernelScenario{"FirmwareTakesTheModeBack",
                       [](Plant&) { KernelPlant::WriteInt(std::string(kDir) + "/pwm1_enable", 5); },
                       [](KernelLoop& t) {
                         t.controller->Tick();
                         EXPECT_EQ(ReadInt("pwm1_enable"), 1);
                         EXPECT_NE(t.log.find("its mode was changed to automatic-5"), std::string::npos);
                       }},
        KernelScenario{"ClockJump", [](Plant&) {},
                       [](KernelLoop& t) {
                         t.clock.Advance(7200);
                         KernelPlant::WriteInt(std::string(kDir) + "/pwm1_enable", 2);
                         t.controller->Tick();
                         EXPECT_EQ(ReadInt("pwm1_enable"), 1);
                         EXPECT_NE(t.log.find("the clock jumped"), std::string::npos);
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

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
    config.arguments = {"--kernel", "--fans-config", dir.File("fans.toml"), "--fans-state", dir.File("fans.state")};
  }
  // Waits until the service has written every output.
  bool Controlled() {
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
    EXPECT_EQ(ReadInt("pwm3_enable"), 1);
    EXPECT_EQ(ReadInt("pwm3"), 153);
  }
  servicetest::TempDir dir;
  servicetest::ServiceConfig config;
  servicetest::ServiceProcess service;
};

TEST_F(KernelService, SigtermGivesEveryOutputBack) {
  ASSERT_TRUE(service.Start(dir.File("socket"), config)) << service.Log();
  ASSERT_TRUE(Controlled()) << service.Log();
  EXPECT_EQ(ReadInt("pwm1_enable"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir.File("fans.state")));
  EXPECT_EQ(WEXITSTATUS(service.Stop(SIGTERM)), 0);
  ExpectOriginals();
  EXPECT_FALSE(std::filesystem::exists(dir.File("fans.state")));
}

TEST_F(KernelService, SigkillThenRestoreFansGivesEveryOutputBack) {
  ASSERT_TRUE(service.Start(dir.File("socket"), config)) << service.Log();
  ASSERT_TRUE(Controlled()) << service.Log();
  service.Stop(SIGKILL);
  ASSERT_EQ(ReadInt("pwm1"), 153);  // nobody gave it back
  const std::string restore = std::string(MBS_BIN_DIR) + "/mbsensed --restore-fans --board " + config.board +
                              " --kernel --socket " + dir.File("socket") + " --fans-state " + dir.File("fans.state");
  EXPECT_EQ(std::system(restore.c_str()), 0);
  ExpectOriginals();
  EXPECT_FALSE(std::filesystem::exists(dir.File("fans.state")));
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
  EXPECT_NE(next.Log().find("left by the last run: nct6798-isa-0290/pwm1: restored (automatic-5, duty 102)"),
            std::string::npos)
      << next.Log();
  EXPECT_EQ(WEXITSTATUS(next.Stop(SIGTERM)), 0);
  // The originals are the first service's, not what the killed one left.
  ExpectOriginals();
}

}  // namespace
