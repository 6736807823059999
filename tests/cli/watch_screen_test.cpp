// The watch's screen on a terminal of a given size: cut to its width, its rows never exceeded.
#include <gtest/gtest.h>

#include <string>

#include "watch.h"

namespace {

struct ScreenCase {
  const char* name;
  const char* text;
  size_t columns, rows;
  const char* shown;
};

const ScreenCase kScreens[] = {
    {"Fits", "a\nbb\n\n", 80, 40, "a\nbb\n"},
    {"WideLineCut", "abcdef\nxy\n", 4, 40, "abc\u2026\nxy\n"},
    // A degree sign is one column, not two bytes' worth.
    {"CutCountsCharacters", "+45.0\u00B0C\n", 7, 40, "+45.0\u00B0C\n"},
    {"TallTextSaysWhatIsLeftOut", "1\n2\n3\n4\n5\n6\n", 80, 4,
     "1\n2\n\u2026 4 more lines: a taller terminal, or CHIP names, show them\n"},
    {"ExactlyOneRowSpare", "1\n2\n3\n", 80, 4, "1\n2\n3\n"},
    {"UnknownSizeLeavesItAlone", "abcdef\n1\n2\n3\n", 0, 0, "abcdef\n1\n2\n3\n"},
};

class WatchScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(WatchScreen, FitsTheTerminal) {
  const ScreenCase& c = GetParam();
  EXPECT_EQ(mbsensors::FitScreen(c.text, c.columns, c.rows), c.shown);
}

INSTANTIATE_TEST_SUITE_P(All, WatchScreen, ::testing::ValuesIn(kScreens),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
