// Detection of the monitoring hardware: each chip kind from its board, the probe order of
// W_IsHWM with the accesses each probe makes, the chipset probes, and the identity exports
// W_Get_Version and W_SMI_Test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "detect.h"
#include "mbsense.h"
#include "port_trace.h"
#include "state.h"

namespace {

using boardsim::TraceEvent;
using porttrace::CompressedLines;
using Lines = std::vector<std::string>;

class DetectTest : public SimBoardTest {
 protected:
  Lines TraceOfHwm(int32_t* kind) {
    return CompressedLines(TraceOf([kind] { W_IsHWM(kind); }));
  }
};

// ---- Each chip kind from the board files ----

struct BoardFileCase {
  const char* name;
  const char* file;
  uint16_t kind;
  int32_t road;  // what MBS_Get_AccessRoad reports after attach
  int32_t port;
};
void PrintTo(const BoardFileCase& c, std::ostream* os) { *os << c.name; }
constexpr BoardFileCase kBoardFiles[] = {
    {"Winbond10", "winbond10.toml", mbsense::kChipWinbond10, MBS_ROAD_ISA, 0x295},
    {"Winbond11", "winbond11.toml", mbsense::kChipWinbond11, MBS_ROAD_ISA, 0x295},
    {"Winbond21", "winbond21.toml", mbsense::kChipWinbond21, MBS_ROAD_ISA, 0x295},
    {"Winbond30", "winbond30.toml", mbsense::kChipWinbond30, MBS_ROAD_ISA, 0x295},
    // Power-management base 0x5000: the SMBus host sits 0xE0 above it.
    {"AmdSmbus", "amd-smbus.toml", mbsense::kChipWinbond30, MBS_ROAD_SMBUS, 0x50E0},
    {"Ite", "ite.toml", mbsense::kChipIte, MBS_ROAD_ISA, 0x295},
    // Configuration register 0x70 holds 0xE801: bit 0 is the I/O-space flag, not the base.
    {"Via", "via.toml", mbsense::kChipViaSouth, MBS_ROAD_SOUTH, 0xE800},
    {"Bios", "bios.toml", mbsense::kChipBios, MBS_ROAD_BIOS, 0xB2},
    {"None", "none.toml", mbsense::kChipNone, MBS_ROAD_NONE, 0},
};

class BoardFileTest : public DetectTest, public testing::WithParamInterface<BoardFileCase> {};

TEST_P(BoardFileTest, AttachStoresTheKindAndW_IsHWMAgrees) {
  AttachBoard(GetParam().file);
  EXPECT_EQ(mbsense::gState.ChipKind, GetParam().kind);
  int32_t kind = -1;
  W_IsHWM(&kind);
  EXPECT_EQ(kind, GetParam().kind);
}

TEST_P(BoardFileTest, AccessRoadComesFromAttachWithoutAnyAccess) {
  AttachBoard(GetParam().file);
  int32_t road = MBS_UNTOUCHED, port = MBS_UNTOUCHED;
  EXPECT_TRUE(TraceOf([&] { MBS_Get_AccessRoad(&road, &port); }).empty());
  EXPECT_EQ(road, GetParam().road);
  EXPECT_EQ(port, GetParam().port);
  // Either output alone.
  int32_t only = MBS_UNTOUCHED;
  MBS_Get_AccessRoad(&only, nullptr);
  EXPECT_EQ(only, GetParam().road);
  only = MBS_UNTOUCHED;
  MBS_Get_AccessRoad(nullptr, &only);
  EXPECT_EQ(only, GetParam().port);
  MBS_Get_AccessRoad(nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardFileTest, testing::ValuesIn(kBoardFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Chips described inline ----

std::string ChipBoard(const std::string& chip, const std::string& extra = "") {
  return "name = \"detect test board\"\n[machine]\nplatform_code = 2\n[pci]\n"
         "host_bridge = 0x71908086\n" + extra + "[chip]\n" + chip;
}

const std::string kViaSection = "[southbridge]\nio_base = 0xE8FF\n";

struct ChipCase {
  const char* name;
  std::string board;
  uint16_t kind;
};
void PrintTo(const ChipCase& c, std::ostream* os) { *os << c.name; }
const ChipCase kChipCases[] = {
    {"Winbond10", ChipBoard("model = \"winbond\"\nchip_id = 0x10\n"), mbsense::kChipWinbond10},
    {"Winbond11", ChipBoard("model = \"winbond\"\nchip_id = 0x11\n"), mbsense::kChipWinbond11},
    {"Winbond21", ChipBoard("model = \"winbond\"\nchip_id = 0x21\n"), mbsense::kChipWinbond21},
    {"Winbond30", ChipBoard("model = \"winbond\"\nchip_id = 0x30\n"), mbsense::kChipWinbond30},
    {"Ite", ChipBoard("model = \"ite\"\n"), mbsense::kChipIte},
    {"UnknownChipId", ChipBoard("model = \"winbond\"\nchip_id = 0x20\n"), mbsense::kChipNone},
    {"UnknownChipIdThenVia", ChipBoard("model = \"winbond\"\nchip_id = 0x20\n", kViaSection),
     mbsense::kChipViaSouth},
    {"SwappedVendorId", ChipBoard("model = \"winbond\"\nchip_id = 0x30\nvendor_id = 0xA35C\n"),
     mbsense::kChipNone},
    {"OtherVendorId", ChipBoard("model = \"winbond\"\nchip_id = 0x30\nvendor_id = 0x5CA4\n"),
     mbsense::kChipNone},
    {"WinbondBeforeVia", ChipBoard("model = \"winbond\"\nchip_id = 0x21\n", kViaSection),
     mbsense::kChipWinbond21},
};

class ChipKindTest : public DetectTest, public testing::WithParamInterface<ChipCase> {};

TEST_P(ChipKindTest, DetectedAtAttach) {
  AttachToml(GetParam().board);
  EXPECT_EQ(mbsense::gState.ChipKind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Chips, ChipKindTest, testing::ValuesIn(kChipCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The accesses of each probe, in W_IsHWM's order ----

// The ITE probe: register 0x58 read once.
const Lines kIteProbe = {"out8 0x295=0x58", "in8 0x296"};
// The Winbond probe with 0x4E holding `bank`: vendor id high byte (bit 7 set), low byte (bit 7
// clear), chip id.
Lines WinbondProbe(uint8_t bank) {
  const std::string set = porttrace::Hex(bank | 0x80u), clear = porttrace::Hex(bank & 0x7Fu);
  return {"out8 0x295=0x4e", "in8 0x296", "out8 0x295=0x4e", "out8 0x296=" + set,
          "out8 0x295=0x4f", "in8 0x296", "out8 0x295=0x4e", "in8 0x296",
          "out8 0x295=0x4e", "out8 0x296=" + clear, "out8 0x295=0x4f", "in8 0x296",
          "out8 0x295=0x58", "in8 0x296"};
}
const Lines kViaProbeAbsent = {"out32 0xcf8=0x80003c00", "in32 0xcfc"};
const Lines kViaProbePresent = {"out32 0xcf8=0x80003c00", "in32 0xcfc", "out32 0xcf8=0x80003c70",
                                "in16 0xcfc"};

Lines Joined(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(DetectTest, SignatureBoardNeverTouchesTheChip) {
  AttachToml(ChipBoard("model = \"winbond\"\nchip_id = 0x30\n",
                       "[bios]\nsignature_at = 0xF7A10\nsmi_port = 0xB2\nsmi_code = 0x5F\n"));
  int32_t kind = 0;
  EXPECT_EQ(TraceOfHwm(&kind), Lines{});
  EXPECT_EQ(kind, 0x400);
}

TEST_F(DetectTest, IteProbeStopsBeforeTheWinbondProbe) {
  AttachToml(ChipBoard("model = \"ite\"\n"));
  int32_t kind = 0;
  EXPECT_EQ(TraceOfHwm(&kind), kIteProbe);  // register 0x4E is never written
  EXPECT_EQ(kind, 0x290);
}

TEST_F(DetectTest, WinbondProbeFindsTheChip) {
  AttachToml(ChipBoard("model = \"winbond\"\nchip_id = 0x30\n"));
  int32_t kind = 0;
  EXPECT_EQ(TraceOfHwm(&kind), Joined({kIteProbe, WinbondProbe(0x00)}));
  EXPECT_EQ(kind, 0x130);
}

TEST_F(DetectTest, WinbondProbeKeepsTheBankAndLeavesBit7Clear) {
  AttachToml(ChipBoard("model = \"winbond\"\nchip_id = 0x30\n"));
  // Bank 2 selected with bit 7 set: the probe reads 0x58 in bank 2, where it finds this id.
  machine().SetChipRegister(0x4E, 0x82);
  machine().SetChipRegister(0x58, 0x30, 2);
  int32_t kind = 0;
  EXPECT_EQ(TraceOfHwm(&kind), Joined({kIteProbe, WinbondProbe(0x82)}));
  EXPECT_EQ(kind, 0x130);
  EXPECT_EQ(machine().ChipRegister(0x4E), 0x02);
}

TEST_F(DetectTest, UnknownChipIdGoesOnToTheViaProbe) {
  AttachToml(ChipBoard("model = \"winbond\"\nchip_id = 0x20\n", kViaSection));
  int32_t kind = 0;
  EXPECT_EQ(TraceOfHwm(&kind), Joined({kIteProbe, WinbondProbe(0x00), kViaProbePresent}));
  EXPECT_EQ(kind, 0x300);
}

TEST_F(DetectTest, NothingFittedRunsEveryProbe) {
  AttachToml(ChipBoard("model = \"winbond\"\nchip_id = 0x30\nvendor_id = 0xA35C\n"));
  int32_t kind = -1;
  const Lines lines = TraceOfHwm(&kind);
  EXPECT_EQ(kind, 0);
  ASSERT_GE(lines.size(), kViaProbeAbsent.size());
  EXPECT_EQ(Lines(lines.end() - kViaProbeAbsent.size(), lines.end()), kViaProbeAbsent);
}

// ---- Chipset probes ----

TEST_F(DetectTest, ViaMonitorAloneIsFoundLast) {
  AttachToml("name = \"VIA southbridge only\"\n[machine]\nplatform_code = 2\n[pci]\n"
             "host_bridge = 0x06911106\n" + kViaSection);
  EXPECT_EQ(mbsense::gState.ChipKind, mbsense::kChipViaSouth);
  EXPECT_EQ(mbsense::gState.SouthBase, 0xE880u);  // 0xE8FF with its low seven bits cleared
  mbsense::gState.SouthBase = 0;
  int32_t kind = 0;
  EXPECT_EQ(TraceOfHwm(&kind), Joined({kIteProbe, WinbondProbe(0xFF), kViaProbePresent}));
  EXPECT_EQ(kind, 0x300);
  EXPECT_EQ(mbsense::gState.SouthBase, 0xE880u);  // a later W_IsHWM sets it again
}

TEST_F(DetectTest, ViaProbeLeavesTheResultWhenAbsent) {
  AttachToml(ChipBoard("model = \"ite\"\n"));
  int32_t kind = 0x1234;
  mbsense::DetectViaSouthbridge(&kind);
  EXPECT_EQ(kind, 0x1234);
  EXPECT_EQ(mbsense::gState.SouthBase, 0u);
}

TEST_F(DetectTest, AmdSmbusProbe) {
  AttachToml(R"(name = "AMD host bridge"
[machine]
platform_code = 2
[pci]
host_bridge = 0x70061022
[amd_smbus]
pm_base = 0x5007
)");
  EXPECT_EQ(mbsense::gState.SmbusPath, 1);
  EXPECT_EQ(mbsense::gState.SmbusBase, 0x50E0);
  EXPECT_EQ(mbsense::gState.AmdHostBridge, 1);
  EXPECT_EQ(CompressedLines(TraceOf([] {
              int32_t found = 0;
              mbsense::DetectAmdSmbus(&found);
              EXPECT_EQ(found, 1);
            })),
            (Lines{"out32 0xcf8=0x80000000", "in32 0xcfc", "out32 0xcf8=0x80003b58", "in16 0xcfc"}));
}

TEST_F(DetectTest, AmdSmbusProbeWritesZeroOnOtherBridges) {
  AttachToml(ChipBoard("model = \"winbond\"\n"));
  int32_t found = 7;
  mbsense::DetectAmdSmbus(&found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(mbsense::gState.SmbusPath, 0);
  EXPECT_EQ(mbsense::gState.SmbusBase, 0);
  EXPECT_EQ(mbsense::gState.AmdHostBridge, 0);
}

// ---- Identity exports ----

TEST_F(DetectTest, VersionWritesSixteenBitsOnly) {
  AttachToml(ChipBoard("model = \"winbond\"\n"));
  uint16_t words[2] = {0xBEEF, 0xDEAD};
  W_Get_Version(&words[0]);
  EXPECT_EQ(words[0], 0x0160);
  EXPECT_EQ(words[1], 0xDEAD);
}

TEST_F(DetectTest, SmiTestWithoutSignatureGivesFixedValuesAndNoAccess) {
  AttachToml(ChipBoard("model = \"winbond\"\n"));
  uint16_t bx = 1, cx = 2;
  EXPECT_EQ(TraceOf([&] { W_SMI_Test(0xA0, &bx, &cx); }).size(), 0u);
  EXPECT_EQ(bx, 0x5678);
  EXPECT_EQ(cx, 0x1234);
}

TEST_F(DetectTest, SmiTestOnSignatureBoardCallsTheBios) {
  AttachToml(ChipBoard("model = \"winbond\"\n",
                       "[bios]\nsignature_at = 0xF7A10\nsmi_port = 0xB2\nsmi_code = 0x5F\n"
                       "[bios.calls]\nquery_ax = 0x087F\nquery_bx = 0x0007\nquery_cx = 0x001F\n"));
  uint16_t bx = 0x1111, cx = 0x2222;
  const auto events = TraceOf([&] { W_SMI_Test(0x1A0, &bx, &cx); });  // only the low byte counts
  const TraceEvent* call = nullptr;
  for (const TraceEvent& e : events) {
    if (e.kind == TraceEvent::Kind::BiosCall) call = &e;
  }
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->regsBefore, (std::array<uint16_t, 4>{0xA05F, 0x1111, 0x2222, 0xB2}));
  EXPECT_EQ(bx, call->regsAfter[1]);
  EXPECT_EQ(cx, call->regsAfter[2]);
  EXPECT_EQ(bx, 0x0007);
  EXPECT_EQ(cx, 0x001F);
}

TEST_F(DetectTest, ProbesWriteZeroForAbsence) {
  AttachToml(ChipBoard("model = \"ite\"\n"));
  int32_t winbond = -1, ite = -1, qxr = -1;
  W_IsMBSENSE(&winbond);
  W_IsITE(&ite);
  W_IsQXR(&qxr);
  EXPECT_EQ(winbond, 0);
  EXPECT_EQ(ite, 0x290);
  EXPECT_EQ(qxr, 0);
}

}  // namespace
