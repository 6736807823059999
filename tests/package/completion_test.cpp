// Bash completion for mbsensors: it offers every option that `mbsensors --help` lists, and the
// values of the options that take known ones.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "tool_run.h"

namespace {

const std::string kScript = std::string(MBS_SOURCE_DIR) + "/packaging/mbsensors.bash";

// What the completion offers with the cursor at the end of `line`, one entry per reply.
std::vector<std::string> Complete(const std::string& line) {
  // The line travels as an argument, never as shell text.
  pkgtest::ToolRun run = pkgtest::RunTool(
      {"bash", "--norc", "--noprofile", "-c",
       "source \"$0\" && COMP_LINE=$1 && COMP_POINT=${#1} && { _mbsensors; true; } && "
       "printf '%s\\n' \"${COMPREPLY[@]}\"",
       kScript, line});
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> replies;
  std::istringstream in(run.output);
  for (std::string reply; std::getline(in, reply);) {
    if (!reply.empty()) replies.push_back(reply);
  }
  return replies;
}

TEST(MbsensorsCompletion, OffersEveryOptionOfHelp) {
  pkgtest::ToolRun help = pkgtest::RunTool({std::string(MBS_BIN_DIR) + "/mbsensors", "--help"});
  ASSERT_EQ(help.status, 0) << help.output;
  std::set<std::string> listed;
  std::regex option("(^|[ ,])(--?[A-Za-z][a-z-]*)");
  std::istringstream lines(help.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) != 0) continue;  // option lines are indented
    for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it) {
      listed.insert((*it)[2].str());
    }
  }
  ASSERT_GE(listed.size(), 8u) << help.output;
  auto offered = Complete("mbsensors -");
  std::set<std::string> offeredSet(offered.begin(), offered.end());
  for (const auto& flag : listed) EXPECT_TRUE(offeredSet.count(flag)) << flag << " not offered";
  for (const auto& flag : offered) EXPECT_TRUE(listed.count(flag)) << flag << " not in --help";
}

struct CompletionCase {
  const char* name;
  const char* line;
  std::vector<std::string> replies;  // exactly these, in any order
};

const CompletionCase kCases[] = {
    {"OptionPrefix", "mbsensors --cl", {"--clear-intrusion"}},
    {"Subcommand", "mbsensors --board x.toml se", {"serve"}},
    {"ServeOptions", "mbsensors serve --", {"--help", "--listen", "--cache"}},
    {"ServeListenTakesAnAddress", "mbsensors serve --listen ", {}},
    {"SetNames", "mbsensors --set te", {"temp1=", "temp2=", "temp3="}},
    {"SetFanAfterOthers", "mbsensors --json --set fan", {"fan1=", "fan2=", "fan3="}},
    {"BeepValues", "mbsensors --set beep9=o", {"on", "off"}},
    {"BeepValueStarted", "mbsensors --set beep13=of", {"off"}},
    {"NumbersAreNotGuessed", "mbsensors --set fan1=3", {}},
    {"WatchTakesSeconds", "mbsensors --watch ", {}},
    {"BoardFiles", "mbsensors --board " MBS_SOURCE_DIR "/boards/demo",
     {MBS_SOURCE_DIR "/boards/demo-fanfail.toml", MBS_SOURCE_DIR "/boards/demo.toml"}},
    {"OutputFile", "mbsensors -o " MBS_SOURCE_DIR "/LICEN", {MBS_SOURCE_DIR "/LICENSE"}},
};

class MbsensorsCompletionCase : public testing::TestWithParam<CompletionCase> {};

TEST_P(MbsensorsCompletionCase, OffersTheValuesThatFit) {
  auto replies = Complete(GetParam().line);
  std::sort(replies.begin(), replies.end());
  auto expected = GetParam().replies;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(replies, expected) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(All, MbsensorsCompletionCase, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
