// The command-line options vardmon answers itself, before any window or guard: --help and
// --version print to standard output and end the program. Every other argument is left to the
// toolkit (-platform, -style, ...), which reads what it knows and ignores the rest.
#pragma once

#include <cstdio>
#include <optional>

namespace monitor {

// The exit code when the command line asked only for information (printed to `out`), nullopt
// when the program should run. The first --help or --version decides; "--" ends the options.
std::optional<int> AnswerInformationOptions(int argc, const char* const* argv, std::FILE* out);

// Whether --tray is given (before any "--"): the tray icon and desktop notifications for this
// run, whatever the setting says.
bool TrayRequested(int argc, const char* const* argv);

}  // namespace monitor
