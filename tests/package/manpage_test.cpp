// The manual pages: groff formats each without a warning, and every page of this project that
// one of them points to is there.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tool_run.h"

namespace {

struct Page {
  const char* name;     // as referred to: "vardmon(1)"
  const char* path;     // below the source directory
};

const Page kPages[] = {
    {"vardmon(1)", "packaging/vardmon.1"},
    {"mbsensors(1)", "cli/mbsensors.1"},
    {"mbsensed(8)", "packaging/mbsensed.8"},
};

std::string SourcePath(const Page& page) { return std::string(MBS_SOURCE_DIR) + "/" + page.path; }

class ManPage : public testing::TestWithParam<Page> {};

TEST_P(ManPage, FormatsWithoutWarnings) {
  REQUIRE_TOOL("groff");
  // -ww: every warning; -z: no output but the warnings.
  pkgtest::ToolRun run =
      pkgtest::RunTool({"groff", "-man", "-ww", "-z", "-K", "utf8", "-Tutf8", SourcePath(GetParam())});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");
}

TEST_P(ManPage, PointsOnlyToPagesThatExist) {
  auto text = pkgtest::ReadText(SourcePath(GetParam()));
  ASSERT_TRUE(text);
  std::set<std::string> ours;
  for (const Page& page : kPages) ours.insert(page.name);
  // References are written ".BR name (section)"; only this project's names are checked here.
  std::regex reference("\\.BR ([a-z]+) \\(([0-9])\\)");
  int checked = 0;
  for (std::sregex_iterator it(text->begin(), text->end(), reference), end; it != end; ++it) {
    std::string name = (*it)[1].str();
    if (name != "vardmon" && name != "mbsensors" && name != "mbsensed") continue;
    ++checked;
    EXPECT_TRUE(ours.count(name + "(" + (*it)[2].str() + ")")) << "points to " << it->str();
  }
  EXPECT_GT(checked, 0) << "names none of the other programs";
}

INSTANTIATE_TEST_SUITE_P(All, ManPage, testing::ValuesIn(kPages), [](const auto& info) {
  std::string name = info.param.name;
  return name.substr(0, name.find('('));
});

}  // namespace
