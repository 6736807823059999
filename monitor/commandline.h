// vardmon's command line, read before any window, guard or hardware: --help and --version print
// to standard output and end the program, --tray asks for the tray icon, the toolkit's own
// options (-platform NAME, -style NAME, ...) are left to the toolkit, and anything else is
// refused with one line naming it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace monitor {

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse };
  Action action = Action::Run;
  bool tray = false;
  // What the program does not know: unknown options, arguments it takes none of, a toolkit
  // option without its value.
  std::vector<std::string> refused;
  std::string refusal;  // the one line that names them
};

// Reads the arguments after argv[0]. The first --help or --version decides between them; any
// refused argument wins over both. "--" ends the options; the program takes no other arguments.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// Prints what the command line asks for (help or version to `out`, a refusal to `err`) and gives
// the exit code: 0 for help and version, 2 for a refusal; nullopt when the program should run.
std::optional<int> AnswerCommandLine(const CommandLine& commandLine, std::FILE* out,
                                     std::FILE* err);

}  // namespace monitor
