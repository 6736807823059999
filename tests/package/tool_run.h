// Running the checking tools from the tests: a program found on PATH, its arguments passed as
// they are (no shell), its output and exit status collected.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pkgtest {

struct ToolRun {
  int status = -1;     // exit status; -1 when it did not exit normally
  std::string output;  // standard output and standard error, interleaved
};

// The full path of `name` on PATH; nullopt when it is not installed.
std::optional<std::string> FindTool(const std::string& name);

// Runs argv[0] (a path or a name on PATH) with `extraEnv` ("NAME=value") set in the environment
// (replacing inherited values), in `workDir` when not empty.
ToolRun RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
            const std::string& workDir = {});

std::optional<std::string> ReadText(const std::string& path);

// The lines of `text` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix);

}  // namespace pkgtest

// Skips the test, naming the tool, when it is not installed.
#define REQUIRE_TOOL(name)                                                                  \
  do {                                                                                      \
    if (!pkgtest::FindTool(name)) {                                                         \
      GTEST_SKIP() << (name) << " is not installed (scripts/setup.sh --test-tools installs " \
                   << "it)";                                                                \
    }                                                                                       \
  } while (0)
