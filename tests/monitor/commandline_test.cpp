// vardmon's command line: what each answer prints and its exit code, the toolkit's options left
// to it, and every other argument refused with one line naming it.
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
  std::string printed;  // standard output
  std::string said;     // standard error
  bool tray = false;
};

std::string Captured(char* buffer, size_t size) {
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

Answer Ask(std::vector<const char*> args) {
  args.insert(args.begin(), "vardmon");
  char *outBuffer = nullptr, *errBuffer = nullptr;
  size_t outSize = 0, errSize = 0;
  std::FILE* out = open_memstream(&outBuffer, &outSize);
  std::FILE* err = open_memstream(&errBuffer, &errSize);
  const monitor::CommandLine line =
      monitor::ParseCommandLine(static_cast<int>(args.size()), args.data());
  const std::optional<int> code = monitor::AnswerCommandLine(line, out, err);
  std::fclose(out);
  std::fclose(err);
  return {code, Captured(outBuffer, outSize), Captured(errBuffer, errSize), line.tray};
}

std::string Shown(const std::vector<const char*>& args) {
  std::string shown;
  for (const char* arg : args) shown += std::string(shown.empty() ? "" : " ") + arg;
  return shown.empty() ? "(none)" : shown;
}

TEST(CommandLine, HelpAndVersionPrintAndEndTheProgram) {
  const std::string version = std::string("vardmon ") + monitor::ProgramVersion() + "\n";
  for (const auto& args : std::vector<std::vector<const char*>>{
           {"--help"}, {"-h"}, {"-platform", "offscreen", "--help"}, {"--help", "--version"}}) {
    const Answer answer = Ask(args);
    EXPECT_EQ(answer.code, 0) << Shown(args);
    EXPECT_EQ(answer.printed.rfind("Usage: vardmon ", 0), 0u) << answer.printed;
    EXPECT_NE(answer.printed.find("--version"), std::string::npos);
    EXPECT_EQ(answer.said, "");
  }
  EXPECT_EQ(Ask({"--version"}).printed, version);
  EXPECT_EQ(Ask({"--version", "--help"}).printed, version);
}

TEST(CommandLine, TheProgramRunsWithItsOwnAndTheToolkitsOptions) {
  const struct {
    std::vector<const char*> args;
    bool tray;
  } cases[] = {
      {{}, false},
      {{"--tray"}, true},
      {{"-platform", "offscreen", "--tray"}, true},
      {{"--platform", "offscreen"}, false},
      {{"-style", "fusion", "-reverse", "-qwindowgeometry", "800x600"}, false},
      {{"-style=fusion", "--stylesheet=/tmp/x.qss"}, false},
      {{"-display", ":1", "-sync"}, false},
      {{"-platform", "--tray"}, false},  // the toolkit takes "--tray" as the platform's name
      {{"--"}, false},
  };
  for (const auto& c : cases) {
    const Answer answer = Ask(c.args);
    EXPECT_EQ(answer.code, std::nullopt) << Shown(c.args) << ": " << answer.said;
    EXPECT_EQ(answer.printed + answer.said, "") << Shown(c.args);
    EXPECT_EQ(answer.tray, c.tray) << Shown(c.args);
  }
  EXPECT_NE(Ask({"--help"}).printed.find("--tray"), std::string::npos);
}

TEST(CommandLine, AnythingElseIsRefusedWithOneLineNamingItAndExitCode2) {
  const struct {
    std::vector<const char*> args;
    const char* line;
  } cases[] = {
      {{"--bogus"}, "vardmon: unknown option '--bogus' (see 'vardmon --help')\n"},
      {{"--helpful", "-version", "-tray"},
       "vardmon: unknown options '--helpful', '-version', '-tray' (see 'vardmon --help')\n"},
      // Refused even beside --help: the user mistyped something and should hear of it.
      {{"--help", "--bogus"}, "vardmon: unknown option '--bogus' (see 'vardmon --help')\n"},
      {{"-platform"}, "vardmon: no value given to '-platform' (see 'vardmon --help')\n"},
      {{"report.txt"},
       "vardmon: it takes no arguments, but was given 'report.txt' (see 'vardmon --help')\n"},
      {{"--", "--help"},
       "vardmon: it takes no arguments, but was given '--help' (see 'vardmon --help')\n"},
      {{"-x", "-"},
       "vardmon: unknown option '-x'; it takes no arguments, but was given '-' (see 'vardmon "
       "--help')\n"},
  };
  for (const auto& c : cases) {
    const Answer answer = Ask(c.args);
    EXPECT_EQ(answer.code, 2) << Shown(c.args);
    EXPECT_EQ(answer.printed, "") << Shown(c.args);
    EXPECT_EQ(answer.said, c.line) << Shown(c.args);
  }
}

}  // namespace
