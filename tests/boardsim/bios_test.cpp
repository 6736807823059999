// The BIOS area and the BIOS's system-management call handler.
#include "sim_test.h"

#include <cstring>
#include <string>

namespace boardsim::test {
namespace {

// The expected numbers in the BiosTest cases are these values carried through the handler.
// Temperatures has three entries and fans has five, so the first index past each list is 3 and 5.
constexpr std::string_view kBoard = R"(
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
id_fece0 = "5M38WQ4E"
id_ff4f0 = "HN4PR113"
[bios.calls]
query_ax = 0x087F
query_bx = 0x0007
query_cx = 0x001F
temperatures = [41, 47, 44]
fans = [4500, 4410, 0, 0, 3100]
voltages_mv = { 0 = 12100, 1 = 5020, 2 = 3310, 3 = 1650 }
case_open = true
)";

std::string Text(const uint8_t* bytes, size_t n) { return std::string(reinterpret_cast<const char*>(bytes), n); }

class BiosTest : public SimTest {
 protected:
  void SetUp() override { Use(kBoard); }
  // OutWithRegisters rewrites the array in place, so the returned copy holds what the handler left
  // behind. The low byte of ax is the code and the high byte the function: 0xA15F is function 0xA1
  // with code 0x5F. The default dx is the board's smi_port.
  std::array<uint16_t, 4> Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0xB2) {
    std::array<uint16_t, 4> regs{ax, bx, cx, dx};
    m->OutWithRegisters(regs);
    return regs;
  }
};

TEST_F(BiosTest, SignatureBlockCarriesCallPortAndCode) {
  // The last byte checked is at offset 29, so 30 bytes is the shortest range that covers the
  // block.
  const uint8_t* block = m->Physical(0xF7A10, 30);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Text(block, 4), "$QXR");
  // The port is stored low byte first, and the shift binds before the OR.
  EXPECT_EQ(block[27] | block[28] << 8, 0xB2);
  EXPECT_EQ(block[29], 0x5F);
}

TEST_F(BiosTest, IdentifierStrings) {
  EXPECT_EQ(Text(m->Physical(0xFECE0, 8), 8), "5M38WQ4E");
  EXPECT_EQ(Text(m->Physical(0xFF4F0, 8), 8), "HN4PR113");
  // An empty [bios] table must still give a readable area, with zeros where the identifiers would
  // be.
  auto blank = Load("[bios]\n");
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->Physical(0xFECE0, 15)[0], 0);
  EXPECT_EQ(blank->Physical(0xFF4F0, 15)[7], 0);
}

TEST_F(BiosTest, PhysicalCoversExactlyTheBiosArea) {
  EXPECT_NE(m->Physical(0xF0000, 0xFFFF), nullptr);
  // 0xF0000 + 0x10000 ends exactly after 0xFFFFF, the longest range that fits.
  EXPECT_NE(m->Physical(0xF0000, 0x10000), nullptr);
  EXPECT_NE(m->Physical(0xFFFFF, 1), nullptr);
  EXPECT_EQ(m->Physical(0xEFFFF, 2), nullptr);
  EXPECT_EQ(m->Physical(0xFFFFF, 2), nullptr);
  EXPECT_EQ(m->Physical(0x100000, 1), nullptr);
  // Address plus length overflows 32 bits here, and the answer must still be null.
  EXPECT_EQ(m->Physical(0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
}

TEST(BiosBytes, RawBlocksAnywhereInTheArea) {
  auto m = Load(R"(
[bios]
[bios.bytes]
"0xF0008" = "$QXR"
"0xFFFE0" = "$QXR"
"0xFFFFB" = [0x34, 0x12, 0x77]
"0xF0100" = "$QXR"
)");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Text(m->Physical(0xF0008, 4), 4), "$QXR");
  EXPECT_EQ(Text(m->Physical(0xF0100, 4), 4), "$QXR");
  const uint8_t* tail = m->Physical(0xFFFFB, 3);
  EXPECT_EQ(tail[0], 0x34);
  EXPECT_EQ(tail[1], 0x12);
  EXPECT_EQ(tail[2], 0x77);
  EXPECT_EQ(m->Physical(0xF0000, 1)[0], 0);
}

// Both arrays are in the order ax, bx, cx, dx.
struct CallCase {
  const char* name;
  std::array<uint16_t, 4> in;
  std::array<uint16_t, 4> out;
};

// A voltage comes back as whole volts in ax and hundredths in bx: 1650 mV gives 1 and 65. An item
// absent from the board zeroes both, while an index past the temperatures or fans leaves the
// registers as they came.
constexpr CallCase kCalls[] = {
    {"Query", {0xA05F, 0, 0, 0xB2}, {0x087F, 0x0007, 0x001F, 0xB2}},
    {"Temperature2", {0xA15F, 0xA1, 0x1F, 0xB2}, {47, 0xA1, 0x1F, 0xB2}},
    {"TemperatureOutOfRange", {0xA15F, 0xA3, 0, 0xB2}, {0xA15F, 0xA3, 0, 0xB2}},
    {"Fan5", {0xA25F, 0xA4, 0, 0xB2}, {3100, 0xA4, 0, 0xB2}},
    {"FanOutOfRange", {0xA25F, 0xA5, 0, 0xB2}, {0xA25F, 0xA5, 0, 0xB2}},
    {"VoltageVoltsAndHundredths", {0xA35F, 0xA3, 0, 0xB2}, {1, 65, 0, 0xB2}},
    {"VoltagePlus12", {0xA35F, 0xA0, 0, 0xB2}, {12, 10, 0, 0xB2}},
    {"VoltageItemNotOffered", {0xA35F, 0xA9, 0, 0xB2}, {0, 0, 0, 0xB2}},
    {"IntrusionOpen", {0xA35F, 0xA0AB, 0, 0xB2}, {0x0000, 0xA0AB, 0, 0xB2}},
    {"UnknownFunction", {0xB05F, 0x1234, 0x5678, 0xB2}, {0xB05F, 0x1234, 0x5678, 0xB2}},
    {"WrongCode", {0xA05E, 0, 0, 0xB2}, {0xA05E, 0, 0, 0xB2}},
    {"WrongPort", {0xA05F, 0, 0, 0xB3}, {0xA05F, 0, 0, 0xB3}},
};

class BiosCalls : public BiosTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(BiosCalls, HandlerLeavesRegisters) {
  std::array<uint16_t, 4> regs = GetParam().in;
  m->OutWithRegisters(regs);
  // Comparing all four registers also catches a handler that disturbs one it should leave alone.
  EXPECT_EQ(regs, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(All, BiosCalls, ::testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BiosTest, IntrusionClearHoldsUntilSetAgain) {
  EXPECT_TRUE(m->CaseOpen());
  // 0xA1AB clears the intrusion state and 0xA0AB reads it, with bit 0 set while the case is
  // closed.
  Call(0xA35F, 0xA1AB);
  EXPECT_EQ(Call(0xA35F, 0xA0AB)[0] & 1, 1);
  EXPECT_FALSE(m->CaseOpen());
  m->SetCaseOpen(true);
  EXPECT_EQ(Call(0xA35F, 0xA0AB)[0] & 1, 0);
}

TEST_F(BiosTest, PlainWriteOfTheCodeIsNotACall) {
  m->trace().Enable(true);
  outb(0xB2, 0x5F);
  // The low byte 0x5E misses the code, so this must be traced as an ordinary output too.
  Call(0xA05E);
  const auto& events = m->trace().events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, TraceEvent::Kind::Out);
  EXPECT_EQ(events[1].kind, TraceEvent::Kind::Out);
  EXPECT_EQ(events[1].value, 0x5Eu);
}

TEST(BiosBoards, SignatureBoardPlacesItsBlock) {
  auto m = LoadBoard("bios.toml");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Text(m->Physical(0xF7A10, 4), 4), "$QXR");
  m->Out(0x295, 0x58, Width::Byte);
  EXPECT_EQ(m->In(0x296, Width::Byte), 0x30u);  // the chip is fitted too
}

}  // namespace
}  // namespace boardsim::test
