// The driver on a simulated board, in process: what each function does to the machine, what the
// trace shows of it, the BIOS windows, the processor seam, absent hardware and the clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine.h"
#include "pyxdrv.h"
#include "sim_backend.h"
#include "simcontrol.h"

namespace pyxdrv {
namespace {

using boardsim::TraceEvent;

// Before any test runs, the driver serves no machine: a call made outside a fixture must never
// reach the hardware backend, which would take real port access (the tests run as root).
[[maybe_unused]] const bool kNoHardwareInThisProgram = [] {
  UseSimulatedMachine(nullptr);
  return true;
}();

constexpr int32_t kFreePort = 0x0EEE;  // nothing on the test board answers here

std::string Board(int platformCode) {
  return R"(name = "driver test board"
[machine]
platform_code = )" + std::to_string(platformCode) + R"(
cpu_signature = 0x683
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
id_fece0 = "5M38WQ4E"
[bios.calls]
query_ax = 0x087F
query_bx = 0x0007
query_cx = 0x001F
[chip]
model = "winbond"
chip_id = 0x30
)";
}

std::shared_ptr<boardsim::Machine> LoadBoard(int platformCode) {
  std::string error;
  std::shared_ptr<boardsim::Machine> machine =
      boardsim::Machine::LoadToml(Board(platformCode), "driver test board", &error);
  EXPECT_TRUE(machine) << error;
  return machine;
}

std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", value);
  return buffer;
}

// One trace event as a line, e.g. "out driver byte 0x295=0x58" or "call Pre_Open_Device(103)".
std::string Describe(const TraceEvent& e) {
  static const char* const kPaths[] = {"driver", "processor", "test"};
  const std::string path = kPaths[static_cast<int>(e.path)];
  const std::string width = e.width == boardsim::Width::Byte   ? "byte"
                            : e.width == boardsim::Width::Word ? "word"
                                                               : "dword";
  switch (e.kind) {
    case TraceEvent::Kind::In:
      return "in " + path + " " + width + " " + Hex(e.port) + "=" + Hex(e.value);
    case TraceEvent::Kind::Out:
      return "out " + path + " " + width + " " + Hex(e.port) + "=" + Hex(e.value);
    case TraceEvent::Kind::Sleep:
      return "sleep " + path + " " + std::to_string(e.value);
    case TraceEvent::Kind::BiosCall:
      return "bioscall " + path + " " + Hex(e.port) + " ax " + Hex(e.regsBefore[0]);
    case TraceEvent::Kind::DriverCall: {
      std::string line = "call " + e.call + "(";
      for (size_t i = 0; i < e.args.size(); ++i) {
        line += (i > 0 ? ", " : "") + Hex(static_cast<uint32_t>(e.args[i]));
      }
      return line + ")";
    }
  }
  return "?";
}

class SimDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { Serve(LoadBoard(2)); }
  void TearDown() override { UseSimulatedMachine(nullptr); }

  void Serve(std::shared_ptr<boardsim::Machine> machine) {
    m_machine = std::move(machine);
    ASSERT_TRUE(m_machine);
    UseSimulatedMachine(m_machine);
    m_machine->trace().Enable(true);
  }

  // What the trace holds since the last call.
  std::vector<std::string> Events() {
    std::vector<std::string> lines;
    for (const TraceEvent& event : m_machine->trace().events()) lines.push_back(Describe(event));
    m_machine->trace().Clear();
    return lines;
  }

  std::shared_ptr<boardsim::Machine> m_machine;
};

TEST_F(SimDriverTest, RecordsEachDriverCallAndEachAccessOnItsPath) {
  int32_t code = 0;
  const volatile uint8_t* window = nullptr;
  EXPECT_EQ(S_Platform(&code), 1);
  EXPECT_EQ(Pre_Open_Device(103, "c:\\pyxdio.tmp", "pyxdio1"), 1);
  EXPECT_EQ(PyxDio_Open(), 1);
  EXPECT_EQ(Pre_Open_Device(102, "c:\\mapmem.tmp", "mapmem1"), 1);
  EXPECT_EQ(MapMem_Open(), 1);
  EXPECT_EQ(MapMem_Phys_To_Linear(0xFECE0, 0, 15, &window), 1);
  EXPECT_EQ(MapMem_Close(), 1);
  EXPECT_EQ(Post_Close_Device("c:\\mapmem.tmp", "mapmem1"), 1);
  PyxDio_outp(0x295, 0x58);
  EXPECT_EQ(PyxDio_inp(0x296), 0x30);
  EXPECT_EQ(PyxDio_Close(), 1);
  EXPECT_EQ(Post_Close_Device("c:\\pyxdio.tmp", "pyxdio1"), 1);
  EXPECT_EQ(Pre_Open_Device(7, nullptr, nullptr), 0);  // no such device; path and name unused

  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "call S_Platform()",
                          "call Pre_Open_Device(0x67)",
                          "call PyxDio_Open()",
                          "call Pre_Open_Device(0x66)",
                          "call MapMem_Open()",
                          "call MapMem_Phys_To_Linear(0xfece0, 0x0, 0xf)",
                          "call MapMem_Close()",
                          "call Post_Close_Device()",
                          "out driver byte 0x295=0x58",
                          "in driver byte 0x296=0x30",
                          "call PyxDio_Close()",
                          "call Post_Close_Device()",
                          "call Pre_Open_Device(0x7)",
                      }));
}

class SimPlatformCode : public SimDriverTest, public ::testing::WithParamInterface<int> {};

TEST_P(SimPlatformCode, IsTheBoards) {
  Serve(LoadBoard(GetParam()));
  int32_t code = -1;
  EXPECT_EQ(S_Platform(&code), 1);
  EXPECT_EQ(code, GetParam());
  EXPECT_EQ(S_Platform(nullptr), 0);  // nowhere to store it: no crash
}

INSTANTIATE_TEST_SUITE_P(Codes, SimPlatformCode, ::testing::Values(1, 2, 7, 3));

struct PortCase {
  const char* name;
  int32_t (*call)();
  int32_t result;
  const char* event;
};

class SimPortFunction : public SimDriverTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(SimPortFunction, UsesThePortsLow16BitsAndTheWidthsLowBits) {
  EXPECT_EQ(GetParam().call(), GetParam().result);
  EXPECT_EQ(Events(), (std::vector<std::string>{GetParam().event}));
}

const PortCase kPortCases[] = {
    {"OutpByte", [] { return PyxDio_outp(0x10295, 0x1234); }, 1, "out driver byte 0x295=0x34"},
    {"OutpwWord", [] { return PyxDio_outpw(0x7FFF0EEE, 0x12345); }, 1,
     "out driver word 0xeee=0x2345"},
    {"OutpdDword", [] { return PyxDio_outpd(0xCF8, static_cast<int32_t>(0x80003C00)); }, 1,
     "out driver dword 0xcf8=0x80003c00"},
    {"InpFloatingBus", [] { return PyxDio_inp(kFreePort); }, 0xFF, "in driver byte 0xeee=0xff"},
    {"InpwZeroExtended", [] { return PyxDio_inpw(kFreePort | 0x30000); }, 0xFFFF,
     "in driver word 0xeee=0xffff"},
    {"InpdAllOnes", [] { return PyxDio_inpd(kFreePort); }, -1,
     "in driver dword 0xeee=0xffffffff"},
};

INSTANTIATE_TEST_SUITE_P(All, SimPortFunction, ::testing::ValuesIn(kPortCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimDriverTest, SmiCallRunsTheBoardsHandlerOnTheFourWords) {
  uint16_t ax = 0xA05F, bx = 0, cx = 0, dx = 0xB2;
  EXPECT_EQ(PyxDio_SMICall(&ax, &bx, &cx, &dx), 1);
  EXPECT_EQ(ax, 0x087F);
  EXPECT_EQ(bx, 0x0007);
  EXPECT_EQ(cx, 0x001F);
  EXPECT_EQ(Events(), (std::vector<std::string>{"bioscall driver 0xb2 ax 0xa05f"}));

  EXPECT_EQ(PyxDio_SMICall(&ax, nullptr, &cx, &dx), 0);
  EXPECT_TRUE(Events().empty());
}

std::string Bytes(const volatile uint8_t* at, size_t length) {
  return std::string(reinterpret_cast<const char*>(const_cast<const uint8_t*>(at)), length);
}

// Windows point into one copy of the BIOS area, however many are mapped, and keep showing what
// they showed after MapMem_Close and after the board's BIOS bytes change.
TEST_F(SimDriverTest, WindowsShareOneCopyThatOutlivesCloseAndLaterChanges) {
  const volatile uint8_t* signature = nullptr;
  const volatile uint8_t* area = nullptr;
  const volatile uint8_t* again = nullptr;
  ASSERT_EQ(MapMem_Phys_To_Linear(0xF7A10, 0, 4, &signature), 1);
  ASSERT_EQ(MapMem_Phys_To_Linear(0xF0000, 0, 0x10000, &area), 1);
  ASSERT_EQ(MapMem_Phys_To_Linear(0xF7A10, 0, 4, &again), 1);
  EXPECT_NE(signature, m_machine->Physical(0xF7A10, 4));  // a copy, not the machine's bytes
  EXPECT_EQ(signature, area + 0x7A10);
  EXPECT_EQ(again, signature);
  MapMem_Close();

  const uint8_t rewritten[] = {'W', 'X', 'Y', 'Z'};
  m_machine->SetBiosBytes(0xF7A10, rewritten, sizeof rewritten);
  const volatile uint8_t* changed = nullptr;
  ASSERT_EQ(MapMem_Phys_To_Linear(0xF7A10, 0, 4, &changed), 1);
  EXPECT_EQ(Bytes(changed, 4), "WXYZ");
  EXPECT_EQ(Bytes(signature, 4), "$QXR");
  EXPECT_EQ(Bytes(area + 0xECE0, 8), "5M38WQ4E");
}

struct RangeCase {
  const char* name;
  uint32_t phys;
  uint32_t length;
};

class SimWindowOutsideBiosArea : public SimDriverTest,
                                 public ::testing::WithParamInterface<RangeCase> {};

TEST_P(SimWindowOutsideBiosArea, IsNullAndStillRecorded) {
  const volatile uint8_t* window = reinterpret_cast<const volatile uint8_t*>(this);
  EXPECT_EQ(MapMem_Phys_To_Linear(GetParam().phys, 0, GetParam().length, &window), 0);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(PyxCpu_Seam()->PhysicalMemory(GetParam().phys, GetParam().length), nullptr);
  EXPECT_EQ(Events().size(), 1u);
}

const RangeCase kOutsideCases[] = {
    {"StartsBelow", 0xEFFFF, 2},      {"RunsPastTheEnd", 0xFFFFF, 2},
    {"OneByteTooLong", 0xF0000, 0x10001}, {"Empty", 0xF0000, 0},
    {"WrapsAround", 0xFFFFFFFF, 2},   {"FarAbove", 0xFEC00000, 16},
};

INSTANTIATE_TEST_SUITE_P(All, SimWindowOutsideBiosArea, ::testing::ValuesIn(kOutsideCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimDriverTest, SeamDrivesTheMachineOnTheProcessorPath) {
  const PyxCpuSeam* seam = PyxCpu_Seam();
  ASSERT_NE(seam, nullptr);
  seam->Out(0x295, 0x1258, 8);
  EXPECT_EQ(seam->In(0x296, 8), 0x30u);
  EXPECT_EQ(seam->In(0x296, 12), 0xFFFFFFFFu);  // no such width: no access
  uint16_t regs[4] = {0xA05F, 0, 0, 0xB2};
  seam->SmiOut(regs);
  EXPECT_EQ(regs[0], 0x087F);
  const uint64_t before = m_machine->NowMs();
  seam->SleepMs(40);
  EXPECT_EQ(m_machine->NowMs(), before + 40);  // virtual: no real sleep in process
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "out processor byte 0x295=0x58",
                          "in processor byte 0x296=0x30",
                          "bioscall processor 0xb2 ax 0xa05f",
                          "sleep processor 40",
                      }));

  uint32_t id[4] = {9, 9, 9, 9};
  seam->Cpuid(1, id);
  EXPECT_EQ(std::vector<uint32_t>(id, id + 4), (std::vector<uint32_t>{0x683, 0, 0, 0}));
  seam->Cpuid(0, id);
  EXPECT_EQ(std::vector<uint32_t>(id, id + 4), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(seam->PhysicalMemory(0xF7A10, 4), m_machine->Physical(0xF7A10, 4));
  EXPECT_EQ(SimulatedMachine(), m_machine.get());
}

TEST_F(SimDriverTest, WithoutAMachineEverythingActsAsAbsentHardware) {
  UseSimulatedMachine(nullptr);
  int32_t code = 0;
  S_Platform(&code);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(PyxDio_Open(), 0);
  EXPECT_EQ(PyxDio_inp(0x296), 0xFF);
  EXPECT_EQ(PyxDio_inpw(0xCFC), 0xFFFF);
  EXPECT_EQ(PyxDio_inpd(0xCFC), -1);
  EXPECT_EQ(PyxDio_outp(0x295, 0x58), 0);
  uint16_t ax = 0xA05F, bx = 1, cx = 2, dx = 0xB2;
  EXPECT_EQ(PyxDio_SMICall(&ax, &bx, &cx, &dx), 0);
  EXPECT_EQ(std::vector<uint16_t>({ax, bx, cx, dx}),
            (std::vector<uint16_t>{0xA05F, 1, 2, 0xB2}));
  const volatile uint8_t* window = reinterpret_cast<const volatile uint8_t*>(&code);
  EXPECT_EQ(MapMem_Phys_To_Linear(0xF0000, 0, 0xFFFF, &window), 0);
  EXPECT_EQ(window, nullptr);

  const PyxCpuSeam* seam = PyxCpu_Seam();
  EXPECT_EQ(seam->In(0x296, 8), 0xFFu);
  EXPECT_EQ(seam->PhysicalMemory(0xF0000, 0xFFFF), nullptr);
  uint16_t regs[4] = {0xA05F, 1, 2, 0xB2};
  seam->SmiOut(regs);
  EXPECT_EQ(regs[0], 0xA05F);
  uint32_t id[4] = {9, 9, 9, 9};
  seam->Cpuid(1, id);
  EXPECT_EQ(id[0], 0u);
  EXPECT_EQ(SimulatedMachine(), nullptr);
  EXPECT_TRUE(m_machine->trace().events().empty());  // the machine is no longer served
}

// The clock of a running program: a fake real time drives it, so nothing waits here.
class SimClock : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    m_machine = boardsim::Machine::LoadToml(Board(2), "driver test board", &error);
    ASSERT_TRUE(m_machine) << error;
    m_backend = std::make_unique<SimBackend>(
        m_machine, RealClock{[this] {
                               ++m_clockReads;
                               return m_realMs;
                             },
                             [this](uint32_t ms) {
                               m_slept.push_back(ms);
                               m_realMs += ms + 1;  // a sleep runs a little long
                             }});
  }

  std::shared_ptr<boardsim::Machine> m_machine;
  std::unique_ptr<SimBackend> m_backend;
  uint64_t m_realMs = 0;
  int m_clockReads = 0;
  std::vector<uint32_t> m_slept;
};

TEST_F(SimClock, FollowsRealTimeAndSleepsForReal) {
  m_realMs = 2500;
  EXPECT_EQ(m_machine->NowMs(), 2500u);
  m_backend->CpuSleep(40);
  EXPECT_EQ(m_slept, (std::vector<uint32_t>{40}));
  EXPECT_EQ(m_machine->NowMs(), 2541u);  // the oversleep caught up, never ahead of real time
  m_realMs = 1000;  // a clock that seems to go back does not turn the machine's back
  EXPECT_EQ(m_machine->NowMs(), 2541u);
}

TEST_F(SimClock, SleepMovesTheBoardEvenWhenRealTimeStandsStill) {
  m_backend = std::make_unique<SimBackend>(
      m_machine, RealClock{[this] { return m_realMs; }, [](uint32_t) {}});
  m_realMs = 100;
  m_backend->CpuSleep(40);
  EXPECT_EQ(m_machine->NowMs(), 140u);
}

// Real time is asked for only when a reading needs it, not on every port access: a refresh on
// the SMBus road is hundreds of thousands of status reads that never look at the time.
TEST_F(SimClock, IsReadOnlyWhenAReadingNeedsTheTime) {
  for (int i = 0; i < 1000; ++i) {
    m_backend->Out(AccessPath::Driver, 0x295, 0x4E, PortWidth::Byte);  // the bank register
    m_backend->In(AccessPath::Driver, 0x296, PortWidth::Byte);
  }
  EXPECT_EQ(m_clockReads, 0);
  m_backend->Out(AccessPath::Driver, 0x295, 0x27, PortWidth::Byte);  // temperature 1
  m_backend->In(AccessPath::Driver, 0x296, PortWidth::Byte);
  EXPECT_GE(m_clockReads, 1);
}

}  // namespace
}  // namespace pyxdrv
