// The PWM fan-output exports on every road: how many outputs each has, the exact register
// accesses of duty and mode reads and writes (the Winbond bank select, the ITE mode changes
// that never pass through a slower state), the statuses of bad calls, and the calls carried
// over a route, refused or delivered, as through the hardware service.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "board_text.h"
#include "chip_trace.h"
#include "export_table.h"
#include "mbsense.h"

namespace {

using chiptrace::ChipAccess;
using chiptrace::ChipAccesses;
using chiptrace::ChipWrites;
using chiptrace::Read;
using chiptrace::Write;
using Accesses = std::vector<ChipAccess>;

std::string Winbond(uint8_t chipId, const char* chipKeys = "", const char* tables = "") {
  return boardtext::BoardToml(
      {.name = "pwm test: Winbond", .chipId = chipId, .chipKeys = chipKeys, .tables = tables});
}
const std::string kWinbond30 = Winbond(0x30);
const std::string kWinbond21 = Winbond(0x21);
const std::string kWinbond10 = Winbond(0x10);
const std::string kWinbond11 = Winbond(0x11);
const std::string kWinbond30Smbus =
    Winbond(0x30, "bus = \"smbus\"\n", "[pci]\nhost_bridge = 0x70061022\n[amd_smbus]\npm_base = 0x5000\n");
const std::string kIte = "name = \"pwm test: ITE\"\n[machine]\nplatform_code = 2\n[chip]\nmodel = \"ite\"\n";
const std::string kSouth =
    "name = \"pwm test: VIA\"\n[machine]\nplatform_code = 2\n[southbridge]\nio_base = 0xE801\n";
const std::string kBios = R"(
name = "pwm test: BIOS"
[machine]
platform_code = 2
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
[bios.calls]
query_cx = 0x0003
fans = [4500, 4410]
)";
const std::string kNoHardware = "name = \"pwm test: none\"\n[machine]\nplatform_code = 2\n";

// ---- How many outputs ---------------------------------------------------------------------

struct CountCase {
  const char* name;
  const std::string* board;
  int32_t count;
};
const CountCase kCounts[] = {
    {"Winbond21", &kWinbond21, 2},        {"Winbond30Isa", &kWinbond30, 2},
    {"Winbond30Smbus", &kWinbond30Smbus, 4}, {"Winbond10", &kWinbond10, 0},
    {"Winbond11", &kWinbond11, 0},        {"Ite", &kIte, 3},
    {"ViaSouthbridge", &kSouth, 0},       {"Bios", &kBios, 0},
    {"NoHardware", &kNoHardware, 0},
};

class PwmCount : public SimBoardTest, public ::testing::WithParamInterface<CountCase> {};

// Counted from the chip kind alone; a road without outputs answers "no output" to every call and
// touches nothing.
TEST_P(PwmCount, CountsTheRoadsOutputsWithoutTouchingTheHardware) {
  const CountCase& c = GetParam();
  AttachToml(*c.board);
  int32_t count = MBS_UNTOUCHED;
  int32_t status = 0;
  EXPECT_EQ(chiptrace::HardwareEvents(TraceOf([&] { status = MBS_Get_PwmCount(&count); })), 0u);
  EXPECT_EQ(count, c.count);
  EXPECT_EQ(status, c.count > 0 ? MBS_PWM_OK : MBS_PWM_NO_OUTPUT);
  if (c.count > 0) return;
  int32_t duty = MBS_UNTOUCHED, mode = MBS_UNTOUCHED;
  const auto events = TraceOf([&] {
    EXPECT_EQ(MBS_Get_PwmDuty(1, &duty), MBS_PWM_NO_OUTPUT);
    EXPECT_EQ(MBS_Set_PwmDuty(1, 255), MBS_PWM_NO_OUTPUT);
    EXPECT_EQ(MBS_Get_PwmMode(1, &mode, nullptr), MBS_PWM_NO_OUTPUT);
    EXPECT_EQ(MBS_Set_PwmMode(1, MBS_PWM_MODE_MANUAL, 0), MBS_PWM_NO_OUTPUT);
  });
  EXPECT_EQ(chiptrace::HardwareEvents(events), 0u);
  EXPECT_EQ(duty, MBS_UNTOUCHED);
  EXPECT_EQ(mode, MBS_UNTOUCHED);
}

INSTANTIATE_TEST_SUITE_P(Roads, PwmCount, ::testing::ValuesIn(kCounts),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Winbond: bank 0 first, then the duty register ---------------------------------------

struct WinbondCase {
  const char* name;
  const std::string* board;
  int32_t output;
  uint8_t reg;
};
const WinbondCase kWinbondOutputs[] = {
    {"Id30Output1", &kWinbond30, 1, 0x5B},
    {"Id30Output2", &kWinbond30, 2, 0x5A},
    {"Id21Output1", &kWinbond21, 1, 0x5A},
    {"Id21Output2", &kWinbond21, 2, 0x5B},
};

class WinbondPwm : public SimBoardTest, public ::testing::WithParamInterface<WinbondCase> {};

// Bank 4 left selected (bit 7, the vendor-byte select, set): the duty still lands in bank 0 and
// the bank-select register keeps its upper bits.
TEST_P(WinbondPwm, SelectsBankZeroAndWritesTheDutyRegister) {
  const WinbondCase& c = GetParam();
  AttachToml(*c.board);
  machine().SetChipRegister(0x4E, 0x84);
  const auto write = TraceOf([&] { EXPECT_EQ(MBS_Set_PwmDuty(c.output, 100), MBS_PWM_OK); });
  EXPECT_EQ(ChipAccesses(write),
            (Accesses{Read(0x4E, 0x84), Write(0x4E, 0x80), Read(c.reg, 0xFF), Write(c.reg, 100)}));
  EXPECT_EQ(machine().ChipRegister(c.reg, 0), 100);
  EXPECT_EQ(machine().PwmDuty(c.output), 100);

  int32_t duty = MBS_UNTOUCHED;
  const auto read = TraceOf([&] { EXPECT_EQ(MBS_Get_PwmDuty(c.output, &duty), MBS_PWM_OK); });
  EXPECT_EQ(ChipAccesses(read), (Accesses{Read(0x4E, 0x80), Write(0x4E, 0x80), Read(c.reg, 100)}));
  EXPECT_EQ(duty, 100);
}

INSTANTIATE_TEST_SUITE_P(Chips, WinbondPwm, ::testing::ValuesIn(kWinbondOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimBoardTest, WinbondThirdAndFourthOutputsOnlyBehindTheSmbus) {
  AttachToml(kWinbond30Smbus);
  EXPECT_EQ(MBS_Set_PwmDuty(3, 33), MBS_PWM_OK);
  EXPECT_EQ(MBS_Set_PwmDuty(4, 44), MBS_PWM_OK);
  EXPECT_EQ(machine().ChipRegister(0x5E), 33);
  EXPECT_EQ(machine().ChipRegister(0x5F), 44);
  int32_t duty = MBS_UNTOUCHED;
  EXPECT_EQ(MBS_Get_PwmDuty(4, &duty), MBS_PWM_OK);
  EXPECT_EQ(duty, 44);
  EXPECT_EQ(MBS_Set_PwmDuty(5, 44), MBS_PWM_NO_OUTPUT);
}

// Manual is the only mode of a Winbond output; its answers need no register.
TEST_F(SimBoardTest, WinbondOutputsAreManualOnly) {
  AttachToml(kWinbond30);
  int32_t mode = MBS_UNTOUCHED, sensor = MBS_UNTOUCHED;
  const auto events = TraceOf([&] {
    EXPECT_EQ(MBS_Get_PwmMode(1, &mode, &sensor), MBS_PWM_OK);
    EXPECT_EQ(MBS_Set_PwmMode(1, MBS_PWM_MODE_MANUAL, 0), MBS_PWM_OK);
    EXPECT_EQ(MBS_Set_PwmMode(1, MBS_PWM_MODE_AUTO, 2), MBS_PWM_UNSUPPORTED);
    EXPECT_EQ(MBS_Set_PwmMode(2, MBS_PWM_MODE_FULL, 0), MBS_PWM_UNSUPPORTED);
  });
  EXPECT_EQ(chiptrace::HardwareEvents(events), 0u);
  EXPECT_EQ(mode, MBS_PWM_MODE_MANUAL);
  EXPECT_EQ(sensor, 0);
}

// ---- Bad calls: a status, nothing touched ------------------------------------------------

TEST_F(SimBoardTest, BadCallsAreRefusedBeforeAnyAccess) {
  AttachToml(kIte);
  int32_t out = MBS_UNTOUCHED;
  const auto events = TraceOf([&] {
    for (int32_t output : {0, 4, -1, INT32_MIN}) {
      EXPECT_EQ(MBS_Get_PwmDuty(output, &out), MBS_PWM_NO_OUTPUT) << output;
      EXPECT_EQ(MBS_Set_PwmDuty(output, 128), MBS_PWM_NO_OUTPUT) << output;
      EXPECT_EQ(MBS_Get_PwmMode(output, &out, &out), MBS_PWM_NO_OUTPUT) << output;
      EXPECT_EQ(MBS_Set_PwmMode(output, MBS_PWM_MODE_MANUAL, 0), MBS_PWM_NO_OUTPUT) << output;
    }
    for (int32_t duty : {-1, 256, INT32_MAX}) EXPECT_EQ(MBS_Set_PwmDuty(1, duty), MBS_PWM_BAD_VALUE) << duty;
    for (int32_t mode : {-1, 3, 7}) EXPECT_EQ(MBS_Set_PwmMode(1, mode, 0), MBS_PWM_BAD_VALUE) << mode;
    EXPECT_EQ(MBS_Get_PwmCount(nullptr), MBS_PWM_BAD_VALUE);
    EXPECT_EQ(MBS_Get_PwmDuty(1, nullptr), MBS_PWM_BAD_VALUE);
    EXPECT_EQ(MBS_Get_PwmMode(1, nullptr, &out), MBS_PWM_BAD_VALUE);
  });
  EXPECT_EQ(chiptrace::HardwareEvents(events), 0u);
  EXPECT_EQ(out, MBS_UNTOUCHED);
}

// ---- ITE: duties and modes ---------------------------------------------------------------

class ItePwm : public SimBoardTest {
 protected:
  void SetUp() override { AttachToml(kIte); }
  Accesses Writes(const std::function<void()>& action) { return ChipWrites(TraceOf(action)); }
};

TEST_F(ItePwm, ManualDutyGoesToBitsZeroToSixAndReadsBackItsStep) {
  int32_t mode = MBS_UNTOUCHED, sensor = MBS_UNTOUCHED;
  EXPECT_EQ(ChipAccesses(TraceOf([&] { EXPECT_EQ(MBS_Get_PwmMode(2, &mode, &sensor), MBS_PWM_OK); })),
            (Accesses{Read(0x13, 0x77), Read(0x16, 0x7F)}));
  EXPECT_EQ(mode, MBS_PWM_MODE_MANUAL);
  EXPECT_EQ(sensor, 0);

  EXPECT_EQ(ChipAccesses(TraceOf([] { EXPECT_EQ(MBS_Set_PwmDuty(2, 128), MBS_PWM_OK); })),
            (Accesses{Read(0x13, 0x77), Read(0x16, 0x7F), Read(0x16, 0x7F), Write(0x16, 0x40)}));
  // Each duty to the nearest of the 128 steps; 0 and 255 exactly; a duty read back and written
  // again leaves the register as it was.
  for (const auto [written, read] : {std::pair{0, 0}, {255, 255}, {128, 129}, {2, 2}, {1, 0}, {254, 255}}) {
    ASSERT_EQ(MBS_Set_PwmDuty(2, written), MBS_PWM_OK);
    const uint8_t reg = machine().ChipRegister(0x16);
    int32_t duty = MBS_UNTOUCHED;
    ASSERT_EQ(MBS_Get_PwmDuty(2, &duty), MBS_PWM_OK);
    EXPECT_EQ(duty, read) << "written " << written;
    ASSERT_EQ(MBS_Set_PwmDuty(2, duty), MBS_PWM_OK);
    EXPECT_EQ(machine().ChipRegister(0x16), reg) << "written " << written;
  }
}

TEST_F(ItePwm, AutomaticModeOwnsTheDuty) {
  EXPECT_EQ(Writes([] { EXPECT_EQ(MBS_Set_PwmMode(1, MBS_PWM_MODE_AUTO, 2), MBS_PWM_OK); }),
            (Accesses{Write(0x15, 0x81)}));
  int32_t mode = MBS_UNTOUCHED, sensor = MBS_UNTOUCHED, duty = MBS_UNTOUCHED;
  EXPECT_EQ(MBS_Get_PwmMode(1, &mode, &sensor), MBS_PWM_OK);
  EXPECT_EQ(mode, MBS_PWM_MODE_AUTO);
  EXPECT_EQ(sensor, 2);
  EXPECT_EQ(MBS_Get_PwmDuty(1, &duty), MBS_PWM_WRONG_MODE);
  EXPECT_EQ(duty, MBS_UNTOUCHED);
  EXPECT_TRUE(Writes([] { EXPECT_EQ(MBS_Set_PwmDuty(1, 10), MBS_PWM_WRONG_MODE); }).empty());
  // Again the same: nothing to write. Sensor 0 is the output's own; 4 is no sensor.
  EXPECT_TRUE(Writes([] { EXPECT_EQ(MBS_Set_PwmMode(1, MBS_PWM_MODE_AUTO, 2), MBS_PWM_OK); }).empty());
  EXPECT_EQ(Writes([] { EXPECT_EQ(MBS_Set_PwmMode(3, MBS_PWM_MODE_AUTO, 0), MBS_PWM_OK); }),
            (Accesses{Write(0x17, 0x82)}));
  EXPECT_TRUE(Writes([] { EXPECT_EQ(MBS_Set_PwmMode(1, MBS_PWM_MODE_AUTO, 4), MBS_PWM_BAD_VALUE); }).empty());
  // Back to manual: at full duty, whatever the sensor bits held.
  EXPECT_EQ(Writes([] { EXPECT_EQ(MBS_Set_PwmMode(1, MBS_PWM_MODE_MANUAL, 0), MBS_PWM_OK); }),
            (Accesses{Write(0x15, 0x7F)}));
  EXPECT_EQ(machine().PwmDuty(1), 255);
}

TEST_F(ItePwm, FullModeRunsFromTheOnOffBitAndComesBackAtFullDuty) {
  ASSERT_EQ(MBS_Set_PwmDuty(1, 60), MBS_PWM_OK);
  // The on/off bit is already set: only the main control changes.
  EXPECT_EQ(Writes([] { EXPECT_EQ(MBS_Set_PwmMode(1, MBS_PWM_MODE_FULL, 0), MBS_PWM_OK); }),
            (Accesses{Write(0x13, 0x76)}));
  int32_t mode = MBS_UNTOUCHED, duty = MBS_UNTOUCHED;
  EXPECT_EQ(MBS_Get_PwmMode(1, &mode, nullptr), MBS_PWM_OK);
  EXPECT_EQ(mode, MBS_PWM_MODE_FULL);
  EXPECT_EQ(MBS_Get_PwmDuty(1, &duty), MBS_PWM_OK);
  EXPECT_EQ(duty, 255);
  EXPECT_TRUE(Writes([] { EXPECT_EQ(MBS_Set_PwmDuty(1, 60), MBS_PWM_WRONG_MODE); }).empty());
  // To manual: the PWM register at full duty before the output is switched to it.
  EXPECT_EQ(Writes([] { EXPECT_EQ(MBS_Set_PwmMode(1, MBS_PWM_MODE_MANUAL, 0), MBS_PWM_OK); }),
            (Accesses{Write(0x15, 0x7F), Write(0x13, 0x77)}));
  EXPECT_EQ(machine().PwmDuty(1), 255);
  // To automatic from full: the PWM register first, then the switch.
  machine().SetChipRegister(0x13, 0x76);
  EXPECT_EQ(Writes([] { EXPECT_EQ(MBS_Set_PwmMode(1, MBS_PWM_MODE_AUTO, 3), MBS_PWM_OK); }),
            (Accesses{Write(0x15, 0x82), Write(0x13, 0x77)}));
}

// The BIOS left output 2 in on/off mode with its fan switched off: it reads 0, and full mode
// switches it on before anything else.
TEST_F(ItePwm, OnOffModeWithTheFanOff) {
  machine().SetChipRegister(0x13, 0x75);
  machine().SetChipRegister(0x14, 0x85);
  int32_t duty = MBS_UNTOUCHED;
  EXPECT_EQ(MBS_Get_PwmDuty(2, &duty), MBS_PWM_OK);
  EXPECT_EQ(duty, 0);
  EXPECT_EQ(Writes([] { EXPECT_EQ(MBS_Set_PwmMode(2, MBS_PWM_MODE_FULL, 0), MBS_PWM_OK); }),
            (Accesses{Write(0x14, 0x87)}));
  EXPECT_EQ(machine().PwmDuty(2), 255);
}

// ---- Over a route, as through the hardware service ---------------------------------------

// Delivers each call by running the export here (the route taken away meanwhile), or refuses
// every change, as the service does for a user outside the change group.
class TestRoute : public mbsense::CallRoute {
 public:
  explicit TestRoute(bool refuseChanges) : m_refuseChanges(refuseChanges) {}
  bool Deliver(mbsense::CallFrame& frame) override {
    const mbsense::ExportInfo* info = mbsense::FindExport(frame.id);
    if (info == nullptr) return false;
    names.push_back(info->name);
    if (m_refuseChanges && info->effect == mbsense::Effect::Change) {
      frame.refused = true;
      frame.returned = 0;
      return true;
    }
    mbsense::SetRoute(nullptr);
    info->invoke(frame);
    mbsense::SetRoute(this);
    return true;
  }
  std::vector<std::string> names;

 private:
  bool m_refuseChanges;
};

TEST_F(SimBoardTest, PwmExportsTravelOverTheRoute) {
  AttachToml(kIte);
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "changes refused" : "delivered");
    TestRoute route(refuse);
    mbsense::SetRoute(&route);
    int32_t count = MBS_UNTOUCHED, duty = MBS_UNTOUCHED, mode = MBS_UNTOUCHED, sensor = MBS_UNTOUCHED;
    const int32_t setDuty = MBS_Set_PwmDuty(2, 0);
    const int32_t setMode = MBS_Set_PwmMode(3, MBS_PWM_MODE_AUTO, 1);
    EXPECT_EQ(MBS_Get_PwmCount(&count), MBS_PWM_OK);
    EXPECT_EQ(MBS_Get_PwmDuty(2, &duty), MBS_PWM_OK);
    EXPECT_EQ(MBS_Get_PwmMode(3, &mode, &sensor), MBS_PWM_OK);
    mbsense::SetRoute(nullptr);
    EXPECT_EQ(route.names, (std::vector<std::string>{"MBS_Set_PwmDuty", "MBS_Set_PwmMode",
                                                     "MBS_Get_PwmCount", "MBS_Get_PwmDuty",
                                                     "MBS_Get_PwmMode"}));
    EXPECT_EQ(count, 3);
    // A refused change is no success and changes nothing.
    EXPECT_EQ(setDuty, refuse ? MBS_PWM_NOT_DONE : MBS_PWM_OK);
    EXPECT_EQ(setMode, refuse ? MBS_PWM_NOT_DONE : MBS_PWM_OK);
    EXPECT_EQ(duty, refuse ? 255 : 0);
    EXPECT_EQ(mode, refuse ? MBS_PWM_MODE_MANUAL : MBS_PWM_MODE_AUTO);
    EXPECT_EQ(sensor, refuse ? 0 : 1);
    // Put the outputs back for the next round.
    ASSERT_EQ(MBS_Set_PwmMode(3, MBS_PWM_MODE_MANUAL, 0), MBS_PWM_OK);
    ASSERT_EQ(MBS_Set_PwmDuty(2, 255), MBS_PWM_OK);
  }
}

}  // namespace
