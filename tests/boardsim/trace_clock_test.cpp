// The access trace, the virtual clock, drift and scripted faults.
#include "sim_test.h"

namespace boardsim::test {
namespace {

using Kind = TraceEvent::Kind;

class TraceTest : public SimTest {
 protected:
  void SetUp() override {
    Use("[chip]\nchip_id = 0x30\n[bios]\nsmi_port = 0xB2\nsmi_code = 0x5F\n"
        "[bios.calls]\nquery_ax = 0x1234\n");
  }
};

TEST_F(TraceTest, OffByDefault) {
  ChipRead(0x58);
  m->Sleep(40);
  EXPECT_TRUE(m->trace().events().empty());
}

TEST_F(TraceTest, RecordsPortAccessesWithWidthPathAndValue) {
  m->trace().Enable(true);
  m->Out(0x295, 0x58, Width::Byte, Path::Driver);
  m->In(0x296, Width::Byte, Path::Processor);
  m->Out(0xCF8, 0x80000000u, Width::Dword);
  m->In(0xCFC, Width::Word);
  const auto& e = m->trace().events();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].kind, Kind::Out);
  EXPECT_EQ(e[0].path, Path::Driver);
  EXPECT_EQ(e[0].port, 0x295);
  EXPECT_EQ(e[0].value, 0x58u);
  EXPECT_EQ(e[1].kind, Kind::In);
  EXPECT_EQ(e[1].path, Path::Processor);
  EXPECT_EQ(e[1].width, Width::Byte);
  EXPECT_EQ(e[1].value, 0x30u);
  EXPECT_EQ(e[2].width, Width::Dword);
  EXPECT_EQ(e[3].width, Width::Word);
  EXPECT_EQ(e[3].value, 0xFFFFu);  // no host bridge on this board
  m->trace().Clear();
  EXPECT_TRUE(m->trace().events().empty());
}

TEST_F(TraceTest, ValuesAreMaskedToTheirWidth) {
  m->trace().Enable(true);
  m->Out(0x1000, 0x12345678u, Width::Byte);
  EXPECT_EQ(m->trace().events()[0].value, 0x78u);
}

TEST_F(TraceTest, SleepAdvancesTheClockAndIsRecorded) {
  m->trace().Enable(true);
  m->Sleep(40, Path::Driver);
  m->AdvanceMs(1000);  // time passing is not an event
  EXPECT_EQ(m->NowMs(), 1040u);
  ASSERT_EQ(m->trace().events().size(), 1u);
  EXPECT_EQ(m->trace().events()[0].kind, Kind::Sleep);
  EXPECT_EQ(m->trace().events()[0].value, 40u);
  EXPECT_EQ(m->trace().events()[0].path, Path::Driver);
}

TEST_F(TraceTest, BiosCallRecordsRegistersBeforeAndAfter) {
  m->trace().Enable(true);
  std::array<uint16_t, 4> regs{0xA05F, 0, 0, 0xB2};
  m->OutWithRegisters(regs, Path::Driver);
  const auto& e = m->trace().events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, Kind::BiosCall);
  EXPECT_EQ(e[0].port, 0xB2);
  EXPECT_EQ(e[0].value, 0x5Fu);
  EXPECT_EQ(e[0].regsBefore, (std::array<uint16_t, 4>{0xA05F, 0, 0, 0xB2}));
  EXPECT_EQ(e[0].regsAfter, (std::array<uint16_t, 4>{0x1234, 0, 0, 0xB2}));
}

TEST_F(TraceTest, DriverCallsAreRecorded) {
  m->trace().Enable(true);
  m->RecordDriverCall("PyxDio_outp", {0x295, 0x58});
  const auto& e = m->trace().events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, Kind::DriverCall);
  EXPECT_EQ(e[0].call, "PyxDio_outp");
  EXPECT_EQ(e[0].args, (std::vector<int64_t>{0x295, 0x58}));
}

TEST(ScriptedFault, DemoFanStopsAtItsSecond) {
  auto m = LoadBoard("demo-fanfail.toml");
  ASSERT_NE(m, nullptr);
  auto fan1 = [&] {
    m->Out(0x295, 0x28, Width::Byte);
    return m->In(0x296, Width::Byte);
  };
  EXPECT_LT(fan1(), 225u);  // above 3000 RPM at divisor 2
  m->AdvanceMs(7999);
  EXPECT_LT(fan1(), 225u);
  m->AdvanceMs(1);
  EXPECT_EQ(fan1(), 255u);
  m->AdvanceMs(600000);
  EXPECT_EQ(fan1(), 255u);
}

TEST(ScriptedFault, RepeatingFaultComesAndGoes) {
  auto m = Load(R"(
[chip.sensors]
temp2_c = 43
[[chip.faults]]
sensor = "temp2_c"
at_s = 4
value = 86
for_s = 3
every_s = 10
)");
  ASSERT_NE(m, nullptr);
  auto temp2 = [&] { return m->ChipRegister(0x50, 1); };
  const std::pair<uint64_t, uint8_t> kTimeline[] = {
      {0, 43}, {3999, 43}, {4000, 86}, {6999, 86}, {7000, 43}, {14000, 86}, {17500, 43}};
  uint64_t now = 0;
  for (auto [at, celsius] : kTimeline) {
    m->AdvanceMs(at - now);
    now = at;
    EXPECT_EQ(temp2(), celsius) << "at " << at << " ms";
  }
}

TEST(Drift, DemoReadingsMoveButStayInsideTheirLimits) {
  auto m = LoadBoard("demo.toml");
  ASSERT_NE(m, nullptr);
  int changes = 0;
  uint8_t last = m->ChipRegister(0x20);
  for (int second = 0; second < 60; ++second) {
    m->AdvanceMs(1000);
    const uint8_t vcore = m->ChipRegister(0x20);
    changes += vcore != last;
    last = vcore;
    EXPECT_LE(vcore, m->ChipRegister(0x2B));
    EXPECT_GE(vcore, m->ChipRegister(0x2C));
    EXPECT_LT(static_cast<int8_t>(m->ChipRegister(0x50, 1)), 80);
    EXPECT_LT(static_cast<int8_t>(m->ChipRegister(0x50, 2)), 80);
    for (uint8_t fan : {0x28, 0x29}) EXPECT_LT(m->ChipRegister(fan), 225);  // faster than 3000 RPM
  }
  EXPECT_GT(changes, 5);
  EXPECT_EQ(m->ChipRegister(0x41), 0);  // no alarm raised by the chip itself
}

TEST(Drift, DemoHasTwoProcessors) {
  auto m = LoadBoard("demo.toml");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->ChipRegister(0x47) & 0x0F, 8);
  EXPECT_EQ(m->ChipRegister(0x49) & 0x01, 0);
  const uint8_t a = static_cast<uint8_t>(m->In(0x4030, Width::Byte));
  const uint8_t b = static_cast<uint8_t>(m->In(0x4032, Width::Byte));
  EXPECT_NE(((b >> 2) & 0x0F) | (a & 0x10), 31);
  m->Out(0xCF8, 0x8000384Cu, Width::Dword);
  EXPECT_NE(m->In(0xCFC, Width::Dword) & 0x01000000u, 0u);
}

}  // namespace
}  // namespace boardsim::test
