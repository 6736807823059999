// The pass through the linked library on each road of the simulated machine: the hardware it
// describes, and no port access of its own to find out how the library reaches the chip.
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"
#include "linked_exports.h"
#include "snapshot.h"

namespace {

struct RoadCase {
  const char* board;
  int32_t chipKind;
  int32_t road;
  const char* accessPart;
};

const RoadCase kRoads[] = {
    {"winbond30.toml", MBS_CHIP_WINBOND_30, MBS_ROAD_ISA, "ISA ports 0x295/0x296"},
    {"amd-smbus.toml", MBS_CHIP_WINBOND_30, MBS_ROAD_SMBUS, "SMBus host of the AMD chipset"},
    {"ite.toml", MBS_CHIP_ITE, MBS_ROAD_ISA, "ISA ports 0x295/0x296"},
    {"via.toml", MBS_CHIP_VIA_SOUTH, MBS_ROAD_SOUTH, "VIA southbridge monitor window"},
    {"bios.toml", MBS_CHIP_BIOS, MBS_ROAD_BIOS, "BIOS system-management calls"},
    {"none.toml", MBS_CHIP_NONE, MBS_ROAD_NONE, "none"},
};

class LinkedPass : public SimBoardTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(LinkedPass, DescribesTheRoadWithNoAccessOfItsOwn) {
  const RoadCase& c = GetParam();
  AttachBoard(c.board);
  const readings::Exports lib = readings::LinkedExports();
  readings::Hardware hw;
  const auto trace = TraceOf([&] { hw = readings::ProbeHardware(lib); });
  EXPECT_EQ(hw.chipKind, c.chipKind);
  EXPECT_EQ(hw.road, c.road);
  EXPECT_NE(hw.access.find(c.accessPart), std::string::npos) << hw.access;
  // A program that links the library never asked the driver, so the text claims nothing of it.
  EXPECT_EQ(hw.access.find("platform code"), std::string::npos) << hw.access;
  // The same exports called directly make every access the pass makes: it adds none of its own.
  const auto direct = TraceOf([] {
    int32_t v = 0;
    uint16_t version = 0;
    W_IsHWM(&v);
    W_IsQXR(&v);
    W_IsDualCPU(&v);
    QV_IsCalvMainBoard();
    W_Get_VIDVcore(1, &v);
    W_Get_VIDVcore(2, &v);
    W_Get_Version(&version);
    MBS_Get_AccessRoad(&v, &v);
  });
  EXPECT_EQ(trace.size(), direct.size());
  const std::vector<readings::Reading> rs = readings::ReadSensors(lib, hw);
  EXPECT_EQ(rs.empty(), c.chipKind == MBS_CHIP_NONE);
}

INSTANTIATE_TEST_SUITE_P(All, LinkedPass, ::testing::ValuesIn(kRoads), [](const auto& info) {
  std::string name = info.param.board;
  name = name.substr(0, name.find('.'));
  for (char& ch : name)
    if (ch == '-') ch = '_';
  return name;
});

}  // namespace
