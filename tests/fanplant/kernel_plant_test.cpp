// The kernel-side plant: the tree it writes, how it answers pwmN and pwmN_enable writes with
// fanN_input and tempN_input, the firmware's own mode, refused writes, and the tree under /sys in
// the fixture's private mount namespace (root only).
#include "kernel_plant.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sysfs_fixture.h"

namespace {

namespace fs = std::filesystem;
using boardsim::plant::PlantConfig;

// One CPU fan on pwm1 (fan1), a case fan on pwm2 (fan2), temp1 cooled by both against 50 W.
PlantConfig TwoFans() {
  PlantConfig config;
  config.ambientC = 25;
  config.fans.push_back({.input = 1, .output = 1, .topRpm = 2000, .startDuty = 60, .stopDuty = 40,
                       .timeConstantS = 1});
  config.fans.push_back({.input = 2, .output = 2, .topRpm = 1200, .timeConstantS = 1});
  config.temps.push_back({.sensor = 1, .cooledBy = {1, 2}, .heatCapacityJK = 50, .passiveWK = 0.5,
                        .airflowWK = 1, .load = {{0, 50}}});
  return config;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

// Scratch trees only; an attribute under /sys goes through fixture::WriteAttribute.
void Write(const std::string& path, const std::string& text) {
  ASSERT_NE(path.rfind("/sys", 0), 0u) << path;
  std::ofstream(path) << text << "\n";
}

class KernelPlantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mbs-fanplant-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    std::string error;
    plant = fanplant::KernelPlant::Create(m_root, fanplant::KernelChip{}, TwoFans(), &error);
    ASSERT_NE(plant, nullptr) << error;
  }
  void TearDown() override { fs::remove_all(m_root); }
  long Read(const std::string& name) { return std::stol(Slurp(plant->Attribute(name))); }
  void Step(double seconds) {
    std::string error;
    ASSERT_TRUE(plant->Step(seconds, &error)) << error;
  }

  std::string m_root;
  std::unique_ptr<fanplant::KernelPlant> plant;
};

TEST_F(KernelPlantTest, WritesTheTreeOfAPlatformHwmonChip) {
  EXPECT_EQ(Slurp(plant->Attribute("name")), "nct6798");
  EXPECT_EQ(fs::read_symlink(m_root + "/class/hwmon/hwmon7"),
            "../../devices/platform/nct6775.656/hwmon/hwmon7");
  EXPECT_TRUE(fs::exists(m_root + "/class/hwmon/hwmon7/pwm2_enable"));
  EXPECT_EQ(fs::canonical(plant->Attribute("device")), fs::canonical(m_root + "/devices/platform/nct6775.656"));
  // Firmware mode, its duty shown in pwmN; the inputs settled for it.
  EXPECT_EQ(Read("pwm1_enable"), 5);
  EXPECT_EQ(Read("pwm1"), 153);
  EXPECT_EQ(Read("fan1_input"), std::lround(2000.0 * 153 / 255));
  const double g = 0.5 + 153.0 / 255 * 2;
  EXPECT_EQ(Read("temp1_input"), std::lround((25 + 50 / g) * 1000));
}

// A controller's writes, one step each: manual duties drive the fans (with the start/stop
// hysteresis), full mode runs at the top, the firmware's mode holds its duty.
TEST_F(KernelPlantTest, AnswersPwmWritesWithFanAndTemperatureInputs) {
  struct Case {
    const char* enable;
    const char* pwm;
    long fan1;
  };
  for (const Case& s : {Case{"1", "255", 2000}, Case{"1", "50", 392}, Case{"1", "30", 0},
                        Case{"1", "50", 0}, Case{"1", "60", 471}, Case{"0", "10", 2000},
                        Case{"2", "10", 1200}}) {
    SCOPED_TRACE(std::string("pwm1_enable ") + s.enable + ", pwm1 " + s.pwm);
    Write(plant->Attribute("pwm1_enable"), s.enable);
    Write(plant->Attribute("pwm1"), s.pwm);
    Step(20);
    EXPECT_EQ(Read("fan1_input"), s.fan1);
  }
  EXPECT_EQ(Read("pwm1"), 153);  // the firmware's mode shows its own duty
  EXPECT_EQ(plant->Duty(1), 153);
  EXPECT_EQ(plant->RejectedWrites(), 0);
}

TEST_F(KernelPlantTest, LessAirflowWarmsTheSensorAndTheFanLags) {
  Write(plant->Attribute("pwm1_enable"), "1");
  Write(plant->Attribute("pwm2_enable"), "1");
  Write(plant->Attribute("pwm1"), "255");
  Write(plant->Attribute("pwm2"), "255");
  Step(600);
  const long cool = Read("temp1_input");
  EXPECT_EQ(cool, std::lround((25 + 50 / 2.5) * 1000));
  Write(plant->Attribute("pwm1"), "0");
  Step(1);  // one time constant
  EXPECT_NEAR(Read("fan1_input"), 2000 * std::exp(-1.0), 1);
  Step(600);
  EXPECT_EQ(Read("temp1_input"), std::lround((25 + 50 / 1.5) * 1000));
  EXPECT_GT(Read("temp1_input"), cool);
}

// What a real attribute would refuse never takes: the last good value comes back.
TEST_F(KernelPlantTest, ValuesTheKernelRefusesAreUndone) {
  Write(plant->Attribute("pwm1_enable"), "1");
  Write(plant->Attribute("pwm1"), "200");
  Step(1);
  for (const char* bad : {"256", "-1", "fast", ""}) {
    Write(plant->Attribute("pwm1"), bad);
    Step(1);
    EXPECT_EQ(Read("pwm1"), 200) << bad;
  }
  Write(plant->Attribute("pwm1_enable"), "9");
  Step(1);
  EXPECT_EQ(Read("pwm1_enable"), 1);
  EXPECT_EQ(plant->RejectedWrites(), 5);
}

TEST_F(KernelPlantTest, FirmwareTakesAnOutputBack) {
  Write(plant->Attribute("pwm2_enable"), "1");
  Write(plant->Attribute("pwm2"), "40");
  Step(1);
  ASSERT_TRUE(plant->FirmwareTakesOver(2));
  EXPECT_EQ(Read("pwm2_enable"), 5);
  EXPECT_EQ(Read("pwm2"), 153);
  Step(10);
  EXPECT_EQ(plant->Enable(2), 5);
  EXPECT_EQ(Read("fan2_input"), std::lround(1200.0 * 153 / 255));
}

TEST(KernelPlant, RefusesAPlantTheChipCannotHold) {
  PlantConfig config = TwoFans();
  config.fans[0].output = 3;
  std::string error;
  EXPECT_EQ(fanplant::KernelPlant::Create("/tmp", fanplant::KernelChip{}, config, &error), nullptr);
  EXPECT_NE(error.find("plant fan 1"), std::string::npos) << error;
}

// Under /sys only inside the fixture's namespace, where the tree is the fixture tmpfs.
TEST(KernelPlantInSysfs, WritesIntoTheFixtureMountsOnly) {
  const std::string reason = fixture::EnterPrivateSysfs();
  if (!reason.empty()) GTEST_SKIP() << reason;
  ASSERT_EQ(fixture::ClearTree(), "");
  std::string error;
  auto plant = fanplant::KernelPlant::Create("/sys", fanplant::KernelChip{}, TwoFans(), &error);
  ASSERT_NE(plant, nullptr) << error;
  EXPECT_EQ(Slurp("/sys/class/hwmon/hwmon7/name"), "nct6798");
  ASSERT_TRUE(fixture::WriteAttribute("/sys/class/hwmon/hwmon7/pwm1_enable", "0"));
  ASSERT_TRUE(plant->Step(10, &error)) << error;
  EXPECT_EQ(Slurp("/sys/class/hwmon/hwmon7/fan1_input"), "2000");
  ASSERT_EQ(fixture::ClearTree(), "");
}

}  // namespace
