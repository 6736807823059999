// The options vardmon answers before any window: what each prints and the exit code, and the
// arguments it leaves to the toolkit.
#include "commandline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "programinfo.h"

namespace {

struct Answer {
  std::optional<int> code;
  std::string printed;
};

Answer Ask(std::vector<const char*> args) {
  args.insert(args.begin(), "vardmon");
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  const std::optional<int> code =
      monitor::AnswerInformationOptions(static_cast<int>(args.size()), args.data(), out);
  std::fclose(out);
  Answer answer{code, std::string(buffer, size)};
  std::free(buffer);
  return answer;
}

TEST(CommandLine, HelpAndVersionPrintAndEndTheProgram) {
  const std::string version = std::string("vardmon ") + monitor::ProgramVersion() + "\n";
  for (const auto& args : std::vector<std::vector<const char*>>{
           {"--help"}, {"-h"}, {"-platform", "offscreen", "--help"}, {"--help", "--version"}}) {
    const Answer answer = Ask(args);
    EXPECT_EQ(answer.code, 0) << args.back();
    EXPECT_EQ(answer.printed.rfind("Usage: vardmon ", 0), 0u) << answer.printed;
    EXPECT_NE(answer.printed.find("--version"), std::string::npos);
  }
  EXPECT_EQ(Ask({"--version"}).printed, version);
  EXPECT_EQ(Ask({"--version", "--help"}).printed, version);
}

TEST(CommandLine, EverythingElseRunsTheProgramAndPrintsNothing) {
  for (const auto& args : std::vector<std::vector<const char*>>{
           {}, {"-platform", "offscreen"}, {"--", "--help"}, {"--helpful"}, {"-version"}}) {
    const Answer answer = Ask(args);
    EXPECT_EQ(answer.code, std::nullopt) << (args.empty() ? "(none)" : args.back());
    EXPECT_EQ(answer.printed, "");
  }
}

TEST(CommandLine, TrayIsAskedForOnlyByItsOwnFlagBeforeTheEndOfOptions) {
  const struct {
    std::vector<const char*> args;
    bool tray;
  } cases[] = {
      {{}, false},
      {{"--tray"}, true},
      {{"-platform", "offscreen", "--tray"}, true},
      {{"--", "--tray"}, false},
      {{"--trayicon"}, false},
      {{"-tray"}, false},
  };
  for (auto c : cases) {
    const std::string shown = c.args.empty() ? "(none)" : c.args.back();
    c.args.insert(c.args.begin(), "vardmon");
    EXPECT_EQ(monitor::TrayRequested(static_cast<int>(c.args.size()), c.args.data()), c.tray)
        << shown;
  }
  // The program runs with it.
  EXPECT_EQ(Ask({"--tray"}).code, std::nullopt);
  EXPECT_NE(Ask({"--help"}).printed.find("--tray"), std::string::npos);
}

}  // namespace
