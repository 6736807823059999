// Attach over a table of boards: the platform code's road, the signature scan, the board
// identifiers, the processor class and the dual-processor test, with the driver calls of attach
// and detach in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "attach.h"
#include "board_fixture.h"
#include "mbsense.h"
#include "port_trace.h"
#include "simcontrol.h"
#include "state.h"

namespace {

using boardsim::TraceEvent;
using Lines = std::vector<std::string>;

// Raw BIOS bytes at a physical address, as a board-file line of [bios.bytes].
std::string BiosBytes(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::string line = "\"" + porttrace::Hex(address) + "\" = [";
  for (size_t i = 0; i < bytes.size(); ++i) line += (i ? ", " : "") + porttrace::Hex(bytes[i]);
  return line + "]\n";
}

// A signature block written byte by byte: "$QXR" at `at`, the BIOS call port at +27 and its
// code at +29, with nothing else of the block filled in.
std::string SignatureBlock(uint32_t at, uint16_t port, uint8_t code) {
  return BiosBytes(at, {'$', 'Q', 'X', 'R'}) +
         BiosBytes(at + 27, {static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8), code});
}

// A board for the attach tables, built up from the defaults by what a case changes.
struct TestBoard {
  int platformCode = 2;
  uint32_t cpuSignature = 0x683;
  uint32_t hostBridge = 0x71908086;
  std::string idFece0;
  std::string idFf4f0;
  std::string biosBytes;  // lines of [bios.bytes]
  std::string pciConfig;  // lines of [pci.config]
  uint16_t smiPort = 0xB2;  // where the BIOS call handler answers, and with which code
  uint8_t smiCode = 0x5F;
  bool winbondChip = false;

  TestBoard& Platform(int code) { platformCode = code; return *this; }
  TestBoard& Cpu(uint32_t signature) { cpuSignature = signature; return *this; }
  TestBoard& HostBridge(uint32_t id) { hostBridge = id; return *this; }
  TestBoard& Ids(std::string fece0, std::string ff4f0) {
    idFece0 = std::move(fece0);
    idFf4f0 = std::move(ff4f0);
    return *this;
  }
  TestBoard& Bytes(std::string lines) { biosBytes = std::move(lines); return *this; }
  TestBoard& Handler(uint16_t port, uint8_t code) {
    smiPort = port;
    smiCode = code;
    return *this;
  }
  TestBoard& Config(std::string lines) { pciConfig = std::move(lines); return *this; }
  TestBoard& WithWinbond() { winbondChip = true; return *this; }
};

std::string BoardToml(const TestBoard& board) {
  std::string toml = "name = \"attach test board\"\n[machine]\nplatform_code = " +
                     std::to_string(board.platformCode) +
                     "\ncpu_signature = " + porttrace::Hex(board.cpuSignature) +
                     "\n[pci]\nhost_bridge = " + porttrace::Hex(board.hostBridge) + "\n";
  if (!board.pciConfig.empty()) toml += "[pci.config]\n" + board.pciConfig;
  toml += "[bios]\nsmi_port = " + porttrace::Hex(board.smiPort) +
          "\nsmi_code = " + porttrace::Hex(board.smiCode) + "\n";
  if (!board.idFece0.empty()) toml += "id_fece0 = \"" + board.idFece0 + "\"\n";
  if (!board.idFf4f0.empty()) toml += "id_ff4f0 = \"" + board.idFf4f0 + "\"\n";
  toml += "[bios.calls]\nquery_ax = 0x087F\nquery_bx = 0x0007\nquery_cx = 0x001F\n";
  if (!board.biosBytes.empty()) toml += "[bios.bytes]\n" + board.biosBytes;
  if (board.winbondChip) {
    toml += boardtext::WinbondChipTable(0x30) + "bus = \"isa\"\n";
  }
  return toml;
}

int CountOf(const std::vector<TraceEvent>& events, TraceEvent::Kind kind) {
  int count = 0;
  for (const TraceEvent& e : events) count += e.kind == kind;
  return count;
}

class AttachTest : public SimBoardTest {
 protected:
  // Attach once more on the attached board, traced from a fresh state record.
  std::vector<TraceEvent> TraceOfAttach() {
    mbsense::Detach();
    return TraceOf([] {
      mbsense::ResetStateForTest();
      mbsense::Attach();
    });
  }
};

// ---- The signature scan ----

struct SignatureCase {
  const char* name;
  TestBoard board;
  int32_t signatureBoard;
  uint16_t smiPort;
  uint8_t smiCode;
};
void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.name; }

// A board with raw BIOS bytes and the BIOS call handler answering on 0x1234 with code 0x77.
TestBoard Block(int platformCode, std::string bytes, uint16_t port = 0x1234, uint8_t code = 0x77) {
  return TestBoard().Platform(platformCode).Bytes(std::move(bytes)).Handler(port, code);
}
const std::string kTopBlock = SignatureBlock(0xFFFE0, 0x1234, 0x77);
const std::string kOffBoundaryBlock = SignatureBlock(0xF0008, 0x1234, 0x77);
// The last boundary: the port and code bytes would lie past the BIOS area (and past the
// 0xFFFF-byte window), so the block is not taken for a signature.
const std::string kLastBoundaryBlock = BiosBytes(0xFFFF0, {'$', 'Q', 'X', 'R'});

const SignatureCase kSignatureCases[] = {
    {"TopBoundaryDirect", Block(1, kTopBlock), 1, 0x1234, 0x77},
    {"TopBoundaryDriver", Block(2, kTopBlock), 1, 0x1234, 0x77},
    {"TopBoundaryPlatform7", Block(7, kTopBlock), 1, 0x1234, 0x77},
    {"AreaStart", Block(2, SignatureBlock(0xF0000, 0x1234, 0x77)), 1, 0x1234, 0x77},
    {"OffBoundaryDirect", Block(1, kOffBoundaryBlock), 0, 0, 0},
    {"OffBoundaryDriver", Block(2, kOffBoundaryBlock), 0, 0, 0},
    {"LowerOfTwoWins",
     Block(2, SignatureBlock(0xF4000, 0x00B2, 0x11) + SignatureBlock(0xF8000, 0x1234, 0x77), 0xB2,
           0x11),
     1, 0x00B2, 0x11},
    {"LastBoundaryDirect", Block(1, kLastBoundaryBlock), 0, 0, 0},
    {"LastBoundaryDriver", Block(2, kLastBoundaryBlock), 0, 0, 0},
    {"OtherPlatformNotScanned", Block(3, kTopBlock), 0, 0, 0},
    {"NoBlock", Block(2, ""), 0, 0, 0},
};

class SignatureScanTest : public AttachTest, public testing::WithParamInterface<SignatureCase> {};

TEST_P(SignatureScanTest, FindsTheLowestBlockOnA16ByteBoundary) {
  const SignatureCase& c = GetParam();
  AttachToml(BoardToml(c.board));
  EXPECT_EQ(mbsense::gState.SignatureBoard, c.signatureBoard);
  EXPECT_EQ(mbsense::gState.SmiPort, c.smiPort);
  EXPECT_EQ(mbsense::gState.SmiCode, c.smiCode);
  int32_t kind = -1;
  W_IsQXR(&kind);
  EXPECT_EQ(kind, c.signatureBoard ? 0x400 : 0);

  // A found block brings exactly one BIOS call at attach, the query; no block, no call.
  const auto events = TraceOfAttach();
  ASSERT_EQ(CountOf(events, TraceEvent::Kind::BiosCall), c.signatureBoard);
  for (const TraceEvent& e : events) {
    if (e.kind != TraceEvent::Kind::BiosCall) continue;
    EXPECT_EQ(e.regsBefore,
              (std::array<uint16_t, 4>{static_cast<uint16_t>(0xA000 | c.smiCode), 0, 0, c.smiPort}));
    EXPECT_EQ(e.port, c.smiPort);
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, SignatureScanTest, testing::ValuesIn(kSignatureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Board identifiers ----

struct IdentifierCase {
  const char* name;
  int platformCode;
  const char* idFece0;
  const char* idFf4f0;
  int32_t wq4e, xq47, pr113;
  uint8_t hn5tr, hn38527;
  int32_t maker;
};
void PrintTo(const IdentifierCase& c, std::ostream* os) { *os << c.name; }

const IdentifierCase kIdentifierCases[] = {
    {"WQ4E", 2, "5M38WQ4E", "", 1, 0, 0, 0, 0, 1},
    {"WQ4EDirect", 1, "5M38WQ4E", "", 1, 0, 0, 0, 0, 1},
    {"XQ47", 2, "5M38XQ47", "", 0, 1, 0, 0, 0, 1},
    {"PR113", 2, "", "HN4PR113", 0, 0, 1, 0, 0, 1},
    {"TR221", 2, "", "HN5TR221", 0, 0, 0, 1, 0, 1},
    {"TR222WithUnrelatedFece0", 2, "ABCDEFGH", "HN5TR222", 0, 0, 0, 2, 0, 1},
    {"HN38527AnyEighth", 2, "", "HN38527Z", 0, 0, 0, 0, 1, 1},
    {"HN38527DigitEighth", 1, "", "HN385270", 0, 0, 0, 0, 1, 1},
    {"HNPrefixOnlyAtFf4f0", 2, "", "HN38526X", 0, 0, 0, 0, 0, 1},
    {"HNPrefixAtFece0", 2, "HNABCDEF", "", 0, 0, 0, 0, 0, 1},
    {"9MPrefixAtFece0", 2, "9M000000", "", 0, 0, 0, 0, 0, 1},
    {"AlmostWQ4E", 2, "5M38WQ4F", "", 0, 0, 0, 0, 0, 1},
    {"PR113AtWrongAddress", 2, "HN4PR113", "", 0, 0, 0, 0, 0, 1},
    {"Fece0PrefixesNotAtFf4f0", 2, "", "9M38527A", 0, 0, 0, 0, 0, 0},
    {"Unrelated", 2, "ABCDEFGH", "XY38527A", 0, 0, 0, 0, 0, 0},
    {"Blank", 2, "", "", 0, 0, 0, 0, 0, 0},
    {"OtherPlatformNotRead", 3, "5M38WQ4E", "HN38527A", 0, 0, 0, 0, 0, 0},
};

class IdentifierTest : public AttachTest, public testing::WithParamInterface<IdentifierCase> {};

TEST_P(IdentifierTest, SetsTheBoardFlags) {
  const IdentifierCase& c = GetParam();
  AttachToml(BoardToml(TestBoard().Platform(c.platformCode).Ids(c.idFece0, c.idFf4f0)));
  const mbsense::LibraryState& s = mbsense::gState;
  EXPECT_EQ(s.Board5M38WQ4E, c.wq4e);
  EXPECT_EQ(s.Board5M38XQ47, c.xq47);
  EXPECT_EQ(s.BoardHN4PR113, c.pr113);
  EXPECT_EQ(s.BoardHN5TR, c.hn5tr);
  EXPECT_EQ(s.BoardHN38527, c.hn38527);
  EXPECT_EQ(s.MakerBoard, c.maker);
}

INSTANTIATE_TEST_SUITE_P(Boards, IdentifierTest, testing::ValuesIn(kIdentifierCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Processor class ----

struct CpuCase {
  const char* name;
  uint32_t signature;
  int32_t cpuClass;
};
void PrintTo(const CpuCase& c, std::ostream* os) { *os << c.name; }
constexpr CpuCase kCpuCases[] = {
    {"Family6Model6Stepping5", 0x665, 1}, {"Family6Model6Stepping6", 0x666, 0},
    {"Family6Model8Stepping3", 0x683, 1}, {"Family6Model8SteppingA", 0x68A, 1},
    {"Family15Model0", 0xF0A, 2},         {"Family15Model1", 0xF12, 0},
    {"Family15ExtendedModel", 0x10F0A, 0}, {"Family6Model8WithType", 0x1683, 0},
    {"NoSignature", 0, 0},
};

class CpuClassTest : public AttachTest, public testing::WithParamInterface<CpuCase> {};

TEST_P(CpuClassTest, FollowsTheProcessorSignature) {
  for (int platform : {1, 2}) {
    SCOPED_TRACE(platform);
    AttachToml(BoardToml(TestBoard().Platform(platform).Cpu(GetParam().signature)));
    EXPECT_EQ(mbsense::gState.CpuClass, GetParam().cpuClass);
  }
}

INSTANTIATE_TEST_SUITE_P(Signatures, CpuClassTest, testing::ValuesIn(kCpuCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A second processor, by host bridge ----

struct DualCase {
  const char* name;
  uint32_t hostBridge;
  const char* idFf4f0;
  const char* config4C;  // "0:7.0:0x4C" dword, or empty
  int32_t dual;
};
void PrintTo(const DualCase& c, std::ostream* os) { *os << c.name; }
const DualCase kDualCases[] = {
    {"Bridge7120Ignores", 0x71208086, "HN38527A", "", 0},
    {"Bridge7122Ignores", 0x71228086, "HN38527A", "", 0},
    {"Bridge7124Ignores", 0x71248086, "HN38527A", "", 0},
    {"Bridge2500WithPR113", 0x25008086, "HN4PR113", "", 1},
    {"Bridge2500Without", 0x25008086, "HN38527A", "", 0},
    {"Bridge2501WithPR113", 0x25018086, "HN4PR113", "", 1},
    {"Bridge7180Bit24Set", 0x71808086, "", "0x01000000", 1},
    {"Bridge7190Bit24Set", 0x71908086, "", "0x01000000", 1},
    {"Bridge7190Bit24Clear", 0x71908086, "HN38527A", "0xFEFFFFFF", 0},
    {"Bridge71A0Bit24Set", 0x71A08086, "", "0x01000000", 1},
    {"AmdBridgeWithHN38527", 0x70061022, "HN38527A", "", 1},
    {"AmdBridgeWithout", 0x70061022, "HN4PR113", "", 0},
    {"UnlistedBridgeWithHN38527", 0x12345678, "HN385279", "", 1},
};

class DualCpuTest : public AttachTest, public testing::WithParamInterface<DualCase> {};

TEST_P(DualCpuTest, DecidesByHostBridge) {
  const DualCase& c = GetParam();
  TestBoard board = TestBoard().HostBridge(c.hostBridge).Ids("", c.idFf4f0);
  if (*c.config4C) board.Config(std::string("\"0:7.0:0x4C\" = ") + c.config4C + "\n");
  AttachToml(BoardToml(board));
  EXPECT_EQ(mbsense::gState.DualCpu, c.dual);
  int32_t dual = -1;
  W_IsDualCPU(&dual);
  EXPECT_EQ(dual, c.dual);
}

INSTANTIATE_TEST_SUITE_P(HostBridges, DualCpuTest, testing::ValuesIn(kDualCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The driver calls of attach and detach ----

struct PlatformCase {
  const char* name;
  int platformCode;
  int32_t useDriver;
  Lines attachCalls;
  Lines detachCalls;
};
void PrintTo(const PlatformCase& c, std::ostream* os) { *os << c.name; }
const Lines kDriverAttach = {
    "S_Platform()",
    "Pre_Open_Device(0x67)",
    "PyxDio_Open()",
    "Pre_Open_Device(0x66)",
    "MapMem_Open()",
    "MapMem_Phys_To_Linear(0xfece0,0x0,0xf)",
    "MapMem_Phys_To_Linear(0xff4f0,0x0,0xf)",
    "MapMem_Phys_To_Linear(0xf0000,0x0,0xffff)",
    "MapMem_Close()",
    "Post_Close_Device()",
};
const Lines kDriverDetach = {"PyxDio_Close()", "Post_Close_Device()"};
const PlatformCase kPlatformCases[] = {
    {"Direct1", 1, 0, {"S_Platform()"}, {}},
    {"Driver2", 2, 1, kDriverAttach, kDriverDetach},
    {"Other3", 3, 0, {"S_Platform()"}, {}},
    {"Driver7", 7, 1, kDriverAttach, kDriverDetach},
};

class PlatformTest : public AttachTest, public testing::WithParamInterface<PlatformCase> {
 protected:
  void SetUp() override {
    AttachToml(BoardToml(TestBoard()
                             .Platform(GetParam().platformCode)
                             .Ids("5M38WQ4E", "")
                             .Bytes(SignatureBlock(0xF7A10, 0xB2, 0x5F))
                             .WithWinbond()));
  }
};

TEST_P(PlatformTest, AttachAndDetachMakeTheDriverCallsInOrder) {
  const auto attach = TraceOfAttach();
  EXPECT_EQ(porttrace::DriverCalls(attach), GetParam().attachCalls);
  EXPECT_EQ(mbsense::gState.UseDriver, GetParam().useDriver);
  EXPECT_EQ(porttrace::DriverCalls(TraceOf([] { mbsense::Detach(); })), GetParam().detachCalls);
}

TEST_P(PlatformTest, EveryAccessOfAttachTakesThePlatformsRoad) {
  const auto attach = TraceOfAttach();
  if (GetParam().platformCode == 3) {
    // Nothing is opened, read or detected: the one driver call is the platform query.
    EXPECT_EQ(attach.size(), 1u);
    EXPECT_EQ(mbsense::gState.SignatureBoard, 0);
    EXPECT_EQ(mbsense::gState.Board5M38WQ4E, 0);
    EXPECT_EQ(mbsense::gState.ChipKind, 0);
    return;
  }
  const auto path = GetParam().useDriver ? boardsim::Path::Driver : boardsim::Path::Processor;
  EXPECT_EQ(porttrace::AccessesNotOn(attach, path), 0);
  EXPECT_EQ(mbsense::gState.SignatureBoard, 1);
  EXPECT_EQ(mbsense::gState.Board5M38WQ4E, 1);
  EXPECT_EQ(mbsense::gState.ChipKind, mbsense::kChipBios);
}

INSTANTIATE_TEST_SUITE_P(Codes, PlatformTest, testing::ValuesIn(kPlatformCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- LibraryInit ----

TEST_F(AttachTest, FanLowLimitsAreSetFanTwoFirst) {
  AttachToml(BoardToml(TestBoard().WithWinbond()));
  ASSERT_EQ(mbsense::gState.ChipKind, mbsense::kChipWinbond30);
  const Lines lines = porttrace::Lines(TraceOfAttach());
  // Fan 2's low limit is register 0x3C, fan 1's 0x3B on the Winbond family.
  const auto fan2 = std::find(lines.begin(), lines.end(), "out8 0x295=0x3c");
  const auto fan1 = std::find(lines.begin(), lines.end(), "out8 0x295=0x3b");
  ASSERT_NE(fan2, lines.end());
  ASSERT_NE(fan1, lines.end());
  EXPECT_LT(fan2 - lines.begin(), fan1 - lines.begin());
}

TEST_F(AttachTest, SmbusHostIsFoundBeforeTheChipIsProbed) {
  AttachToml(R"(name = "AMD host bridge, chip on the SMBus"
[machine]
platform_code = 2
[pci]
host_bridge = 0x70061022
[amd_smbus]
pm_base = 0x5000
[chip]
model = "winbond"
chip_id = 0x21
vendor_id = 0x5CA3
bus = "smbus"
)");
  EXPECT_EQ(mbsense::gState.SmbusPath, 1);
  EXPECT_EQ(mbsense::gState.AmdHostBridge, 1);
  EXPECT_EQ(mbsense::gState.SmbusBase, 0x50E0);
  EXPECT_EQ(mbsense::gState.ChipKind, mbsense::kChipWinbond21);
  // No chip access of the detection went to the port pair.
  for (const std::string& line : porttrace::Lines(TraceOfAttach())) {
    EXPECT_EQ(line.find(" 0x295"), std::string::npos) << line;
    EXPECT_EQ(line.find(" 0x296"), std::string::npos) << line;
  }
}

// Without a board the driver maps no window: attach reads none and finds nothing.
TEST(AttachWithoutHardware, UnmappedWindowsAreNotRead) {
  mbsense::ResetStateForTest();
  pyxdrv::UseSimulatedMachine(nullptr);
  mbsense::Attach();
  const mbsense::LibraryState s = mbsense::gState;
  mbsense::Detach();
  EXPECT_EQ(s.UseDriver, 1);
  EXPECT_EQ(s.SignatureBoard, 0);
  EXPECT_EQ(s.MakerBoard, 0);
  EXPECT_EQ(s.BoardHN38527, 0);
  EXPECT_EQ(s.ChipKind, mbsense::kChipNone);
  EXPECT_EQ(s.SmbusSlaveAddress, 0x5A);
}

}  // namespace
