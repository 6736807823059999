// One pass over a library made of answers: which exports it calls in which order, which readings
// get a row, and how raw answers become units and limits.
#include <gtest/gtest.h>

#include "fake_library.h"
#include "snapshot.h"

namespace {

using readings::Reading;

// A Winbond-family board with CPU A only, its -12V rail not wired, fans 4 and 5 absent.
fakelib::Answers SingleCpuWinbond() {
  fakelib::Answers a;
  for (int i = 0; i < 8; ++i) a.vin[i] = 1000 + i;
  for (int i = 0; i < 7; ++i) a.vinLimits[i] = {2000, 500};
  a.vinLimits[7] = {3000, 0};
  a.vin[5] = 0;
  for (int c = 1; c <= 3; ++c) a.temp[c] = 40, a.tempLimits[c] = {80, 75};
  for (int f = 1; f <= 3; ++f) a.fan[f] = 4000, a.fanLow[f] = 3000;
  a.fan[4] = -1;
  a.fan[5] = -1;
  for (int i = 1; i <= 17; ++i) a.beep[i] = 0;
  a.vid[2] = 0;
  return a;
}

class Pass : public ::testing::Test {
 protected:
  void SetUp() override { fakelib::gCalls.clear(); }
  std::vector<Reading> Run(const fakelib::Answers& answers) {
    fakelib::gAnswers = answers;
    const readings::Exports lib = fakelib::Bind<readings::Exports>();
    m_hardware = readings::ProbeHardware(lib);
    return readings::ReadSensors(lib, m_hardware);
  }
  static const Reading* Find(const std::vector<Reading>& rs, const std::string& id) {
    for (const Reading& r : rs)
      if (r.id == id) return &r;
    return nullptr;
  }
  static std::string Ids(const std::vector<Reading>& rs) {
    std::string ids;
    for (const Reading& r : rs) ids += (ids.empty() ? "" : " ") + r.id;
    return ids;
  }
  readings::Hardware m_hardware;
};

// The identity exports once each, then every reading's value, then, for each reading with a
// row in the table's order, its limits, status and beep switch: two halves, each of which the
// hardware service can take as one request. A row of an absent CPU has its value read and
// nothing more.
TEST_F(Pass, CallsTheExportsInTheirFixedOrder) {
  const std::vector<Reading> rs = Run(SingleCpuWinbond());
  EXPECT_EQ(fakelib::gCalls,
            "IsHWM IsQXR IsDualCPU IsCalv VID1 VID2 Version Platform AccessRoad "
            "VIN0 VIN1 VIN2 VIN3 VIN4 VIN5 VIN6 VIN7 Temp1 Temp2 Temp3 Fan1 Fan2 Fan3 Fan4 Fan5 "
            "VINLimit0 Status1 Beep1 VINLimit2 Status3 Beep3 VINLimit3 Status4 Beep4 VINLimit4 "
            "Status5 Beep5 VINLimit6 Status7 Beep7 Status8 Beep8 TempLimit1 Status12 Beep12 "
            "TempLimit2 Status14 Beep13 FanLimit1 Status9 Beep9 FanLimit3 Status11 Beep11 Status16");
  EXPECT_EQ(Ids(rs), "vcore_a v3_3 v5 v12 vn5 vbat temp1 temp2 fan1 fan3 intrusion");
}

// A history needs the values alone: the same rows with the same values, from the reading
// exports only, and no chassis latch.
TEST_F(Pass, TheValuesPassCallsOnlyTheReadingExports) {
  const std::vector<Reading> full = Run(SingleCpuWinbond());
  fakelib::gCalls.clear();
  const readings::Exports lib = fakelib::Bind<readings::Exports>();
  const std::vector<Reading> values = readings::ReadSensorValues(lib, m_hardware);
  EXPECT_EQ(fakelib::gCalls,
            "VIN0 VIN1 VIN2 VIN3 VIN4 VIN5 VIN6 VIN7 Temp1 Temp2 Temp3 Fan1 Fan2 Fan3 Fan4 Fan5");
  EXPECT_EQ(Ids(values), "vcore_a v3_3 v5 v12 vn5 vbat temp1 temp2 fan1 fan3");
  for (const Reading& r : values) {
    const Reading* same = Find(full, r.id);
    ASSERT_NE(same, nullptr) << r.id;
    EXPECT_EQ(r.raw, same->raw) << r.id;
    EXPECT_DOUBLE_EQ(r.value, same->value) << r.id;
    EXPECT_FALSE(r.high || r.low || r.beepRaw) << r.id;
  }
}

TEST_F(Pass, NegativeRailsAreNegativeWithTheirLimitsSwapped) {
  fakelib::Answers a = SingleCpuWinbond();
  a.vin[6] = 5000;
  a.vinLimits[6] = {5500, 4500};  // magnitudes, as the library keeps them
  const std::vector<Reading> rs = Run(a);
  const Reading* r = Find(rs, "vn5");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->raw, 5000);
  EXPECT_DOUBLE_EQ(r->value, -5.0);
  EXPECT_EQ(r->rawHigh, 5500);
  EXPECT_EQ(r->rawLow, 4500);
  EXPECT_DOUBLE_EQ(*r->high, -4.5);
  EXPECT_DOUBLE_EQ(*r->low, -5.5);
}

// The library's "no such limit" (-1) and "no answer" (untouched) both leave a field absent.
TEST_F(Pass, AbsentLimitsAndSwitchesStayAbsent) {
  fakelib::Answers a = SingleCpuWinbond();
  a.tempLimits[2] = {-1, -1};
  a.fanLow[1] = -1;
  a.beep[13] = -1;
  a.beep.erase(9);
  a.vinLimits.erase(0);
  a.status[14] = 1;
  const std::vector<Reading> rs = Run(a);
  const Reading* temp = Find(rs, "temp2");
  ASSERT_NE(temp, nullptr);
  EXPECT_FALSE(temp->high || temp->low || temp->rawHigh || temp->rawLow);
  EXPECT_EQ(temp->beep(), std::nullopt);
  EXPECT_TRUE(temp->alarm());
  const Reading* fan = Find(rs, "fan1");
  ASSERT_NE(fan, nullptr);
  EXPECT_FALSE(fan->low);
  EXPECT_EQ(fan->beep(), std::nullopt);
  const Reading* vcore = Find(rs, "vcore_a");
  ASSERT_NE(vcore, nullptr);
  EXPECT_FALSE(vcore->high || vcore->low);
}

// A chip kind without limit registers (the VIA southbridge) is asked for no voltage limits and
// no beep switches; -1 readings have no row.
TEST_F(Pass, SouthbridgeHasNoVoltageLimitsOrBeeps) {
  fakelib::Answers a = SingleCpuWinbond();
  a.chipKind = 0x300;
  a.temp[1] = -1;
  a.fan[3] = -1;
  const std::vector<Reading> rs = Run(a);
  EXPECT_EQ(fakelib::gCalls.find("VINLimit"), std::string::npos) << fakelib::gCalls;
  EXPECT_EQ(fakelib::gCalls.find("Beep"), std::string::npos) << fakelib::gCalls;
  EXPECT_EQ(Ids(rs), "vcore_a v3_3 v5 v12 vn5 vbat temp2 fan1 intrusion");
}

TEST_F(Pass, NoHardwareReadsNothing) {
  fakelib::Answers a;
  a.chipKind = 0;
  fakelib::gAnswers = a;
  const readings::Exports lib = fakelib::Bind<readings::Exports>();
  const readings::Hardware hw = readings::ProbeHardware(lib);
  fakelib::gCalls.clear();
  EXPECT_TRUE(readings::ReadSensors(lib, hw).empty());
  EXPECT_EQ(fakelib::gCalls, "");
  EXPECT_EQ(hw.chipName, "none");
}

// The single steps a front end composes in its own order.
TEST_F(Pass, SingleStepsFollowThePresenceRule) {
  fakelib::gAnswers = SingleCpuWinbond();
  const readings::Exports lib = fakelib::Bind<readings::Exports>();
  EXPECT_TRUE(readings::CpuPresent(lib, readings::Cpu::A));
  EXPECT_FALSE(readings::CpuPresent(lib, readings::Cpu::B));
  EXPECT_TRUE(readings::CpuPresent(lib, readings::Cpu::None));
  EXPECT_EQ(fakelib::gCalls, "VID1 VID2");

  const readings::Row& rail = *readings::FindRow("vn12");
  EXPECT_FALSE(readings::HasRow(rail, true, 0));
  EXPECT_FALSE(readings::HasRow(rail, true, std::nullopt));
  EXPECT_EQ(readings::SignedRaw(rail, 12000), -12000);
  const readings::Row& cpuBTemp = *readings::CpuRow(readings::Kind::Temperature, readings::Cpu::B);
  EXPECT_FALSE(readings::HasRow(cpuBTemp, false, 40));
  EXPECT_TRUE(readings::HasRow(cpuBTemp, true, -1));  // a present CPU's row shows even -1
  const readings::Row& intrusion = *readings::FindRow("intrusion");
  fakelib::gCalls.clear();
  EXPECT_EQ(readings::ReadRaw(lib, intrusion), std::nullopt);
  EXPECT_EQ(fakelib::gCalls, "");
}

}  // namespace
