// The fan plant behind the PWM outputs, seen from the port side on the virtual clock: fans that
// start and stop with hysteresis and follow their duty with a lag up to their top speed,
// temperatures that settle where the load balances the airflow, load schedules, scripted faults
// over the plant, and the duty registers of both chip models (the ITE automatic control).
#include <cmath>
#include <string>

#include "sim_test.h"

namespace boardsim::test {
namespace {

constexpr uint8_t kPwm1 = 0x5B;  // chip id 0x30, output 1
constexpr uint8_t kFanXCount = 0x28;

// A Winbond chip id 0x30 on the ports: one fan on output 1, CPU A's temperature (sensor 2) cooled
// by it with a constant 40 W load.
const std::string kOneFan = R"(
[chip]
chip_id = 0x30
[plant]
ambient_c = 25
[[plant.fan]]
input = 1
output = 1
top_rpm = 4800
start_duty = 80
stop_duty = 50
time_constant_s = 2
[[plant.temp]]
sensor = 2
cooled_by = [1]
heat_capacity_j_k = 100
passive_w_k = 0.5
airflow_w_k = 1.5
load = [{ at_s = 0, watts = 40 }]
)";

class PlantTest : public SimTest {
 protected:
  void SetDuty(uint8_t duty) {
    SelectBank(0);
    ChipWrite(kPwm1, duty);
  }
  void Wait(double seconds) { m->AdvanceMs(static_cast<uint64_t>(seconds * 1000)); }
  double Rpm() const { return m->PlantFanRpm(1); }
};

// Stopped, a fan starts only from its start duty; running, it keeps turning down to its stop
// duty. Each step holds long enough for the speed to settle.
struct HysteresisStep {
  uint8_t duty;
  bool running;
};
constexpr HysteresisStep kHysteresis[] = {
    {255, true}, {60, true},  {50, true},  {49, false}, {60, false},
    {79, false}, {80, true},  {51, true},  {0, false},  {255, true},
};

TEST_F(PlantTest, FanStartsAtItsStartDutyAndStopsBelowItsStopDuty) {
  Use(kOneFan);
  for (const HysteresisStep& step : kHysteresis) {
    SetDuty(step.duty);
    Wait(30);
    SCOPED_TRACE("duty " + std::to_string(step.duty));
    EXPECT_EQ(m->PlantFanRunning(1), step.running);
    const double settled = step.running ? 4800.0 * step.duty / 255 : 0;
    EXPECT_NEAR(Rpm(), settled, 1.0);
    // The count register shows the plant with the divisor 2 the chip holds at power-on; below
    // 2647 RPM the count runs out at 255, as a stopped fan's does.
    const long count = step.running ? std::min(255L, std::lround(1350000.0 / (settled * 2))) : 255;
    EXPECT_EQ(m->ChipRegister(kFanXCount), count);
  }
}

TEST_F(PlantTest, SpeedFollowsTheDutyWithItsTimeConstant) {
  Use(kOneFan);
  EXPECT_DOUBLE_EQ(Rpm(), 4800);  // settled at the power-on duty: full speed is the top speed
  SetDuty(0);
  Wait(2);  // one time constant: e^-1 of the way left
  EXPECT_NEAR(Rpm(), 4800 * std::exp(-1.0), 1.0);
  SetDuty(255);  // a stopped-by-duty fan coasting at speed restarts at once from there
  Wait(2);
  EXPECT_NEAR(Rpm(), 4800 - (4800 - 4800 * std::exp(-1.0)) * std::exp(-1.0), 1.0);
  Wait(20);
  EXPECT_NEAR(Rpm(), 4800, 1.0);
}

// The temperature settles at ambient + P / G, G growing with the fan's speed; the chip's
// register for sensor 2 (bank 1, 0x50) shows it in whole degrees.
TEST_F(PlantTest, TemperatureSettlesWhereTheLoadBalancesTheAirflow) {
  Use(kOneFan);
  struct Case {
    uint8_t duty;
    double speedFraction;
  };
  double warmer = 0;
  for (const Case c : {Case{255, 1.0}, Case{128, 128.0 / 255}, Case{0, 0.0}}) {
    SetDuty(c.duty);
    Wait(1800);
    const double expected = 25 + 40 / (0.5 + 1.5 * c.speedFraction);
    SCOPED_TRACE("duty " + std::to_string(c.duty));
    EXPECT_NEAR(m->PlantTempC(2), expected, 0.01);
    EXPECT_GT(m->PlantTempC(2), warmer);  // less airflow, warmer
    warmer = m->PlantTempC(2);
    // Whole degrees, approached from below.
    EXPECT_NEAR(m->ChipRegister(0x50, 1), std::min(expected, 127.0), 1.0);
  }
}

TEST_F(PlantTest, TemperatureFollowsARepeatingLoadSchedule) {
  Use(R"(
[chip]
[plant]
ambient_c = 20
[[plant.temp]]
sensor = 1
heat_capacity_j_k = 1
passive_w_k = 2
load_repeat_s = 20
load = [{ at_s = 0, watts = 0 }, { at_s = 10, watts = 100 }]
)");
  // A small heat capacity settles within a second of each step.
  for (const auto [atS, celsius] : {std::pair{5.0, 20.0}, {15.0, 70.0}, {25.0, 20.0}, {35.0, 70.0}}) {
    m->AdvanceMs(static_cast<uint64_t>(atS * 1000) - m->NowMs());
    EXPECT_NEAR(m->PlantTempC(1), celsius, 0.01) << "at " << atS << " s";
    EXPECT_NEAR(m->ChipRegister(0x27), celsius, 1.0) << "at " << atS << " s";
  }
}

TEST_F(PlantTest, ScriptedFaultsWinOverThePlant) {
  Use(kOneFan + R"(
[[chip.faults]]
sensor = "fan1_rpm"
at_s = 10
value = 0
for_s = 10
)");
  Wait(15);
  EXPECT_EQ(m->ChipRegister(kFanXCount), 255);  // a stalled fan, as the chip counts it
  EXPECT_DOUBLE_EQ(Rpm(), 4800);                 // while the plant's fan still turns
  Wait(10);
  EXPECT_EQ(m->ChipRegister(kFanXCount), std::lround(1350000.0 / (4800 * 2)));
}

// A clock far on (a real-time clock after years, or a test that jumps) still moves the plant in
// a bounded number of steps, also by gaps smaller than a step at that magnitude.
TEST_F(PlantTest, AnyGapAtAnyTimeEnds) {
  Use(kOneFan);
  SetDuty(0);
  m->AdvanceMs(uint64_t{1} << 62);
  EXPECT_EQ(Rpm(), 0);
  for (uint64_t ms : {1, 999, 2000, 123456}) {
    m->AdvanceMs(ms);
    SetDuty(255);
    EXPECT_GE(Rpm(), 0);
  }
  m->AdvanceMs(600000);
  EXPECT_NEAR(Rpm(), 4800, 1);
  EXPECT_NEAR(m->PlantTempC(2), 25 + 40 / 2.0, 0.01);
}

TEST_F(PlantTest, InitialiseBitPutsTheDutiesBackToFullSpeed) {
  Use(kOneFan);
  SetDuty(10);
  EXPECT_EQ(m->PwmDuty(1), 10);
  ChipWrite(0x40, 0x80);
  EXPECT_EQ(m->PwmDuty(1), 255);
}

// Which register drives which output, per chip.
struct Wiring {
  const char* name;
  const char* chip;
  int outputs;
  uint8_t firstReg;  // bank 0
  uint8_t lastReg;
};
const Wiring kWiring[] = {
    {"Id21", "[chip]\nchip_id = 0x21\n", 2, 0x5A, 0x5B},
    {"Id30Isa", "[chip]\nchip_id = 0x30\n", 2, 0x5B, 0x5A},
    {"Id30Smbus", "[pci]\nhost_bridge = 0x70061022\n[amd_smbus]\npm_base = 0x5000\n[chip]\nchip_id = 0x30\nbus = \"smbus\"\n",
     4, 0x5B, 0x5F},
    {"Id10", "[chip]\nchip_id = 0x10\n", 0, 0, 0},
};

class OutputWiring : public SimTest, public ::testing::WithParamInterface<Wiring> {};

TEST_P(OutputWiring, EachOutputDrivesFromItsRegister) {
  const Wiring& w = GetParam();
  Use(w.chip);
  EXPECT_EQ(m->PwmOutputs(), w.outputs);
  EXPECT_EQ(m->PwmDuty(w.outputs + 1), -1);
  if (w.outputs == 0) return;
  EXPECT_EQ(m->PwmDuty(1), 255);  // full speed at power-on
  m->SetChipRegister(w.firstReg, 17);
  m->SetChipRegister(w.lastReg, 99);
  EXPECT_EQ(m->PwmDuty(1), 17);
  EXPECT_EQ(m->PwmDuty(w.outputs), 99);
}

INSTANTIATE_TEST_SUITE_P(Chips, OutputWiring, ::testing::ValuesIn(kWiring),
                         [](const auto& info) { return std::string(info.param.name); });

// The ITE chip's automatic control of output 1 on sensor 2, with the power-on points (40, 50, 60
// and 70 degrees; duties 0x20, 0x40, 0x60 of 0x7F, then full), and its other modes.
struct IteCase {
  const char* name;
  double celsius;
  uint8_t mainControl;
  uint8_t onOff;
  uint8_t pwm;
  int duty;
};
const IteCase kIte[] = {
    {"AutoBelowTheFirstPoint", 39.5, 0x77, 0x87, 0x81, 0},
    {"AutoFirstPoint", 40, 0x77, 0x87, 0x81, 64},
    {"AutoSecondPoint", 55, 0x77, 0x87, 0x81, 129},
    {"AutoThirdPoint", 69, 0x77, 0x87, 0x81, 193},
    {"AutoFourthPointIsFull", 70, 0x77, 0x87, 0x81, 255},
    {"AutoOnAnotherSensor", 55, 0x77, 0x87, 0x80, 0},  // sensor 1 reads 31
    {"AutoReservedSensorRunsFull", 20, 0x77, 0x87, 0x83, 255},
    {"ManualHalf", 20, 0x77, 0x87, 0x40, 129},
    {"OnOffModeOn", 20, 0x76, 0x87, 0x00, 255},
    {"OnOffModeOff", 20, 0x76, 0x86, 0x7F, 0},
};

class IteOutput : public SimTest, public ::testing::WithParamInterface<IteCase> {};

TEST_P(IteOutput, DrivesWhatItsModeSays) {
  const IteCase& c = GetParam();
  Use("[chip]\nmodel = \"ite\"\n[chip.sensors]\ntemp1_c = 31\ntemp2_c = " + std::to_string(c.celsius) +
      "\n[chip.registers]\n\"0x13\" = " + std::to_string(c.mainControl) + "\n\"0x14\" = " +
      std::to_string(c.onOff) + "\n\"0x15\" = " + std::to_string(c.pwm) + "\n");
  EXPECT_EQ(m->PwmOutputs(), 3);
  EXPECT_EQ(m->PwmDuty(1), c.duty);
}

INSTANTIATE_TEST_SUITE_P(Modes, IteOutput, ::testing::ValuesIn(kIte),
                         [](const auto& info) { return std::string(info.param.name); });

// [chip.pwm] sets the registers a BIOS would; raw registers still win over it.
TEST_F(PlantTest, PwmKeysProgramTheOutputsRegisters) {
  Use(R"(
[chip]
model = "ite"
[chip.sensors]
temp3_c = 65
[chip.pwm]
mode = ["full", "auto", "manual"]
sensor = [1, 3]
duty = [10, 20, 128]
)");
  EXPECT_EQ(ChipRead(0x13), 0x76);
  EXPECT_EQ(ChipRead(0x14), 0x87);
  EXPECT_EQ(ChipRead(0x15), 0x05);  // full mode keeps the duty for a later manual mode
  EXPECT_EQ(ChipRead(0x16), 0x82);
  EXPECT_EQ(ChipRead(0x17), 0x40);
  EXPECT_EQ(m->PwmDuty(1), 255);
  EXPECT_EQ(m->PwmDuty(2), 193);  // sensor 3 at 65 degrees: point 3
  EXPECT_EQ(m->PwmDuty(3), 129);
  Use("[chip]\nchip_id = 0x21\n[chip.pwm]\nduty = [30, 40]\n[chip.registers]\n\"0x5B\" = 50\n");
  EXPECT_EQ(m->PwmDuty(1), 30);
  EXPECT_EQ(m->PwmDuty(2), 50);
}

TEST_F(PlantTest, IteFanRegistersPowerOnAsTheBiosLeavesThem) {
  Use("[chip]\nmodel = \"ite\"\n");
  EXPECT_EQ(ChipRead(0x13), 0x77);
  EXPECT_EQ(ChipRead(0x14), 0x87);
  for (uint8_t reg : {0x15, 0x16, 0x17}) EXPECT_EQ(ChipRead(reg), 0x7F);
  for (uint8_t base : {0x60, 0x68, 0x70}) {
    EXPECT_EQ(ChipRead(base + 1), 40);
    EXPECT_EQ(ChipRead(base + 4), 70);
    EXPECT_EQ(ChipRead(base + 5), 0x20);
    EXPECT_EQ(ChipRead(base + 7), 0x60);
  }
}

// The ITE demo board: output 1 in the chip's automatic mode on the plant's CPU temperature. The
// board starts settled with the fan running at point 1; the load step carries the temperature
// past point 2 (50 degrees) and the chip speeds the fan up; when the load falls, back down.
TEST(PlantOnTheIteDemo, TheChipsAutomaticControlClosesTheLoop) {
  auto m = LoadBoard("demo-fans-ite.toml");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->PwmDuty(1), 80);  // point 1, 0x28 of 0x7F
  EXPECT_TRUE(m->PlantFanRunning(1));
  const double idleRpm = m->PlantFanRpm(1);
  m->AdvanceMs(170000);
  EXPECT_GE(m->PlantTempC(2), 50);
  EXPECT_EQ(m->PwmDuty(1), 129);
  EXPECT_GT(m->PlantFanRpm(1), idleRpm);
  m->AdvanceMs(60000);  // 20 W since 180 s
  EXPECT_LT(m->PlantTempC(2), 50);
  EXPECT_EQ(m->PwmDuty(1), 80);
}

// A thermostat loop over ten virtual minutes, through the port side once a second: the plant
// answers every write, and the loop keeps the CPU near its set point against a load step.
TEST_F(PlantTest, TenMinuteClosedLoopOnTheVirtualClock) {
  Use(R"(
[chip]
chip_id = 0x30
[plant]
ambient_c = 25
[[plant.fan]]
input = 1
output = 1
top_rpm = 4800
start_duty = 80
stop_duty = 50
[[plant.temp]]
sensor = 2
cooled_by = [1]
heat_capacity_j_k = 100
passive_w_k = 0.5
airflow_w_k = 2
load = [{ at_s = 0, watts = 10 }, { at_s = 120, watts = 40 }]
)");
  int duty = 255;
  double hottestAfterSettling = 0;
  for (int second = 0; second < 600; ++second) {
    const auto celsius = static_cast<int8_t>(BankRead(1, 0x50));
    duty = std::clamp(duty + (celsius > 45 ? 8 : celsius < 43 ? -8 : 0), 60, 255);
    SetDuty(static_cast<uint8_t>(duty));
    m->Sleep(1000);
    if (second > 300) hottestAfterSettling = std::max(hottestAfterSettling, m->PlantTempC(2));
  }
  EXPECT_EQ(m->NowMs(), 600000u);
  EXPECT_GT(duty, 80);                       // the load step needed the fan
  EXPECT_LT(hottestAfterSettling, 47.0);     // and the loop holds the set point
  EXPECT_GT(hottestAfterSettling, 42.0);
}

}  // namespace
}  // namespace boardsim::test
