// Faults the register sweep (tests/sweep) found, each on the board that shows it.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "board_fixture.h"
#include "mbsense.h"

namespace {

// The chip roads measure no negative supplies: inputs 5 and 6 read 0. The boards' BIOS set a
// window of +/-10 % around the nominal supply in the limit registers, so comparing that 0 with
// the window raised an alarm on every call, for a supply nobody measured.
struct NoReadingCase {
  const char* board;
  int32_t input;
  void MBAPI (*check)(int32_t*);
};

std::ostream& operator<<(std::ostream& out, const NoReadingCase& c) {
  return out << c.board << " input " << c.input;
}

class NegativeSupplyCheck : public SimBoardTest,
                            public ::testing::WithParamInterface<NoReadingCase> {};

TEST_P(NegativeSupplyCheck, RaisesNoAlarmWithoutAReading) {
  const NoReadingCase& c = GetParam();
  AttachBoard(c.board);
  int32_t high = 0;
  int32_t low = 0;
  W_Get_VINLimitValue(c.input, &high, &low);
  ASSERT_GT(low, 0) << "the board's limits must exclude 0 for the check to mean anything";
  int32_t reading = 77;
  W_Get_VINValue(c.input, &reading);
  ASSERT_EQ(reading, 0);

  int32_t status = 77;
  c.check(&status);
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    ChipRoads, NegativeSupplyCheck,
    ::testing::Values(NoReadingCase{"winbond10.toml", 5, W_Get_VIN5_Status},
                      NoReadingCase{"winbond10.toml", 6, W_Get_VIN6_Status},
                      NoReadingCase{"winbond30.toml", 5, W_Get_VIN5_Status},
                      NoReadingCase{"winbond30.toml", 6, W_Get_VIN6_Status},
                      NoReadingCase{"ite.toml", 5, W_Get_VIN5_Status},
                      NoReadingCase{"ite.toml", 6, W_Get_VIN6_Status}));

// The checks of the inputs that do read still compare: +12 V held below its window alarms.
class MeasuredSupplyCheck : public SimBoardTest {};

TEST_F(MeasuredSupplyCheck, AlarmsBelowItsWindow) {
  AttachBoard("winbond30.toml");
  machine().SetChipRegister(0x24, 0x10);
  int32_t status = 77;
  W_Get_VIN4_Status(&status);
  EXPECT_EQ(status, 1);
}

}  // namespace
