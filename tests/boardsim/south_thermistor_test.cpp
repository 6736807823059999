// The VIA southbridge's temperature registers: a temperature becomes the first code whose
// reading on the thermistor curve reaches it, up to the top of the curve.
#include "sim_test.h"

#include <string>

namespace boardsim::test {
namespace {

struct ThermistorCase {
  const char* name;
  double celsius;
  uint8_t code;  // register 0x20
};

// The curve reads 0 up to code 85, then 1 at 86, 10 at 103, 11 at 105, 22 at 125, 63 at 199,
// 93 at 254 and 94 at 255, its top.
constexpr ThermistorCase kCases[] = {
    {"Zero", 0, 75},            {"RoundsDown", 0.4, 75},   {"OneDegree", 1, 86},
    {"RoundsUp", 1.6, 88},      {"TenDegrees", 10, 103},   {"ElevenDegrees", 11, 105},
    {"TwentyTwo", 22, 125},     {"SixtyThree", 63, 199},   {"NinetyThree", 93, 254},
    {"CurveTop", 94, 255},
};

class SouthThermistor : public SimTest, public ::testing::WithParamInterface<ThermistorCase> {};

TEST_P(SouthThermistor, FirstCodeReachingTheTemperature) {
  Use("[southbridge]\nio_base = 0xE801\n[southbridge.sensors]\ntemp1_c = " +
      std::to_string(GetParam().celsius) + "\n");
  EXPECT_EQ(inb(0xE800 + 0x20), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(All, SouthThermistor, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boardsim::test
