// Chassis intrusion and the battery-fail input: the latch read and cleared on each road, the BIOS
// calls of the BIOS-mediated kind, and the chipset's battery bit.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "chip_trace.h"
#include "intrusion.h"
#include "mbsense.h"

namespace {

using boardsim::TraceEvent;
using chiptrace::Write;

constexpr int32_t kUntouched = 77;

std::string Winbond(bool opened) {
  return boardtext::BoardToml({.name = "intrusion test: Winbond",
                               .cpuSignature = "",
                               .chipKeys = opened ? "case_open = true\n" : "case_open = false\n"});
}

std::string Ite(bool opened) {
  return std::string(R"(
name = "intrusion test: ITE"
[machine]
platform_code = 2
[chip]
model = "ite"
case_open = )") + (opened ? "true" : "false") + "\n";
}

std::string South(uint8_t reg42) {
  return std::string(R"(
name = "intrusion test: VIA"
[machine]
platform_code = 2
[southbridge]
io_base = 0xE801
[southbridge.registers]
"0x42" = )") + std::to_string(reg42) + "\n";
}

// queryAx 0x087F offers the intrusion report (bit 11), 0x007F does not.
std::string Bios(bool opened, const char* queryAx = "0x087F") {
  return std::string(R"(
name = "intrusion test: BIOS-mediated"
[machine]
platform_code = 2
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
[bios.calls]
query_cx = 0x001F
query_ax = )") + queryAx + "\ncase_open = " + (opened ? "true" : "false") + "\n";
}

const std::string kNoHardware = R"(
name = "intrusion test: no monitoring hardware"
[machine]
platform_code = 2
)";

struct StatusCase {
  const char* name;
  std::string board;
  int32_t expected;
};

std::string StatusName(const ::testing::TestParamInfo<StatusCase>& info) {
  return info.param.name;
}

class RoadIntrusion : public SimBoardTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(RoadIntrusion, ReportsTheLatch) {
  AttachToml(GetParam().board);
  int32_t status = kUntouched;
  mbsense::RoadCaseOpenStatus(&status);
  EXPECT_EQ(status, GetParam().expected);
}

const StatusCase kRoadCases[] = {
    {"WinbondOpened", Winbond(true), 1},
    {"WinbondClosed", Winbond(false), 0},
    {"IteOpened", Ite(true), 1},
    {"IteClosed", Ite(false), 0},
    {"SouthOpened", South(0x10), 1},
    {"SouthClosed", South(0xEF), 0},
    {"BiosOpened", Bios(true), 1},
    {"BiosClosed", Bios(false), 0},
    {"BiosWithoutIntrusionReport", Bios(true, "0x007F"), 0},
    {"NoHardware", kNoHardware, 0},
};
INSTANTIATE_TEST_SUITE_P(Roads, RoadIntrusion, ::testing::ValuesIn(kRoadCases), StatusName);

class IntrusionOnBoard : public SimBoardTest {};

TEST_F(IntrusionOnBoard, BatteryStatusIsBit1OfPort4032OnAnyKind) {
  struct Case {
    std::string board;
    uint8_t port;
    int32_t expected;
  };
  for (const Case& c : {Case{Winbond(false), 0x02, 1}, Case{Winbond(false), 0xFD, 0},
                        Case{kNoHardware, 0x02, 1}, Case{kNoHardware, 0xFD, 0}}) {
    AttachToml(c.board);
    machine().SetPortByte(0x4032, c.port);
    int32_t failed = kUntouched;
    W_Get_Battery_Status(&failed);
    EXPECT_EQ(failed, c.expected) << "port 0x" << std::hex << int(c.port);
  }
}

// The chip's register 0x42 at the ports, with the 40 ms wait between index and data, whatever
// ChipKind says: with no chip fitted the floating bus reads 0xFF, so bit 4 is set.
TEST_F(IntrusionOnBoard, CaseOpenStatusReadsRegister42AtThePorts) {
  AttachToml(kNoHardware);
  int32_t opened = kUntouched;
  const auto events = TraceOf([&] { W_Get_CaseO_Status(&opened); });
  EXPECT_EQ(opened, 1);
  std::vector<TraceEvent> hardware;
  for (const TraceEvent& e : events) {
    if (e.kind != TraceEvent::Kind::DriverCall) hardware.push_back(e);
  }
  ASSERT_EQ(hardware.size(), 3u);
  EXPECT_EQ(hardware[0].kind, TraceEvent::Kind::Out);
  EXPECT_EQ(hardware[0].port, 0x295);
  EXPECT_EQ(hardware[0].value, 0x42u);
  EXPECT_EQ(hardware[1].kind, TraceEvent::Kind::Sleep);
  EXPECT_EQ(hardware[1].value, 40u);
  EXPECT_EQ(hardware[2].kind, TraceEvent::Kind::In);
  EXPECT_EQ(hardware[2].port, 0x296);

  for (bool latched : {true, false}) {
    AttachToml(Winbond(latched));
    W_Get_CaseO_Status(&opened);
    EXPECT_EQ(opened, latched ? 1 : 0);
  }
}

TEST_F(IntrusionOnBoard, ClearResetsTheChipLatch) {
  AttachToml(Winbond(true));
  auto writes = chiptrace::ChipWrites(TraceOf([] { W_CaseO_Clear(); }));
  EXPECT_EQ(writes, std::vector<chiptrace::ChipAccess>{Write(0x46, 0x80)});
  EXPECT_FALSE(machine().CaseOpen());

  // The ITE chip: bit 5 of register 0x00, its other bits kept.
  AttachToml(Ite(true));
  machine().SetChipRegister(0x00, 0x11);
  writes = chiptrace::ChipWrites(TraceOf([] { W_CaseO_Clear(); }));
  EXPECT_EQ(writes, std::vector<chiptrace::ChipAccess>{Write(0x00, 0x31)});
  EXPECT_FALSE(machine().CaseOpen());
}

TEST_F(IntrusionOnBoard, ClearDoesNothingWithoutAResettableLatch) {
  for (const std::string& board : {South(0x10), kNoHardware}) {
    AttachToml(board);
    const auto events = TraceOf([] { W_CaseO_Clear(); });
    EXPECT_EQ(chiptrace::HardwareEvents(events), 0u) << board;
  }
}

// Each BIOS routine makes its own capability query first; without the intrusion bit no
// function 0xA3 call follows.
TEST_F(IntrusionOnBoard, BiosStatusAndClearQueryFirst) {
  AttachToml(Bios(true));
  int32_t status = kUntouched;
  auto calls = chiptrace::BiosCalls(TraceOf([&] { mbsense::SmiCaseOpenStatus(&status); }));
  EXPECT_EQ(status, 1);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0][0], 0xA05F);
  EXPECT_EQ(calls[1], (std::array<uint16_t, 4>{0xA35F, 0xA0AB, 0x001F, 0xB2}));

  calls = chiptrace::BiosCalls(TraceOf([] { W_CaseO_Clear(); }));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0][0], 0xA05F);
  EXPECT_EQ(calls[1][0], 0xA35F);
  EXPECT_EQ(calls[1][1], 0xA1AB);
  EXPECT_FALSE(machine().CaseOpen());

  AttachToml(Bios(true, "0x007F"));
  calls = chiptrace::BiosCalls(TraceOf([&] { mbsense::SmiCaseOpenStatus(&status); }));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(calls.size(), 1u);
  calls = chiptrace::BiosCalls(TraceOf([] { mbsense::SmiCaseOpenClear(); }));
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(machine().CaseOpen());
}

}  // namespace
