// Beep control: which register bit each beep index sets on the Winbond and ITE roads, under the
// board and processor conditions that move them, checked in the chip's registers after the write
// and through the get that follows.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "mbsense.h"

namespace {

constexpr const char* kMachine = R"(
name = "beep test"
[machine]
platform_code = 2
cpu_signature = 0x630
)";
constexpr const char* kMachineClass1 = R"(
name = "beep test: processor class 1"
[machine]
platform_code = 2
cpu_signature = 0x665
)";
constexpr const char* kMachineWq4e = R"(
name = "beep test: board 5M38WQ4E"
[machine]
platform_code = 2
cpu_signature = 0x630
[bios]
id_fece0 = "5M38WQ4E"
)";
constexpr const char* kMachineXq47 = R"(
name = "beep test: board 5M38XQ47"
[machine]
platform_code = 2
cpu_signature = 0x630
[bios]
id_fece0 = "5M38XQ47"
)";

const std::string kChip30 = boardtext::WinbondChipTable(0x30);
const std::string kChip10 = boardtext::WinbondChipTable(0x10);
constexpr const char* kIteChip = R"(
[chip]
model = "ite"
)";

// Both beep registers start clear, so the master enable (0x57 bit 7) shows every write.
constexpr const char* kBeepsClear = "[chip.registers]\n\"0x56\" = 0x00\n\"0x57\" = 0x00\n";

struct RegisterValue {
  uint8_t reg;
  uint8_t bank;
  uint8_t value;
};

constexpr int32_t kUntouched = 77;

struct BeepCase {
  const char* name;
  std::string board;
  int32_t index;
  int32_t flag;
  std::vector<RegisterValue> after;  // registers after W_Set_Beep_Status
  int32_t get;                       // W_Get_Beep_Status of the same index afterwards
};

std::string Board(const char* machine, const std::string& chip, const char* registers) {
  return std::string(machine) + chip + registers;
}

// Test names and messages show the case by its name.
void PrintTo(const BeepCase& c, std::ostream* os) { *os << c.name; }

class BeepSwitch : public SimBoardTest, public ::testing::WithParamInterface<BeepCase> {};

TEST_P(BeepSwitch, SetsItsBitAndReadsItBack) {
  const BeepCase& c = GetParam();
  AttachToml(c.board);
  W_Set_Beep_Status(c.index, c.flag);
  for (const RegisterValue& r : c.after) {
    EXPECT_EQ(machine().ChipRegister(r.reg, r.bank), r.value)
        << "bank " << int(r.bank) << " register 0x" << std::hex << int(r.reg);
  }
  int32_t enabled = kUntouched;
  W_Get_Beep_Status(c.index, &enabled);
  EXPECT_EQ(enabled, c.get);
}

std::string CaseName(const ::testing::TestParamInfo<BeepCase>& info) { return info.param.name; }

const std::string kPlain = Board(kMachine, kChip30, kBeepsClear);

const BeepCase kWinbondCases[] = {
    {"Index1", kPlain, 1, 1, {{0x56, 0, 0x01}, {0x57, 0, 0x80}}, 1},
    {"Index5", kPlain, 5, 1, {{0x56, 0, 0x00}, {0x57, 0, 0x81}}, 1},
    {"Index12", kPlain, 12, 1, {{0x56, 0, 0x10}, {0x57, 0, 0x80}}, 1},
    {"Index15", kPlain, 15, 1, {{0x56, 0, 0x00}, {0x57, 0, 0x90}}, 1},
    // CPU B's fan beep is 0x56 bit 7 and leaves CPU A's bit 6 alone.
    {"Index10", kPlain, 10, 1, {{0x56, 0, 0x80}, {0x57, 0, 0x80}}, 1},
    {"Index9", kPlain, 9, 1, {{0x56, 0, 0x40}, {0x57, 0, 0x80}}, 1},
    {"Index11", kPlain, 11, 1, {{0x56, 0, 0x00}, {0x57, 0, 0x81}}, 1},
    {"Index9OnBoard5M38WQ4E", Board(kMachineWq4e, kChip30, kBeepsClear), 9, 1,
     {{0x56, 0, 0x80}, {0x57, 0, 0x80}}, 1},
    {"Index10OnBoard5M38WQ4E", Board(kMachineWq4e, kChip30, kBeepsClear), 10, 1,
     {{0x56, 0, 0x40}, {0x57, 0, 0x80}}, 1},
    {"Index10OnBoard5M38XQ47", Board(kMachineXq47, kChip30, kBeepsClear), 10, 1,
     {{0x56, 0, 0x00}, {0x57, 0, 0x81}}, 1},
    {"Index11OnBoard5M38XQ47", Board(kMachineXq47, kChip30, kBeepsClear), 11, 1,
     {{0x56, 0, 0x80}, {0x57, 0, 0x80}}, 1},
    {"Index13", kPlain, 13, 1, {{0x56, 0, 0x20}, {0x57, 0, 0x80}}, 1},
    {"Index14", kPlain, 14, 1, {{0x56, 0, 0x00}, {0x57, 0, 0xA0}}, 1},
    {"Index13OnProcessorClass1", Board(kMachineClass1, kChip30, kBeepsClear), 13, 1,
     {{0x56, 0, 0x00}, {0x57, 0, 0xA0}}, 1},
    {"Index14OnProcessorClass1ChangesOnlyTheMaster",
     Board(kMachineClass1, kChip30, kBeepsClear), 14, 1,
     {{0x56, 0, 0x00}, {0x57, 0, 0x80}}, kUntouched},
    // Only a flag of exactly 1 enables; disabling still turns the master enable on.
    {"Index9Flag2Clears", Board(kMachine, kChip30, "[chip.registers]\n\"0x56\" = 0xFF\n"), 9,
     2, {{0x56, 0, 0xBF}}, 0},
    {"Index5DisableKeepsTheMaster",
     Board(kMachine, kChip30, "[chip.registers]\n\"0x57\" = 0x01\n"), 5, 0,
     {{0x57, 0, 0x80}}, 0},
    {"Index8InBank4", Board(kMachine, kChip30, "[chip.registers]\n\"4:0x53\" = 0x00\n"), 8, 1,
     {{0x53, 4, 0x02}}, 1},
    {"Index16SharesTheBank4Bit",
     Board(kMachine, kChip30, "[chip.registers]\n\"4:0x53\" = 0xFF\n"), 16, 0,
     {{0x53, 4, 0xFD}}, 0},
    {"Index8OnOlderChipIsAlwaysOn", Board(kMachine, kChip10, kBeepsClear), 8, 0,
     {{0x56, 0, 0x00}, {0x57, 0, 0x80}}, 1},
    {"Index17OnOlderChipIsAlwaysOff", Board(kMachine, kChip10, kBeepsClear), 17, 1,
     {{0x56, 0, 0x00}, {0x57, 0, 0x80}}, 0},
    {"IndexOutsideTheTable", kPlain, 18, 1, {{0x56, 0, 0x00}, {0x57, 0, 0x80}}, -1},
    {"Index0OutsideTheTable", kPlain, 0, 1, {{0x56, 0, 0x00}, {0x57, 0, 0x80}}, -1},
};
INSTANTIATE_TEST_SUITE_P(Winbond, BeepSwitch, ::testing::ValuesIn(kWinbondCases), CaseName);

const std::string kIte = Board(kMachine, kIteChip,
                               "[chip.registers]\n\"0x5C\" = 0x00\n\"0x57\" = 0x00\n"
                               "\"0x10\" = 0xFF\n\"0x12\" = 0x80\n");

const BeepCase kIteCases[] = {
    {"Index1", kIte, 1, 1, {{0x5C, 0, 0x02}, {0x57, 0, 0x80}}, 1},
    {"Index16SharesBit1", kIte, 16, 1, {{0x5C, 0, 0x02}}, 1},
    {"Index12", kIte, 12, 1, {{0x5C, 0, 0x04}}, 1},
    {"Index14Disable", Board(kMachine, kIteChip, "[chip.registers]\n\"0x5C\" = 0x06\n"), 14,
     0, {{0x5C, 0, 0x02}, {0x57, 0, 0x80}}, 0},
    // Fan beeps live in the fan-limit registers: 0xFE on, 0xFF off.
    {"Index9EnablesInTheLimitRegister", kIte, 9, 1, {{0x10, 0, 0xFE}}, 1},
    {"Index11DisablesInTheLimitRegister", kIte, 11, 0, {{0x12, 0, 0xFF}}, 0},
    {"Index15ChangesOnlyTheMaster", kIte, 15, 1, {{0x5C, 0, 0x00}, {0x57, 0, 0x80}}, kUntouched},
    {"Index17ChangesOnlyTheMaster", kIte, 17, 1, {{0x5C, 0, 0x00}, {0x57, 0, 0x80}}, kUntouched},
    {"IndexOutsideTheTable", kIte, 0, 1, {{0x5C, 0, 0x00}, {0x57, 0, 0x80}}, -1},
};
INSTANTIATE_TEST_SUITE_P(Ite, BeepSwitch, ::testing::ValuesIn(kIteCases), CaseName);

class BeepOnBoard : public SimBoardTest {};

// The bank-4 register is reached by switching banks and back; the bank-select register keeps
// bits 3-7 and the bank-0 register of the same number is not touched.
TEST_F(BeepOnBoard, Bank4BeepRestoresBankZero) {
  AttachToml(Board(kMachine, kChip30,
                   "[chip.registers]\n\"0x53\" = 0x00\n\"4:0x53\" = 0x00\n"));
  machine().SetChipRegister(0x4E, 0x18);
  W_Set_Beep_Status(8, 1);
  EXPECT_EQ(machine().ChipRegister(0x53, 4), 0x02);
  EXPECT_EQ(machine().ChipRegister(0x53, 0), 0x00);
  EXPECT_EQ(machine().ChipRegister(0x4E), 0x18);
}

// The master enable is written before the beep bit itself.
TEST_F(BeepOnBoard, MasterEnableComesFirst) {
  AttachToml(Board(kMachine, kChip30, kBeepsClear));
  std::vector<uint32_t> indexWrites;
  for (const boardsim::TraceEvent& e : TraceOf([] { W_Set_Beep_Status(1, 1); })) {
    if (e.kind == boardsim::TraceEvent::Kind::Out && e.port == 0x295) {
      indexWrites.push_back(e.value);
    }
  }
  EXPECT_EQ(indexWrites, (std::vector<uint32_t>{0x57, 0x57, 0x56, 0x56}));
}

// A disabled ITE fan beep (0xFF) survives low-limit writes; an enabled one (0xFE) is replaced by
// the limit and still reads as enabled.
TEST_F(BeepOnBoard, IteFanBeepAndLimitShareTheRegister) {
  AttachToml(Board(kMachine, kIteChip, "[chip.registers]\n\"0x0B\" = 0x01\n"));
  int32_t enabled = kUntouched;

  W_Set_Beep_Status(9, 1);
  EXPECT_EQ(machine().ChipRegister(0x10), 0xFE);
  W_Set_FanLoLimitValue(1, 3000);
  EXPECT_EQ(machine().ChipRegister(0x10), 225);
  W_Get_Beep_Status(9, &enabled);
  EXPECT_EQ(enabled, 1);

  W_Set_Beep_Status(9, 0);
  EXPECT_EQ(machine().ChipRegister(0x10), 0xFF);
  W_Set_FanLoLimitValue(1, 3000);
  EXPECT_EQ(machine().ChipRegister(0x10), 0xFF);
  W_Get_Beep_Status(9, &enabled);
  EXPECT_EQ(enabled, 0);
}

// Roads without beep switches: the get leaves its output and the set touches no port.
TEST_F(BeepOnBoard, OtherRoadsHaveNoSwitches) {
  const char* boards[] = {
      "name = \"no hardware\"\n[machine]\nplatform_code = 2\n",
      "name = \"southbridge\"\n[machine]\nplatform_code = 2\n[southbridge]\nio_base = 0xE801\n",
      "name = \"BIOS\"\n[machine]\nplatform_code = 2\n[bios]\nsignature_at = 0xF7A10\n"
      "smi_port = 0xB2\nsmi_code = 0x5F\n",
  };
  for (const char* board : boards) {
    AttachToml(board);
    int32_t enabled = kUntouched;
    const auto events = TraceOf([&] {
      W_Get_Beep_Status(9, &enabled);
      W_Set_Beep_Status(9, 1);
    });
    EXPECT_EQ(enabled, kUntouched) << board;
    EXPECT_TRUE(events.empty()) << board;
  }
}

}  // namespace
