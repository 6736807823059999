// The hardware access layer against the simulated machine's trace: the port primitives on the
// driver and the direct path, the monitoring chip on its port pair and over the SMBus host, PCI
// configuration reads, the southbridge window and the BIOS call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access.h"
#include "board_fixture.h"
#include "mbsense.h"
#include "port_trace.h"
#include "state.h"

namespace {

using boardsim::Path;
using porttrace::CompressedLines;
using Lines = std::vector<std::string>;

// Which road the port primitives take, from the platform code of the board.
struct AccessPath {
  const char* name;
  int platformCode;
  Path path;
};
constexpr AccessPath kPaths[] = {
    {"Driver", 2, Path::Driver},
    {"Direct", 1, Path::Processor},
};
std::string PathName(const testing::TestParamInfo<AccessPath>& info) { return info.param.name; }
void PrintTo(const AccessPath& path, std::ostream* os) { *os << path.name; }

std::string PortPairBoard(int platformCode) {
  return boardtext::BoardToml({.name = "Winbond 0x30 on the port pair",
                               .platformCode = platformCode,
                               .cpuSignature = "0x683",
                               .chipKeys = "bus = \"isa\"\n",
                               .tables = R"([pci]
host_bridge = 0x71908086
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
[bios.calls]
query_ax = 0x087F
query_bx = 0x0007
query_cx = 0x001F
[chip.registers]
"0x20" = 0x56
"0x2B" = 0xA5
"0x41" = 0x12
"0x42" = 0x34
)"});
}

std::string SmbusBoard(int platformCode) {
  return boardtext::BoardToml({.name = "Winbond 0x30 behind the AMD SMBus host",
                               .platformCode = platformCode,
                               .cpuSignature = "0x683",
                               .chipKeys = "bus = \"smbus\"\n",
                               .tables = R"([pci]
host_bridge = 0x70061022
[amd_smbus]
pm_base = 0x5001
[chip.registers]
"0x20" = 0x56
"0x2B" = 0xA5
"0x41" = 0x12
)"});
}

// The SMBus host at (0x5001 & 0xFFF0) + 0xE0.
constexpr uint32_t kSmbusHost = 0x50E0;

// The status value that a wait writes back is whatever the host said; sequences show it as "S".
Lines WithStatusWritesNamed(Lines lines) {
  const std::string statusWrite = "out8 0x50e0=";
  for (std::string& line : lines) {
    if (line.rfind(statusWrite, 0) != 0) continue;
    const size_t run = line.find(" x");
    line = statusWrite + "S" + (run == std::string::npos ? "" : line.substr(run));
  }
  return lines;
}

class PortPairTest : public SimBoardTest, public testing::WithParamInterface<AccessPath> {
 protected:
  void SetUp() override { AttachToml(PortPairBoard(GetParam().platformCode)); }

  // The trace of `action`, with every port access checked to have taken this path.
  Lines Accesses(const std::function<void()>& action) {
    const auto events = TraceOf(action);
    EXPECT_EQ(porttrace::AccessesNotOn(events, GetParam().path), 0);
    return CompressedLines(events);
  }
};

TEST_P(PortPairTest, AttachChoseThePathFromThePlatformCode) {
  EXPECT_EQ(mbsense::gState.UseDriver, GetParam().platformCode == 2 ? 1 : 0);
  EXPECT_EQ(mbsense::gState.ChipKind, mbsense::kChipBios);  // the board has a signature block
}

// Registers 0x41 and 0x42 need 40 ms between selecting and reading them; no other register does.
struct ReadCase {
  const char* name;
  uint8_t reg;
  Lines expected;
};
const ReadCase kReadCases[] = {
    {"Plain", 0x20, {"out8 0x295=0x20", "in8 0x296"}},
    {"Reg41", 0x41, {"out8 0x295=0x41", "sleep 40", "in8 0x296"}},
    {"Reg42", 0x42, {"out8 0x295=0x42", "sleep 40", "in8 0x296"}},
};

TEST_P(PortPairTest, ChipReadRegSelectsThenReads) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    const uint8_t stored = machine().ChipRegister(c.reg);
    uint8_t value = 0;
    EXPECT_EQ(Accesses([&] { value = mbsense::ChipReadReg(c.reg); }), c.expected);
    EXPECT_EQ(value, stored);
  }
}

TEST_P(PortPairTest, MaskedWriteReadsFirstAndSelectsTwiceWithoutWaiting) {
  for (uint8_t reg : {uint8_t{0x2B}, uint8_t{0x41}, uint8_t{0x42}}) {
    SCOPED_TRACE(porttrace::Hex(reg));
    const std::string select = "out8 0x295=" + porttrace::Hex(reg);
    // keep 0 overwrites the whole register, yet the read still happens.
    EXPECT_EQ(Accesses([&] { mbsense::ChipWriteRegMasked(reg, 0, 0x99); }),
              (Lines{select, "in8 0x296", select, "out8 0x296=0x99"}));
  }
}

// (old & keep) | set, truncated to the register's 8 bits.
struct MaskCase {
  const char* name;
  uint8_t old;
  uint32_t keep, set;
  uint8_t expected;
};
constexpr MaskCase kMaskCases[] = {
    {"KeepHighSetLow", 0xA5, 0xF0, 0x0C, 0xAC},
    {"Overwrite", 0xA5, 0x00, 0x5A, 0x5A},
    {"KeepAll", 0xA5, 0xFF, 0x00, 0xA5},
    {"SetBit7", 0x35, 0x7F, 0x80, 0xB5},
    {"ClearBit7", 0xB5, 0x7F, 0x00, 0x35},
    {"WideSetTruncated", 0x35, 0xFF, 0x1C0, 0xF5},
};

TEST_P(PortPairTest, MaskedWriteCombinesOldValue) {
  for (const MaskCase& c : kMaskCases) {
    SCOPED_TRACE(c.name);
    machine().SetChipRegister(0x2B, c.old);
    mbsense::ChipWriteRegMasked(0x2B, c.keep, c.set);
    EXPECT_EQ(machine().ChipRegister(0x2B), c.expected);
  }
}

TEST_P(PortPairTest, PciConfigReadWritesTheAddressThenReadsTheData) {
  uint32_t dword = 0, word = 0;
  EXPECT_EQ(Accesses([&] { dword = mbsense::PciConfigRead(0x80000000, 32); }),
            (Lines{"out32 0xcf8=0x80000000", "in32 0xcfc"}));
  EXPECT_EQ(dword, 0x71908086u);
  EXPECT_EQ(Accesses([&] { word = mbsense::PciConfigRead(0x80000000, 16); }),
            (Lines{"out32 0xcf8=0x80000000", "in16 0xcfc"}));
  EXPECT_EQ(word, 0x8086u);
}

TEST_P(PortPairTest, PassThroughExportsUseThePortPrimitives) {
  int32_t chipId = 0, hostBridge = 0, vendor = 0;
  EXPECT_EQ(Accesses([&] {
              W_pyx_outp(0x295, 0x58);
              chipId = W_pyx_inp(0x296);
              W_pyx_outpd(0xCF8, static_cast<int32_t>(0x80000000u));
              hostBridge = W_pyx_inpd(0xCFC);
              vendor = W_pyx_inpw(0xCFC);
              W_pyx_outpw(0x4000, 0x1234);
            }),
            (Lines{"out8 0x295=0x58", "in8 0x296", "out32 0xcf8=0x80000000", "in32 0xcfc",
                   "in16 0xcfc", "out16 0x4000=0x1234"}));
  EXPECT_EQ(chipId, 0x30);
  EXPECT_EQ(static_cast<uint32_t>(hostBridge), 0x71908086u);
  EXPECT_EQ(vendor, 0x8086);
}

TEST_P(PortPairTest, ByteReadOfAFloatingPortIsZeroExtended) {
  // Nothing answers at 0x300: the bus floats to all ones, but only in the byte read.
  EXPECT_EQ(W_pyx_inp(0x300), 0xFF);
  EXPECT_EQ(W_pyx_inpw(0x300), 0xFFFF);
}

TEST_P(PortPairTest, TriggerSmiReturnsTheWordsAsTheHandlerLeftThem) {
  uint16_t ax = 0xA05F, bx = 0, cx = 0, dx = 0xB2;
  const auto events = TraceOf([&] { mbsense::TriggerSmi(&ax, &bx, &cx, &dx); });
  const boardsim::TraceEvent* call = nullptr;
  for (const auto& e : events) {
    if (e.kind == boardsim::TraceEvent::Kind::BiosCall) call = &e;
  }
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->path, GetParam().path);
  EXPECT_EQ(call->port, 0xB2);
  EXPECT_EQ(call->regsBefore, (std::array<uint16_t, 4>{0xA05F, 0, 0, 0xB2}));
  EXPECT_EQ((std::array<uint16_t, 4>{ax, bx, cx, dx}), call->regsAfter);
  EXPECT_EQ(bx, 0x0007);
  EXPECT_EQ(cx, 0x001F);

  // The direct call ends with the handler's AL on port 0x80; the driver does the call whole.
  const Lines lines = porttrace::Lines(events);
  const std::string postCode = "out8 0x80=" + porttrace::Hex(call->regsAfter[0] & 0xFF);
  const bool wrotePostCode = !lines.empty() && lines.back() == postCode;
  EXPECT_EQ(wrotePostCode, GetParam().path == Path::Processor) << testing::PrintToString(lines);
}

TEST_P(PortPairTest, SmiCallLoadsFunctionCodeAndPort) {
  const auto events = TraceOf([] { mbsense::SmiCall(0xA1, 2, 0x1F); });
  const boardsim::TraceEvent* call = nullptr;
  for (const auto& e : events) {
    if (e.kind == boardsim::TraceEvent::Kind::BiosCall) call = &e;
  }
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->regsBefore, (std::array<uint16_t, 4>{0xA15F, 2, 0x1F, 0xB2}));
}

INSTANTIATE_TEST_SUITE_P(Paths, PortPairTest, testing::ValuesIn(kPaths), PathName);

// The direct path uses the low 16 bits of the port and of the byte value.
class DirectPortTest : public SimBoardTest {
 protected:
  void SetUp() override { AttachToml(PortPairBoard(1)); }
};

TEST_F(DirectPortTest, UsesTheLowBitsOfPortAndValue) {
  int32_t chipId = 0;
  EXPECT_EQ(CompressedLines(TraceOf([&] {
              W_pyx_outp(0x70295, 0x158);
              chipId = W_pyx_inp(0x10296);
            })),
            (Lines{"out8 0x295=0x58", "in8 0x296"}));
  EXPECT_EQ(chipId, 0x30);
}

class SmbusHostTest : public SimBoardTest, public testing::WithParamInterface<AccessPath> {
 protected:
  void SetUp() override { AttachToml(SmbusBoard(GetParam().platformCode)); }

  Lines Accesses(const std::function<void()>& action) {
    const auto events = TraceOf(action);
    EXPECT_EQ(porttrace::AccessesNotOn(events, GetParam().path), 0);
    return WithStatusWritesNamed(CompressedLines(events));
  }
};

// One SMBus byte read of register `reg` of the chip at 0x5A: the read address three times.
Lines SmbusRead(const std::string& reg) {
  return {"out8 0x50e4=0x5b x3", "in8 0x50e0 x4096", "out8 0x50e0=S x2",
          "out8 0x50e8=" + reg, "out8 0x50e2=0xa",  "in8 0x50e0 x4096",
          "out8 0x50e0=S x2",   "in8 0x50e6"};
}

TEST_P(SmbusHostTest, AttachFoundTheHost) {
  EXPECT_EQ(mbsense::gState.SmbusPath, 1);
  EXPECT_EQ(mbsense::gState.SmbusBase, kSmbusHost);
  EXPECT_EQ(mbsense::gState.ChipKind, mbsense::kChipWinbond30);
}

TEST_P(SmbusHostTest, ChipReadRegIsOneByteReadWithoutWaiting) {
  for (uint8_t reg : {uint8_t{0x20}, uint8_t{0x41}}) {
    SCOPED_TRACE(porttrace::Hex(reg));
    const uint8_t stored = machine().ChipRegister(reg);
    uint8_t value = 0;
    EXPECT_EQ(Accesses([&] { value = mbsense::ChipReadReg(reg); }), SmbusRead(porttrace::Hex(reg)));
    EXPECT_EQ(value, stored);
  }
}

TEST_P(SmbusHostTest, MaskedWriteReadsThenWritesToTheWriteAddress) {
  Lines expected = SmbusRead("0x2b");
  const Lines write = {"out8 0x50e4=0x5a", "in8 0x50e0 x4096", "out8 0x50e0=S x2",
                       "out8 0x50e8=0x2b", "out8 0x50e6=0xac", "out8 0x50e2=0xa",
                       "in8 0x50e0 x4096", "out8 0x50e0=S x2"};
  expected.insert(expected.end(), write.begin(), write.end());
  EXPECT_EQ(Accesses([] { mbsense::ChipWriteRegMasked(0x2B, 0xF0, 0x0C); }), expected);
  EXPECT_EQ(machine().ChipRegister(0x2B), 0xAC);
}

TEST_P(SmbusHostTest, WaitIdleReadsStatus4096TimesAndWritesTheLastValueBackTwice) {
  const auto events = TraceOf([] { mbsense::SmbusWaitIdle(); });
  ASSERT_EQ(events.size(), 4098u);
  for (size_t i = 0; i < 4096; ++i) {
    ASSERT_EQ(events[i].kind, boardsim::TraceEvent::Kind::In) << i;
    ASSERT_EQ(events[i].port, kSmbusHost) << i;
  }
  for (size_t i = 4096; i < 4098; ++i) {
    EXPECT_EQ(events[i].kind, boardsim::TraceEvent::Kind::Out);
    EXPECT_EQ(events[i].port, kSmbusHost);
    EXPECT_EQ(events[i].value, events[4095].value & 0xFF);
  }
}

TEST_P(SmbusHostTest, SlaveAddressFollowsTheState) {
  // The temperature sub-client at 0x92 aliases the chip's bank-1 temperature (register 0).
  mbsense::gState.SmbusSlaveAddress = 0x92;
  const Lines lines = Accesses([] { mbsense::ChipReadReg(0x00); });
  mbsense::gState.SmbusSlaveAddress = 0x5A;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "out8 0x50e4=0x93 x3");
}

INSTANTIATE_TEST_SUITE_P(Paths, SmbusHostTest, testing::ValuesIn(kPaths), PathName);

class SouthbridgeWindowTest : public SimBoardTest {
 protected:
  void SetUp() override {
    AttachToml(R"(name = "VIA southbridge monitor only"
[machine]
platform_code = 2
[pci]
host_bridge = 0x06911106
[southbridge]
io_base = 0xE801
[southbridge.registers]
"0x2B" = 0x64
)");
  }
};

TEST_F(SouthbridgeWindowTest, RegistersAreOffsetsFromSouthBase) {
  ASSERT_EQ(mbsense::gState.SouthBase, 0xE800u);
  uint8_t value = 0;
  EXPECT_EQ(CompressedLines(TraceOf([&] { value = mbsense::SouthReadReg(0x2B); })),
            (Lines{"in8 0xe82b"}));
  EXPECT_EQ(value, 0x64);
  EXPECT_EQ(CompressedLines(TraceOf([] { mbsense::SouthWriteRegMasked(0x2B, 0x0F, 0x30); })),
            (Lines{"in8 0xe82b", "out8 0xe82b=0x34"}));
  EXPECT_EQ(machine().SouthRegister(0x2B), 0x34);
}

}  // namespace
