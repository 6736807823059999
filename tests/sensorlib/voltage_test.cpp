// Voltage readings, core VID and voltage limits on every road, against small inline boards that
// set the input registers raw; access order and bank handling from the machine's trace.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "chip_trace.h"
#include "conversions.h"
#include "mbsense.h"
#include "state.h"

namespace {

using chiptrace::ChipAccesses;
using chiptrace::ChipWrites;
using chiptrace::Read;
using chiptrace::Write;

constexpr int32_t kUntouched = 77;

using boardtext::BoardText;
const char* const kWinbond30 = BoardText({.name = "voltage test: Winbond chip id 0x30"});
const char* const kWinbond10 =
    BoardText({.name = "voltage test: Winbond chip id 0x10", .chipId = 0x10});

constexpr const char* kIte = R"(
name = "voltage test: ITE chip"
[machine]
platform_code = 2
cpu_signature = 0x630
[chip]
model = "ite"
)";

constexpr const char* kSouth = R"(
name = "voltage test: VIA southbridge monitor"
[machine]
platform_code = 2
cpu_signature = 0x630
[southbridge]
io_base = 0xE801
)";

// Every item 0 to 12 offered (bit 11 is the intrusion report).
constexpr const char* kBios = R"(
name = "voltage test: BIOS-mediated readings"
[machine]
platform_code = 2
cpu_signature = 0x630
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
[bios.calls]
query_ax = 0x1FFF
query_bx = 0x0007
query_cx = 0x001F
voltages_mv = { 0 = 12100, 1 = 5020, 2 = 3310, 3 = 1650, 4 = 3300, 5 = 2500, 6 = 3000, 7 = 1800, 9 = 12050, 10 = 5030, 12 = 1700 }
)";

// Only item 3 (the first core voltage) offered.
constexpr const char* kBiosCoreOnly = R"(
name = "voltage test: BIOS offering one item"
[machine]
platform_code = 2
cpu_signature = 0x630
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
[bios.calls]
query_ax = 0x0008
voltages_mv = { 0 = 12100, 2 = 3310, 3 = 1650 }
)";

constexpr const char* kNoHardware = R"(
name = "voltage test: no monitoring hardware"
[machine]
platform_code = 2
cpu_signature = 0x630
)";

struct ReadingCase {
  const char* name;
  const char* board;
  const char* extra;  // further tables of the board file
  int32_t index;
  int32_t expectedMv;
};

std::string CaseName(const ::testing::TestParamInfo<ReadingCase>& info) {
  return info.param.name;
}

class VoltageReading : public SimBoardTest, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(VoltageReading, WritesTheScaledValue) {
  const ReadingCase& c = GetParam();
  AttachToml(std::string(c.board) + c.extra);
  int32_t mv = kUntouched;
  W_Get_VINValue(c.index, &mv);
  EXPECT_EQ(mv, c.expectedMv);
}

// 16 mV per step, times 1.68 on +5 V and 3.8 on the Winbond board's +12 V (4 on the ITE board).
const ReadingCase kChipCases[] = {
    {"Winbond30CoreA", kWinbond30, "[chip.registers]\n\"0x20\" = 100\n", 0, 1600},
    {"Winbond30CoreBFullScale", kWinbond30, "[chip.registers]\n\"0x21\" = 255\n", 1, 4080},
    {"Winbond30P33", kWinbond30, "[chip.registers]\n\"0x22\" = 100\n", 2, 1600},
    {"Winbond30P5OneStep", kWinbond30, "[chip.registers]\n\"0x23\" = 1\n", 3, 26},
    {"Winbond30P5", kWinbond30, "[chip.registers]\n\"0x23\" = 100\n", 3, 2688},
    {"Winbond30P5FullScale", kWinbond30, "[chip.registers]\n\"0x23\" = 255\n", 3, 6854},
    {"Winbond30P12OneStep", kWinbond30, "[chip.registers]\n\"0x24\" = 1\n", 4, 60},
    {"Winbond30P12", kWinbond30, "[chip.registers]\n\"0x24\" = 100\n", 4, 6080},
    {"Winbond30P12FullScale", kWinbond30, "[chip.registers]\n\"0x24\" = 255\n", 4, 15504},
    {"Winbond10P12", kWinbond10, "[chip.registers]\n\"0x24\" = 100\n", 4, 6080},
    {"Winbond30N12IsNotReported", kWinbond30, "", 5, 0},
    {"Winbond30N5IsNotReported", kWinbond30, "", 6, 0},
    {"Winbond30Index8", kWinbond30, "", 8, -1},
    {"Winbond30IndexMinus1", kWinbond30, "", -1, -1},
    {"Winbond30BatteryFromBank5", kWinbond30, "[chip.registers]\n\"5:0x51\" = 190\n", 7, 3040},
    {"Winbond10BatteryGood", kWinbond10, "[ports]\n0x4032 = 0xFD\n", 7, 3000},
    {"Winbond10BatteryFailed", kWinbond10, "[ports]\n0x4032 = 0x02\n", 7, 0},
    {"IteCoreA", kIte, "[chip.registers]\n\"0x20\" = 100\n", 0, 1600},
    {"IteP5", kIte, "[chip.registers]\n\"0x23\" = 100\n", 3, 2688},
    {"IteP12OneStep", kIte, "[chip.registers]\n\"0x24\" = 1\n", 4, 64},
    {"IteP12", kIte, "[chip.registers]\n\"0x24\" = 100\n", 4, 6400},
    {"IteP12FullScale", kIte, "[chip.registers]\n\"0x24\" = 255\n", 4, 16320},
    {"IteN12IsNotReported", kIte, "", 5, 0},
    {"IteIndex8", kIte, "", 8, -1},
    {"IteIndexMinus1", kIte, "", -1, -1},
    {"IteBattery", kIte, "[chip.sensors]\nvbat_mv = 3040\n", 7, 3040},
};
INSTANTIATE_TEST_SUITE_P(Chips, VoltageReading, ::testing::ValuesIn(kChipCases), CaseName);

constexpr const char* kSouthAt100 =
    "[southbridge.registers]\n\"0x22\" = 100\n\"0x23\" = 100\n\"0x24\" = 100\n\"0x25\" = 100\n"
    "\"0x26\" = 100\n";
constexpr const char* kSouthAt0 =
    "[southbridge.registers]\n\"0x22\" = 0\n\"0x23\" = 0\n\"0x24\" = 0\n\"0x25\" = 0\n"
    "\"0x26\" = 0\n";
const ReadingCase kSouthCases[] = {
    {"CoreAt100", kSouth, kSouthAt100, 0, 1252},
    {"SecondInputAt100", kSouth, kSouthAt100, 1, 1252},
    {"P33At100", kSouth, kSouthAt100, 2, 1669},
    {"P5At100", kSouth, kSouthAt100, 3, 2604},
    {"P12At100", kSouth, kSouthAt100, 4, 6311},
    // A code of 0 still reads above zero, so the first processor always counts as present.
    {"CoreAt0", kSouth, kSouthAt0, 0, 63},
    {"SecondInputAt0", kSouth, kSouthAt0, 1, 63},
    {"P33At0", kSouth, kSouthAt0, 2, 84},
    {"P5At0", kSouth, kSouthAt0, 3, 131},
    {"P12At0", kSouth, kSouthAt0, 4, 318},
    {"N12IsNotReported", kSouth, kSouthAt100, 5, 0},
    {"Index8", kSouth, kSouthAt100, 8, 0},
    {"IndexMinus1", kSouth, kSouthAt100, -1, 0},
};
INSTANTIATE_TEST_SUITE_P(Southbridge, VoltageReading, ::testing::ValuesIn(kSouthCases), CaseName);

const ReadingCase kBiosCases[] = {
    {"CoreA", kBios, "", 0, 1650},
    {"CoreB", kBios, "", 1, 1700},
    {"P33", kBios, "", 2, 3310},
    {"P5", kBios, "", 3, 5020},
    {"P12", kBios, "", 4, 12100},
    {"N12AsMagnitude", kBios, "", 5, 12050},
    {"N5AsMagnitude", kBios, "", 6, 5030},
    {"Battery", kBios, "", 7, 3000},
    {"AlternativeP33", kBios, "", 8, 3300},
    {"Item5", kBios, "", 9, 2500},
    {"Item7", kBios, "", 10, 1800},
    {"Index11HasNoItem", kBios, "", 11, 0},
    {"Index13", kBios, "", 13, 0},
    {"IndexMinus1", kBios, "", -1, 0},
    {"OfferedItem", kBiosCoreOnly, "", 0, 1650},
    {"ItemNotOffered", kBiosCoreOnly, "", 2, 0},
    {"BiosItemNotOffered", kBiosCoreOnly, "", 4, 0},
};
INSTANTIATE_TEST_SUITE_P(Bios, VoltageReading, ::testing::ValuesIn(kBiosCases), CaseName);

class VoltageOnBoard : public SimBoardTest {};

TEST_F(VoltageOnBoard, NoHardwareLeavesEveryOutputUntouched) {
  AttachToml(kNoHardware);
  for (int32_t index : {0, 4, 7, 8, 12, -1}) {
    int32_t mv = kUntouched;
    W_Get_VINValue(index, &mv);
    EXPECT_EQ(mv, kUntouched) << "index " << index;
    int32_t high = kUntouched, low = kUntouched;
    W_Get_VINLimitValue(index, &high, &low);
    EXPECT_EQ(high, kUntouched) << "index " << index;
    EXPECT_EQ(low, kUntouched) << "index " << index;
  }
  int32_t vid = kUntouched;
  W_Get_VIDVcore1(&vid);
  EXPECT_EQ(vid, kUntouched);
}

TEST_F(VoltageOnBoard, NegativeSuppliesTouchNoRegister) {
  for (const char* board : {kWinbond30, kIte, kSouth}) {
    AttachToml(board);
    for (int32_t index : {5, 6}) {
      int32_t mv = kUntouched;
      const auto events = TraceOf([&] { W_Get_VINValue(index, &mv); });
      EXPECT_EQ(mv, 0);
      EXPECT_EQ(chiptrace::HardwareEvents(events), 0u) << board << " index " << index;
    }
  }
}

// The battery sits in bank 5 on chip ids 0x21 and 0x30: the bank-select register keeps its upper
// bits, and bank 0 is selected afterwards whatever bank was selected before.
TEST_F(VoltageOnBoard, BankedBatteryReadingLeavesBankZeroSelected) {
  AttachToml(std::string(kWinbond30) + "[chip.registers]\n\"5:0x51\" = 190\n");
  machine().SetChipRegister(0x4E, 0x83);
  int32_t mv = kUntouched;
  const auto events = TraceOf([&] { W_Get_VINValue(7, &mv); });
  EXPECT_EQ(mv, 3040);
  const std::vector<chiptrace::ChipAccess> expected = {
      Read(0x4E, 0x83), Write(0x4E, 0x85), Read(0x51, 190), Read(0x4E, 0x85), Write(0x4E, 0x80)};
  EXPECT_EQ(ChipAccesses(events), expected);
  EXPECT_EQ(machine().ChipRegister(0x4E) & 0x07, 0);
}

// On the ITE chip bit 6 of register 0x00 has the chip sample the battery into 0x28, so the
// write must come before the read; the library does not clear the bit again.
TEST_F(VoltageOnBoard, IteBatteryReadingSamplesTheBatteryFirst) {
  AttachToml(std::string(kIte) + "[chip.sensors]\nvbat_mv = 3040\n");
  machine().SetChipRegister(0x00, 0x11);
  machine().SetChipRegister(0x28, 0);  // a stale sample
  int32_t mv = kUntouched;
  const auto events = TraceOf([&] { W_Get_VINValue(7, &mv); });
  EXPECT_EQ(mv, 3040);
  const std::vector<chiptrace::ChipAccess> expected = {Read(0x00, 0x11), Write(0x00, 0x51),
                                                       Read(0x28, 190)};
  EXPECT_EQ(ChipAccesses(events), expected);
}

// A BIOS reading is its own capability query followed by the request of the item, with the
// query's CX passed on.
TEST_F(VoltageOnBoard, BiosReadingQueriesFirst) {
  AttachToml(kBios);
  int32_t mv = kUntouched;
  const auto calls = chiptrace::BiosCalls(TraceOf([&] { W_Get_VINValue(5, &mv); }));
  EXPECT_EQ(mv, 12050);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0][0], 0xA05F);
  EXPECT_EQ(calls[0][3], 0xB2);
  EXPECT_EQ(calls[1], (std::array<uint16_t, 4>{0xA35F, 0xA9, 0x001F, 0xB2}));
}

// Index 12 reports the intrusion latch as 1234 (opened) or 5678 and clears it: the query, the
// two calls of the status and the two of the clear.
TEST_F(VoltageOnBoard, BiosIndex12ReportsAndClearsIntrusion) {
  for (bool opened : {true, false}) {
    AttachToml(std::string(kBios) + "case_open = " + (opened ? "true" : "false") + "\n");
    int32_t mv = kUntouched;
    const auto calls = chiptrace::BiosCalls(TraceOf([&] { W_Get_VINValue(12, &mv); }));
    EXPECT_EQ(mv, opened ? 1234 : 5678);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[2][0], 0xA35F);
    EXPECT_EQ(calls[2][1], 0xA0AB);
    EXPECT_EQ(calls[4][0], 0xA35F);
    EXPECT_EQ(calls[4][1], 0xA1AB);
    EXPECT_FALSE(machine().CaseOpen());
  }
}

TEST_F(VoltageOnBoard, BiosIndex12WithoutIntrusionReportClearsNothing) {
  AttachToml(R"(
name = "voltage test: BIOS without intrusion report"
[machine]
platform_code = 2
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
[bios.calls]
query_ax = 0x07FF
case_open = true
)");
  int32_t mv = kUntouched;
  const auto calls = chiptrace::BiosCalls(TraceOf([&] { W_Get_VINValue(12, &mv); }));
  EXPECT_EQ(mv, 0);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(machine().CaseOpen());
}

// ---- Core voltage identification -----------------------------------------------------------

struct VidCase {
  const char* name;
  const char* board;
  const char* extra;
  int32_t expectedMv;
};

std::string VidName(const ::testing::TestParamInfo<VidCase>& info) { return info.param.name; }

class Vid1 : public SimBoardTest, public ::testing::WithParamInterface<VidCase> {};

TEST_P(Vid1, DecodesTheRoadsCode) {
  const VidCase& c = GetParam();
  AttachToml(std::string(c.board) + c.extra);
  int32_t mv = kUntouched;
  W_Get_VIDVcore1(&mv);
  EXPECT_EQ(mv, c.expectedMv);
  int32_t viaDispatch = kUntouched;
  W_Get_VIDVcore(1, &viaDispatch);
  EXPECT_EQ(viaDispatch, mv);
}

const VidCase kVid1Cases[] = {
    {"WinbondCode7", kWinbond30, "[chip.registers]\n\"0x47\" = 0x57\n\"0x49\" = 0x00\n", 1700},
    {"WinbondCode23", kWinbond30, "[chip.registers]\n\"0x47\" = 0x57\n\"0x49\" = 0x01\n", 2800},
    {"WinbondCode31IsNoProcessor", kWinbond30,
     "[chip.registers]\n\"0x47\" = 0x5F\n\"0x49\" = 0xFF\n", 0},
    {"IteCode7", kIte, "[chip.registers]\n\"0x0A\" = 0xE7\n", 1700},
    {"IteCode16", kIte, "[chip.registers]\n\"0x0A\" = 0x10\n", 3500},
    {"SouthbridgeMeasuresTheCore", kSouth, "[southbridge.registers]\n\"0x22\" = 0\n", 63},
    {"BiosIsFixed", kBios, "", 1500},
    {"NoHardware", kNoHardware, "", kUntouched},
};
INSTANTIATE_TEST_SUITE_P(Roads, Vid1, ::testing::ValuesIn(kVid1Cases), VidName);

class Vid2 : public SimBoardTest, public ::testing::WithParamInterface<VidCase> {};

TEST_P(Vid2, FollowsTheHostBridgeAndBoard) {
  const VidCase& c = GetParam();
  AttachToml(std::string(c.board) + c.extra);
  int32_t mv = kUntouched;
  W_Get_VIDVcore2(&mv);
  EXPECT_EQ(mv, c.expectedMv);
  int32_t viaDispatch = kUntouched;
  W_Get_VIDVcore(2, &viaDispatch);
  EXPECT_EQ(viaDispatch, mv);
}

constexpr const char* kIntelBoard = R"(
name = "voltage test: Intel host bridge, no monitoring chip"
[machine]
platform_code = 2
cpu_signature = 0x630
)";
constexpr const char* kWinbondOn440Lx = R"(
name = "voltage test: Winbond 0x21 on a 440LX"
[machine]
platform_code = 2
cpu_signature = 0x630
[pci]
host_bridge = 0x71228086
[chip]
model = "winbond"
chip_id = 0x21
vendor_id = 0x5CA3
[chip.registers]
"0x21" = 100
)";

const VidCase kVid2Cases[] = {
    // VID bits 0-3 from port 0x4032 bits 2-5, bit 4 from port 0x4030; no chip needed.
    {"Bridge7190Code15", kIntelBoard,
     "[pci]\nhost_bridge = 0x71908086\n[ports]\n0x4030 = 0x00\n0x4032 = 0x3C\n", 1300},
    {"Bridge7180Code31IsNoProcessor", kIntelBoard,
     "[pci]\nhost_bridge = 0x71808086\n[ports]\n0x4030 = 0x10\n0x4032 = 0x3C\n", 0},
    {"Bridge71A0Code16", kIntelBoard,
     "[pci]\nhost_bridge = 0x71A08086\n[ports]\n0x4030 = 0xFF\n0x4032 = 0xC3\n", 3500},
    {"OtherBridgeWithoutFlagsIsAbsent", kWinbondOn440Lx, "", 0},
    {"BoardHN4PR113MeasuresInput1", kWinbondOn440Lx, "[bios]\nid_ff4f0 = \"HN4PR113\"\n", 1600},
    {"BoardHN38527MeasuresInput1", kWinbondOn440Lx, "[bios]\nid_ff4f0 = \"HN38527Z\"\n", 1600},
};
INSTANTIATE_TEST_SUITE_P(Boards, Vid2, ::testing::ValuesIn(kVid2Cases), VidName);

// Only the value 1 of the flag counts.
TEST_F(VoltageOnBoard, Vid2FlagOtherThanOneCountsAsAbsent) {
  AttachToml(kWinbondOn440Lx);
  mbsense::gState.BoardHN4PR113 = 2;
  int32_t mv = kUntouched;
  W_Get_VIDVcore2(&mv);
  EXPECT_EQ(mv, 0);
}

TEST_F(VoltageOnBoard, VidReadsRegister49BeforeRegister47) {
  AttachToml(std::string(kWinbond30) + "[chip.registers]\n\"0x47\" = 0x57\n\"0x49\" = 0x01\n");
  int32_t mv = kUntouched;
  const auto accesses = ChipAccesses(TraceOf([&] { W_Get_VIDVcore1(&mv); }));
  const std::vector<chiptrace::ChipAccess> expected = {Read(0x49, 0x01), Read(0x47, 0x57)};
  EXPECT_EQ(accesses, expected);
}

TEST_F(VoltageOnBoard, VidOfAnUnknownCpuIsMinusOne) {
  AttachToml(kWinbond30);
  for (int32_t cpu : {0, 3, -1}) {
    int32_t mv = kUntouched;
    W_Get_VIDVcore(cpu, &mv);
    EXPECT_EQ(mv, -1) << "cpu " << cpu;
  }
}

// ---- Voltage limits ------------------------------------------------------------------------

struct LimitReadCase {
  const char* name;
  const char* board;
  const char* extra;
  int32_t index;
  int32_t expectedHigh;
  int32_t expectedLow;
};

std::string LimitReadName(const ::testing::TestParamInfo<LimitReadCase>& info) {
  return info.param.name;
}

class VoltageLimitRead : public SimBoardTest,
                         public ::testing::WithParamInterface<LimitReadCase> {};

TEST_P(VoltageLimitRead, WritesBothBounds) {
  const LimitReadCase& c = GetParam();
  AttachToml(std::string(c.board) + c.extra);
  int32_t high = kUntouched, low = kUntouched;
  W_Get_VINLimitValue(c.index, &high, &low);
  EXPECT_EQ(high, c.expectedHigh);
  EXPECT_EQ(low, c.expectedLow);
}

// Inputs 5 and 6 of chip ids 0x21 and 0x30 and of the ITE chip fall as the code rises: the
// library's high bound comes from the chip's low-limit register there.
const LimitReadCase kLimitReadCases[] = {
    {"WinbondCore", kWinbond30, "[chip.registers]\n\"0x2B\" = 200\n\"0x2C\" = 180\n", 0, 3200,
     2880},
    {"WinbondP5", kWinbond30, "[chip.registers]\n\"0x31\" = 3\n\"0x32\" = 100\n", 3, 80, 2688},
    {"Winbond30N12Trades", kWinbond30, "[chip.registers]\n\"0x35\" = 50\n\"0x36\" = 20\n", 5,
     13268, 10800},
    // Negative intermediate values truncate toward zero: code 255 is -5108, not -5109.
    {"Winbond30N5FullRange", kWinbond30, "[chip.registers]\n\"0x37\" = 255\n\"0x38\" = 0\n", 6,
     7714, -5108},
    {"Winbond10N12DoesNotTrade", kWinbond10, "[chip.registers]\n\"0x35\" = 200\n\"0x36\" = 100\n",
     5, 11200, 5600},
    {"Winbond10N5", kWinbond10, "[chip.registers]\n\"0x37\" = 255\n\"0x38\" = 0\n", 6, 6188, 0},
    {"IteP12", kIte, "[chip.registers]\n\"0x38\" = 255\n\"0x39\" = 1\n", 4, 16320, 64},
    {"IteN12Trades", kIte, "[chip.registers]\n\"0x3A\" = 74\n\"0x3B\" = 45\n", 5, 13267, 10881},
    {"IteN5FullRange", kIte, "[chip.registers]\n\"0x3C\" = 255\n\"0x3D\" = 0\n", 6, 8777, -4044},
    {"WinbondBatteryIsFixed", kWinbond30, "", 7, 3000, 0},
    {"IteBatteryIsFixed", kIte, "", 7, 3000, 0},
    {"WinbondIndex8", kWinbond30, "", 8, -1, -1},
    {"IteIndexMinus1", kIte, "", -1, -1, -1},
    {"SouthbridgeHasNone", kSouth, "", 0, kUntouched, kUntouched},
    {"BiosHasNone", kBios, "", 0, kUntouched, kUntouched},
};
INSTANTIATE_TEST_SUITE_P(Roads, VoltageLimitRead, ::testing::ValuesIn(kLimitReadCases),
                         LimitReadName);

TEST_F(VoltageOnBoard, BatteryLimitsTouchNoRegister) {
  AttachToml(kWinbond30);
  int32_t high = kUntouched, low = kUntouched;
  const auto events = TraceOf([&] { W_Get_VINLimitValue(7, &high, &low); });
  EXPECT_EQ(chiptrace::HardwareEvents(events), 0u);
}

struct LimitWriteCase {
  const char* name;
  const char* board;
  int32_t index;
  int32_t highMv;
  int32_t lowMv;
  // The chip's registers in the order they must be written, with the codes they then hold.
  std::array<chiptrace::ChipAccess, 2> writes;
};

std::string LimitWriteName(const ::testing::TestParamInfo<LimitWriteCase>& info) {
  return info.param.name;
}

class VoltageLimitWrite : public SimBoardTest,
                          public ::testing::WithParamInterface<LimitWriteCase> {};

TEST_P(VoltageLimitWrite, WritesTheHighLimitRegisterFirst) {
  const LimitWriteCase& c = GetParam();
  AttachToml(c.board);
  const auto writes = ChipWrites(TraceOf([&] { W_Set_VINLimitValue(c.index, c.highMv, c.lowMv); }));
  EXPECT_EQ(writes, std::vector<chiptrace::ChipAccess>(c.writes.begin(), c.writes.end()));
  for (const chiptrace::ChipAccess& w : c.writes) {
    EXPECT_EQ(machine().ChipRegister(w.reg), w.value) << "register 0x" << std::hex << int(w.reg);
  }
}

const LimitWriteCase kLimitWriteCases[] = {
    {"WinbondCore", kWinbond30, 0, 3200, 2880, {Write(0x2B, 200), Write(0x2C, 180)}},
    {"WinbondP5Truncates", kWinbond30, 3, 80, 4096, {Write(0x31, 2), Write(0x32, 152)}},
    // 4096 mV is code 256 and -16 mV code -1: their low eight bits reach the chip.
    {"WinbondOutOfRangeKeepsLowByte", kWinbond30, 2, 4096, -16, {Write(0x2F, 0), Write(0x30, 255)}},
    {"Winbond30N12Trades", kWinbond30, 5, 13200, 10800, {Write(0x35, 50), Write(0x36, 20)}},
    {"Winbond30N5TruncatesTowardZero", kWinbond30, 6, 7714, -5108,
     {Write(0x37, 254), Write(0x38, 0)}},
    {"Winbond10N12DoesNotTrade", kWinbond10, 5, 11200, 5600, {Write(0x35, 200), Write(0x36, 100)}},
    {"Winbond10N5", kWinbond10, 6, 6188, 2427, {Write(0x37, 255), Write(0x38, 100)}},
    {"IteP12", kIte, 4, 16320, 64, {Write(0x38, 255), Write(0x39, 1)}},
    {"IteN12Trades", kIte, 5, 13200, 10800, {Write(0x3A, 74), Write(0x3B, 45)}},
    // -4044 mV is where code 255 reads; written back it is code 254 (254.99 truncated).
    {"IteN5Trades", kIte, 6, 8777, -4044, {Write(0x3C, 254), Write(0x3D, 0)}},
};
INSTANTIATE_TEST_SUITE_P(Roads, VoltageLimitWrite, ::testing::ValuesIn(kLimitWriteCases),
                         LimitWriteName);

TEST_F(VoltageOnBoard, LimitWritesWithoutLimitRegistersWriteNothing) {
  struct Case {
    const char* board;
    int32_t index;
  };
  for (const Case& c : {Case{kWinbond30, 7}, Case{kWinbond30, -1}, Case{kIte, 7},
                        Case{kSouth, 0}, Case{kBios, 0}, Case{kNoHardware, 0}}) {
    AttachToml(c.board);
    const auto events = TraceOf([&] { W_Set_VINLimitValue(c.index, 3300, 3000); });
    EXPECT_EQ(chiptrace::HardwareEvents(events), 0u) << c.board << " index " << c.index;
  }
}

// ---- Conversions ---------------------------------------------------------------------------

// Reading a limit and writing it back returns the same code on the channels whose millivolts
// are never truncated (for codes 0 to 225 on the referenced negative inputs); +5 V loses a code
// wherever the millivolt value was truncated.
struct RoundTripCase {
  const char* name;
  int32_t (*toMv)(uint32_t);
  int64_t (*toCode)(int64_t);
  uint32_t lastExactCode;
};

class LimitRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LimitRoundTrip, GivesBackTheSameCode) {
  const RoundTripCase& c = GetParam();
  for (uint32_t code = 0; code <= c.lastExactCode; ++code) {
    EXPECT_EQ(c.toCode(c.toMv(code)), code) << "code " << code;
  }
}

const RoundTripCase kRoundTripCases[] = {
    {"Direct", mbsense::MillivoltsFromCode, mbsense::CodeFromMillivolts, 255},
    {"IteP12", mbsense::IteP12MillivoltsFromCode, mbsense::IteP12CodeFromMillivolts, 255},
    {"WinbondN12", mbsense::WinbondN12MillivoltsFromCode, mbsense::WinbondN12CodeFromMillivolts,
     255},
    {"ReferencedN12", mbsense::ReferencedN12MillivoltsFromCode,
     mbsense::ReferencedN12CodeFromMillivolts, 225},
    {"ReferencedN5", mbsense::ReferencedN5MillivoltsFromCode,
     mbsense::ReferencedN5CodeFromMillivolts, 225},
};
INSTANTIATE_TEST_SUITE_P(Channels, LimitRoundTrip, ::testing::ValuesIn(kRoundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LimitConversion, P5LosesACodeWhereTruncated) {
  EXPECT_EQ(mbsense::P5MillivoltsFromCode(3), 80);
  EXPECT_EQ(mbsense::P5CodeFromMillivolts(80), 2);
  EXPECT_EQ(mbsense::P5MillivoltsFromCode(100), 2688);
  EXPECT_EQ(mbsense::P5CodeFromMillivolts(2688), 100);
}

}  // namespace
