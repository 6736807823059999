// Every export, on every road, makes exactly the port accesses, BIOS calls and 40 ms waits its
// definition mandates: no reading taken twice, no register skipped, no wait added or lost.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "export_accesses.h"
#include "state.h"

namespace exportcost {
void PrintTo(const Accesses& a, std::ostream* os) {
  *os << a.ports << " port accesses, " << a.biosCalls << " BIOS calls, " << a.waits << " waits";
}
}  // namespace exportcost

namespace {

using exportcost::Road;

class AccessCount : public testing::TestWithParam<Road> {};

std::string RoadName(const testing::TestParamInfo<Road>& info) { return info.param.name; }

// The counts below mean something only on the hardware and path the road stands for.
TEST_P(AccessCount, RoadAttachesAsDescribed) {
  const Road& road = GetParam();
  exportcost::AttachedRoad attached(road);
  EXPECT_EQ(mbsense::gState.ChipKind, road.chipKind);
  EXPECT_EQ(mbsense::gState.SmbusPath != 0, road.smbus);
  EXPECT_EQ(mbsense::gState.UseDriver == 0, road.direct);
}

TEST_P(AccessCount, EveryExportMakesTheMandatedAccesses) {
  const Road& road = GetParam();
  for (const exportcost::ExportCall& call : exportcost::kCalls) {
    EXPECT_EQ(exportcost::Measured(call, road), exportcost::Mandated(call, road)) << call.label;
  }
}

INSTANTIATE_TEST_SUITE_P(All, AccessCount, testing::ValuesIn(exportcost::kRoads), RoadName);

}  // namespace
