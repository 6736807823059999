// Fan speeds, low limits and low-limit writes on every road: count-to-RPM scaling with each
// input's divisor field, the board wiring of fan numbers, the BIOS's fan reports, and the
// 3000-RPM limits that every attach sets on fans 2 and 1.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "attach.h"
#include "board_fixture.h"
#include "chip_trace.h"
#include "mbsense.h"
#include "simcontrol.h"

namespace {

using chiptrace::Write;

constexpr int32_t kUntouched = 77;

std::string Winbond(const char* tables = "", const char* chipKeys = "") {
  return boardtext::BoardToml({.name = "fan test: Winbond", .chipKeys = chipKeys, .tables = tables});
}
const std::string kWinbond = Winbond();
const std::string kBoardWQ4E = Winbond("[bios]\nid_fece0 = \"5M38WQ4E\"\n");
const std::string kBoardXQ47 = Winbond("[bios]\nid_fece0 = \"5M38XQ47\"\n");
const std::string kAmdHost = Winbond("[pci]\nhost_bridge = 0x70061022\n[amd_smbus]\npm_base = 0x5000\n",
                                     "bus = \"smbus\"\n");

const std::string kIte = R"(
name = "fan test: ITE"
[machine]
platform_code = 2
cpu_signature = 0x630
[chip]
model = "ite"
)";

const std::string kSouth = R"(
name = "fan test: VIA"
[machine]
platform_code = 2
cpu_signature = 0x630
[southbridge]
io_base = 0xE801
)";

// Fans 1, 2 and 5 reported.
const std::string kBios = R"(
name = "fan test: BIOS-mediated readings"
[machine]
platform_code = 2
cpu_signature = 0x630
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
[bios.calls]
query_ax = 0x087F
query_bx = 0x0007
query_cx = 0x0013
fans = [4500, 4410, 3900, 0, 3100]
)";

const std::string kNoHardware = R"(
name = "fan test: no monitoring hardware"
[machine]
platform_code = 2
)";

using Registers = std::vector<std::pair<uint8_t, uint8_t>>;

// Registers set after attach, so that they also override the limits the attach writes.
void SetRegisters(boardsim::Machine& machine, const Registers& regs) {
  for (const auto& [reg, value] : regs) {
    if (machine.HasChip()) {
      machine.SetChipRegister(reg, value);
    } else {
      machine.SetSouthRegister(reg, value);
    }
  }
}

struct ReadCase {
  const char* name;
  const std::string* board;
  Registers regs;
  int32_t fan;
  int32_t expectedRpm;
};

std::string ReadName(const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; }

class FanSpeed : public SimBoardTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(FanSpeed, WritesRpm) {
  const ReadCase& c = GetParam();
  AttachToml(*c.board);
  SetRegisters(machine(), c.regs);
  int32_t rpm = kUntouched;
  W_Get_FanCount(c.fan, &rpm);
  EXPECT_EQ(rpm, c.expectedRpm);
}

const ReadCase kSpeedCases[] = {
    {"WinbondCount135Divisor2", &kWinbond, {{0x47, 0x10}, {0x28, 135}}, 1, 5000},
    {"WinbondCount255IsStopped", &kWinbond, {{0x47, 0x10}, {0x28, 255}}, 1, 0},
    {"WinbondCount0IsStopped", &kWinbond, {{0x47, 0x10}, {0x28, 0}}, 1, 0},
    {"WinbondFan2DivisorInBits6To7", &kWinbond, {{0x47, 0xC0}, {0x29, 100}}, 2, 1687},
    {"WinbondFan3DivisorIn4B", &kWinbond, {{0x47, 0xF0}, {0x4B, 0x80}, {0x2A, 100}}, 3, 3375},
    {"WinbondFan4", &kWinbond, {}, 4, -1},
    {"WinbondFan0", &kWinbond, {}, 0, -1},
    {"IteFan2Field2", &kIte, {{0x0B, 0x18}, {0x0E, 100}}, 2, 3375},
    {"IteFan2Field0", &kIte, {{0x0B, 0x08}, {0x0E, 100}}, 2, 13500},
    {"IteFan1Field3", &kIte, {{0x0B, 0x03}, {0x0D, 100}}, 1, 1687},
    {"IteFan1Divisor128", &kIte, {{0x0B, 0x07}, {0x0D, 1}}, 1, 10546},
    {"IteFan3AlwaysDivisor2", &kIte, {{0x0B, 0xFF}, {0x0F, 150}}, 3, 4500},
    {"IteCount255IsStopped", &kIte, {{0x0F, 255}}, 3, 0},
    {"IteFan4", &kIte, {}, 4, -1},
    {"SouthCount128Divisor2", &kSouth, {{0x47, 0x10}, {0x29, 128}}, 1, 5120},
    {"SouthFan2DivisorInBits6To7", &kSouth, {{0x47, 0x80}, {0x2A, 128}}, 2, 2560},
    {"SouthCount255IsStopped", &kSouth, {{0x47, 0x10}, {0x29, 255}}, 1, 0},
    {"SouthFan3", &kSouth, {}, 3, -1},
    {"BiosFan1", &kBios, {}, 1, 4500},
    {"BiosFan2", &kBios, {}, 2, 4410},
    {"BiosFanNotReported", &kBios, {}, 3, -1},
    {"BiosFan5", &kBios, {}, 5, 3100},
    {"BiosFan6", &kBios, {}, 6, -1},
    {"BiosFan0", &kBios, {}, 0, -1},
    {"NoHardware", &kNoHardware, {}, 1, kUntouched},
};
INSTANTIATE_TEST_SUITE_P(Roads, FanSpeed, ::testing::ValuesIn(kSpeedCases), ReadName);

class FanLowLimit : public SimBoardTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(FanLowLimit, WritesRpm) {
  const ReadCase& c = GetParam();
  AttachToml(*c.board);
  SetRegisters(machine(), c.regs);
  int32_t rpm = kUntouched;
  W_Get_FanLoLimit(c.fan, &rpm);
  EXPECT_EQ(rpm, c.expectedRpm);
}

// A limit register of 255 means no limit; 0 is taken as the shortest count, 1.
const ReadCase kLimitCases[] = {
    {"Winbond225Divisor2", &kWinbond, {{0x47, 0x10}, {0x3B, 225}}, 1, 3000},
    {"Winbond255IsNoLimit", &kWinbond, {{0x47, 0x10}, {0x3B, 255}}, 1, 0},
    {"Winbond0CountsAs1", &kWinbond, {{0x47, 0x10}, {0x3B, 0}}, 1, 675000},
    {"WinbondFan4", &kWinbond, {}, 4, -1},
    {"Ite225Divisor2", &kIte, {{0x0B, 0x01}, {0x10, 225}}, 1, 3000},
    {"Ite255IsNoLimit", &kIte, {{0x12, 255}}, 3, 0},
    {"Ite0CountsAs1", &kIte, {{0x12, 0}}, 3, 675000},
    {"IteFan4", &kIte, {}, 4, -1},
    {"South218Divisor2", &kSouth, {{0x47, 0x10}, {0x3B, 218}}, 1, 3006},
    {"South255IsNoLimit", &kSouth, {{0x3C, 255}}, 2, 0},
    {"SouthFan3", &kSouth, {}, 3, -1},
    {"BiosFixed", &kBios, {}, 1, 2000},
    {"BiosFixedForAnyFan", &kBios, {}, 9, 2000},
    {"NoHardware", &kNoHardware, {}, 1, kUntouched},
};
INSTANTIATE_TEST_SUITE_P(Roads, FanLowLimit, ::testing::ValuesIn(kLimitCases), ReadName);

// ---- Low-limit writes ----------------------------------------------------------------------

struct WriteCase {
  const char* name;
  const std::string* board;
  Registers regs;
  int32_t fan;
  int32_t rpm;
  uint8_t limitReg;
  uint8_t expectedHeld;
};

class FanLimitWrite : public SimBoardTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FanLimitWrite, StoresTheCount) {
  const WriteCase& c = GetParam();
  AttachToml(*c.board);
  SetRegisters(machine(), c.regs);
  W_Set_FanLoLimitValue(c.fan, c.rpm);
  const uint8_t held =
      machine().HasChip() ? machine().ChipRegister(c.limitReg) : machine().SouthRegister(c.limitReg);
  EXPECT_EQ(held, c.expectedHeld);
}

const WriteCase kWriteCases[] = {
    {"Winbond3000Divisor2", &kWinbond, {{0x47, 0x10}, {0x3B, 0}}, 1, 3000, 0x3B, 225},
    {"WinbondFan3", &kWinbond, {{0x4B, 0x40}}, 3, 4500, 0x3D, 150},
    // 0 RPM is taken as 1: far too slow for the count, so the slowest limit, 254.
    {"WinbondZeroSpeed", &kWinbond, {{0x47, 0x10}}, 1, 0, 0x3B, 254},
    {"WinbondTooSlow", &kWinbond, {{0x47, 0x10}}, 1, 100, 0x3B, 254},
    {"WinbondDivisorUntouched", &kWinbond, {{0x47, 0x10}}, 1, 3000, 0x47, 0x10},
    {"IteZeroSpeedIs3000", &kIte, {{0x0B, 0x01}, {0x10, 0}}, 1, 0, 0x10, 225},
    // 255 in a limit register is the disabled fan beep: a limit write leaves it.
    {"IteDisabledLimitStays", &kIte, {{0x12, 255}}, 3, 4500, 0x12, 255},
    {"IteEnabledBeepIsOverwritten", &kIte, {{0x12, 254}}, 3, 4500, 0x12, 150},
    {"South3000Divisor2", &kSouth, {{0x47, 0x10}, {0x3B, 0}}, 1, 3000, 0x3B, 218},
    {"SouthZeroSpeed", &kSouth, {{0x47, 0x10}, {0x3C, 0}}, 2, 0, 0x3C, 254},
    {"SouthOverwritesLimit255", &kSouth, {{0x47, 0x10}, {0x3B, 255}}, 1, 3000, 0x3B, 218},
};
INSTANTIATE_TEST_SUITE_P(Roads, FanLimitWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

class FanOnBoard : public SimBoardTest {};

TEST_F(FanOnBoard, WritesForAFanTheRoadLacksDoNothing) {
  struct Case {
    const std::string* board;
    int32_t fan;
  };
  for (const Case& c : {Case{&kWinbond, 4}, Case{&kWinbond, -1}, Case{&kIte, 0},
                        Case{&kSouth, 3}, Case{&kBios, 1}, Case{&kNoHardware, 1}}) {
    AttachToml(*c.board);
    const auto events = TraceOf([&] { W_Set_FanLoLimitValue(c.fan, 3000); });
    EXPECT_EQ(chiptrace::HardwareEvents(events), 0u) << *c.board << "fan " << c.fan;
  }
}

// The BIOS reading: its own query (for any fan number), then the fan's request with the query's
// CX passed on.
TEST_F(FanOnBoard, BiosReadingQueriesFirst) {
  AttachToml(kBios);
  int32_t rpm = kUntouched;
  auto calls = chiptrace::BiosCalls(TraceOf([&] { W_Get_FanCount(2, &rpm); }));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0][0], 0xA05F);
  EXPECT_EQ(calls[1], (std::array<uint16_t, 4>{0xA25F, 0xA1, 0x0013, 0xB2}));

  calls = chiptrace::BiosCalls(TraceOf([&] { W_Get_FanCount(6, &rpm); }));
  EXPECT_EQ(calls.size(), 1u);
  calls = chiptrace::BiosCalls(TraceOf([&] { W_Get_FanLoLimit(1, &rpm); }));
  EXPECT_TRUE(calls.empty());
}

// ---- Board wiring of the Winbond inputs ----------------------------------------------------

struct WiringCase {
  const char* name;
  const std::string* board;
  std::array<int32_t, 3> rpm;  // fans 1, 2, 3
};

class FanWiring : public SimBoardTest, public ::testing::WithParamInterface<WiringCase> {};

// Inputs X (0x28), Y (0x29) and Z (0x2A) all divide by 2 and read 5000, 3000 and 4500 RPM.
TEST_P(FanWiring, MapsFanNumbersToInputs) {
  const WiringCase& c = GetParam();
  AttachToml(*c.board);
  SetRegisters(machine(), {{0x47, 0x50}, {0x4B, 0x40}, {0x28, 135}, {0x29, 225}, {0x2A, 150}});
  for (int32_t fan = 1; fan <= 3; ++fan) {
    int32_t rpm = kUntouched;
    W_Get_FanCount(fan, &rpm);
    EXPECT_EQ(rpm, c.rpm[fan - 1]) << "fan " << fan;
  }
}

const WiringCase kWiringCases[] = {
    {"Plain", &kWinbond, {5000, 3000, 4500}},
    {"Board5M38WQ4E", &kBoardWQ4E, {3000, 5000, 4500}},
    {"Board5M38XQ47", &kBoardXQ47, {5000, 4500, 3000}},
    {"AmdHostBridge", &kAmdHost, {3000, 5000, 4500}},
};
INSTANTIATE_TEST_SUITE_P(Boards, FanWiring, ::testing::ValuesIn(kWiringCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The limits that attach sets -----------------------------------------------------------

struct AttachCase {
  const char* name;
  const std::string* board;
  uint8_t fan2Limit;  // the limit registers of the inputs wired to fans 2 and 1
  uint8_t fan1Limit;
};

// Attach runs outside the fixture's trace window, so these tests attach by hand with the
// machine's trace already on.
class FanLimitsAtAttach : public ::testing::TestWithParam<AttachCase> {
 protected:
  void TearDown() override {
    mbsense::Detach();
    pyxdrv::UseSimulatedMachine(nullptr);
  }
};

TEST_P(FanLimitsAtAttach, SetsFan2ThenFan1To3000Rpm) {
  const AttachCase& c = GetParam();
  std::string error;
  std::shared_ptr<boardsim::Machine> machine = boardsim::Machine::LoadToml(
      *c.board + "[chip.registers]\n\"0x47\" = 0x50\n\"0x4B\" = 0x40\n\"0x3B\" = 0\n"
                 "\"0x3C\" = 0\n\"0x3D\" = 0\n",
      "fan board", &error);
  ASSERT_TRUE(machine) << error;
  machine->trace().Enable(true);
  mbsense::ResetStateForTest();
  pyxdrv::UseSimulatedMachine(machine);
  mbsense::Attach();

  std::vector<chiptrace::ChipAccess> limitWrites;
  for (const chiptrace::ChipAccess& w : chiptrace::ChipWrites(machine->trace().events())) {
    if (w.reg >= 0x3B && w.reg <= 0x3D) limitWrites.push_back(w);
  }
  // 3000 RPM at divisor 2 is a count of 225.
  EXPECT_EQ(limitWrites, (std::vector<chiptrace::ChipAccess>{Write(c.fan2Limit, 225),
                                                             Write(c.fan1Limit, 225)}));
  EXPECT_EQ(machine->ChipRegister(c.fan2Limit), 225);
  EXPECT_EQ(machine->ChipRegister(c.fan1Limit), 225);
}

const AttachCase kAttachCases[] = {
    {"Plain", &kWinbond, 0x3C, 0x3B},
    {"Board5M38WQ4E", &kBoardWQ4E, 0x3B, 0x3C},
    {"Board5M38XQ47", &kBoardXQ47, 0x3D, 0x3B},
};
INSTANTIATE_TEST_SUITE_P(Boards, FanLimitsAtAttach, ::testing::ValuesIn(kAttachCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
