// Bash completion for mbsensors: it offers every option that `mbsensors --help` lists, and the
// values of the options that take known ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

// The options that `mbsensors ARGS --help` lists; nullopt when that help cannot be had.
std::optional<std::set<std::string>> HelpOptions(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(MBS_BIN_DIR) + "/mbsensors");
  args.push_back("--help");
  pkgtest::ToolRun help = pkgtest::RunTool(args);
  if (help.status != 0) return std::nullopt;
  std::set<std::string> listed;
  std::regex option("(^|[ ,])(--?[A-Za-z][a-z-]*)");
  std::istringstream lines(help.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) != 0) continue;  // option lines are indented
    for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it) {
      listed.insert((*it)[2].str());
    }
  }
  return listed;
}

TEST(MbsensorsCompletion, OffersEveryOptionOfHelp) {
  auto listed = HelpOptions({});
  ASSERT_TRUE(listed);
  ASSERT_GE(listed->size(), 8u);
  auto offered = Complete("mbsensors -");
  std::set<std::string> offeredSet(offered.begin(), offered.end());
  for (const auto& flag : *listed) EXPECT_TRUE(offeredSet.count(flag)) << flag << " not offered";
  for (const auto& flag : offered) EXPECT_TRUE(listed->count(flag)) << flag << " not in --help";
}

TEST(MbsensorsCompletion, OffersEveryOptionOfTheServeSubcommand) {
  pkgtest::ToolRun help = pkgtest::RunTool({std::string(MBS_BIN_DIR) + "/mbsensors", "--help"});
  if (help.output.find("\n  serve ") == std::string::npos) {
    GTEST_SKIP() << "this mbsensors has no serve subcommand";
  }
  auto listed = HelpOptions({"serve"});
  auto program = HelpOptions({});
  ASSERT_TRUE(listed && program);
  auto offered = Complete("mbsensors serve -");
  std::set<std::string> offeredSet(offered.begin(), offered.end());
  for (const auto& flag : *listed) EXPECT_TRUE(offeredSet.count(flag)) << flag << " not offered";
  // The program's own options that the subcommand passes on may be offered too.
  for (const auto& flag : offered) {
    EXPECT_TRUE(listed->count(flag) || program->count(flag)) << flag << " not in any --help";
  }
  EXPECT_EQ(Complete("mbsensors se"), std::vector<std::string>{"serve"});
}

struct CompletionCase {
  const char* name;
  const char* line;
  std::vector<std::string> replies;  // exactly these, in any order
};

const CompletionCase kCases[] = {
    {"OptionPrefix", "mbsensors --cl", {"--clear-intrusion"}},
    {"Subcommand", "mbsensors --board x.toml se", {"serve"}},
    // --board after serve still belongs to the program (the subcommand passes it on).
    {"ServeOptions", "mbsensors serve --", {"--help", "--listen", "--cache", "--board"}},
    {"ServeListenTakesAnAddress", "mbsensors serve --listen ", {}},
    {"SetNames", "mbsensors --set te", {"temp1=", "temp2=", "temp3="}},
    {"SetFanAfterOthers", "mbsensors --json --set fan", {"fan1=", "fan2=", "fan3="}},
    {"BeepValues", "mbsensors --set beep9=o", {"on", "off"}},
    {"BeepValueStarted", "mbsensors --set beep13=of", {"off"}},
    {"NumbersAreNotGuessed", "mbsensors --set fan1=3", {}},
    {"WatchTakesSeconds", "mbsensors --watch ", {}},
    {"BoardFiles", "mbsensors --board " MBS_SOURCE_DIR "/boards/demo",
     {MBS_SOURCE_DIR "/boards/demo-fanfail.toml", MBS_SOURCE_DIR "/boards/demo-fans-ite.toml",
      MBS_SOURCE_DIR "/boards/demo-fans.toml", MBS_SOURCE_DIR "/boards/demo.toml"}},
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
