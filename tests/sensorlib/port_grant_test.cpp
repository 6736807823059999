// In a process with raised rights, attach keeps only the board's ports in the driver. The
// simulated driver narrows the ports it answers on just as the real one narrows its grant, so an
// access to a port the library forgot to keep goes missing from the machine's trace.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "export_accesses.h"
#include "port_grant.h"
#include "port_trace.h"
#include "state.h"

namespace {

using exportcost::AttachedRoad;
using exportcost::Road;

// Raised rights claimed for the life of the object.
struct SecureClaim {
  SecureClaim() { mbsense::ClaimSecureExecutionForTest(true, true); }
  ~SecureClaim() { mbsense::ClaimSecureExecutionForTest(false, false); }
};

template <typename Action>
std::vector<std::string> TraceLines(boardsim::Machine& machine, Action&& action) {
  boardsim::Trace& trace = machine.trace();
  trace.Clear();
  trace.Enable(true);
  action();
  trace.Enable(false);
  std::vector<std::string> lines = porttrace::Lines(trace.events());
  trace.Clear();
  return lines;
}

class KeptPorts : public testing::TestWithParam<Road> {};

std::string RoadName(const testing::TestParamInfo<Road>& info) { return info.param.name; }

// Every export (the port pass-through aside) makes the same accesses, with the same results,
// with the board's ports kept as with all of them: none that the library needs is left out.
TEST_P(KeptPorts, EveryExportReachesTheSameHardware) {
  for (const exportcost::ExportCall& call : exportcost::kCalls) {
    if (std::string_view(call.label).starts_with("W_pyx_")) continue;
    std::vector<std::string> plain, kept;
    {
      AttachedRoad attached(GetParam());
      plain = TraceLines(attached.machine(), call.call);
    }
    {
      SecureClaim secure;
      AttachedRoad attached(GetParam());
      kept = TraceLines(attached.machine(), call.call);
    }
    EXPECT_EQ(kept, plain) << call.label;
  }
}

INSTANTIATE_TEST_SUITE_P(All, KeptPorts, testing::ValuesIn(exportcost::kRoads), RoadName);

// Attach tells the driver which ports to keep only when the process runs with raised rights;
// the port pass-through then reaches the kept ports alone.
TEST(KeepingPorts, OnlyWithRaisedRightsAndThePassThroughStaysInside) {
  const Road& demo = exportcost::kRoads[0];
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "raised rights" : "ordinary process");
    mbsense::ClaimSecureExecutionForTest(true, secure);
    AttachedRoad attached(demo);
    mbsense::ClaimSecureExecutionForTest(false, false);
    const std::vector<std::string> outside = TraceLines(attached.machine(), [] {
      EXPECT_EQ(W_pyx_inp(0x2E), 0xFF);  // a Super-I/O configuration port
      W_pyx_outp(0x2E, 0x87);
      W_pyx_outpw(0x70, 0);
    });
    EXPECT_EQ(outside.empty(), secure) << ::testing::PrintToString(outside);
    const std::vector<std::string> inside =
        TraceLines(attached.machine(), [] { W_pyx_outpd(0xCF8, static_cast<int32_t>(0x80000000u)); });
    EXPECT_EQ(inside.size(), 1u);
  }
}

// The ranges themselves on the boards whose ports attach finds: the SMBus host, the southbridge
// window and the BIOS call port follow what attach read; a range that runs past port 0xFFFF goes
// on at port 0, as the driver wraps the port.
TEST(PortsOfBoard, FollowTheStateAttachLeft) {
  auto ranges = [](const mbsense::PortsInUse& ports) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (int i = 0; i < ports.count; ++i) out.emplace_back(ports.ranges[i].first, ports.ranges[i].count);
    return out;
  };
  using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
  const Ranges always{{0x295, 2}, {0xCF8, 8}, {0x4030, 1}, {0x4032, 1}};
  mbsense::LibraryState state;
  EXPECT_EQ(ranges(mbsense::PortsOfBoard(state, false)), always);

  state.SmbusPath = 1;
  state.SmbusBase = 0xFFFC;
  Ranges smbus = always;
  smbus.insert(smbus.end(), {{0, 5}, {0xFFFC, 4}});
  EXPECT_EQ(ranges(mbsense::PortsOfBoard(state, false)), smbus);

  state = {};
  state.ChipKind = mbsense::kChipViaSouth;
  state.SouthBase = 0xEC00;
  state.SignatureBoard = 1;
  state.SmiPort = 0xB2;
  Ranges south = always;
  south.insert(south.end(), {{0xEC00, 0x80}, {0xB2, 1}});
  EXPECT_EQ(ranges(mbsense::PortsOfBoard(state, false)), south);
  south.push_back({0x80, 1});
  EXPECT_EQ(ranges(mbsense::PortsOfBoard(state, true)), south);
}

}  // namespace
