// vardmon's options, and the toolkit's that it passes on.
#include "commandline.h"

#include <algorithm>
#include <string_view>

#include "programinfo.h"

namespace monitor {

namespace {

constexpr char kUsage[] =
    "Usage: vardmon [--help] [--version] [--tray] [toolkit options such as -platform NAME]\n"
    "\n"
    "The PC-health monitor: the supply voltages, CPU temperatures and CPU fan speeds of the\n"
    "board's monitoring chip, every sensor of the kernel's hwmon chips, the free space of the\n"
    "fixed drives and the free memory, each with an alert when it leaves its range. One copy\n"
    "runs at a time; starting another brings the running window to the front.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "  --tray         show the worst current state in the desktop's notification area and send\n"
    "                 a desktop notification with each alert (the alert boxes still appear);\n"
    "                 closing the window then hides it there, and the icon's menu quits\n"
    "\n"
    "Toolkit options: -platform, -platformpluginpath, -platformtheme, -plugin, -display,\n"
    "-geometry, -qwindowgeometry, -qwindowicon, -qwindowtitle, -title, -name, -session,\n"
    "-style, -stylesheet (each with a value), -reverse, -widgetcount, -nograb, -dograb, -sync.\n"
    "\n"
    "Settings are kept in $XDG_CONFIG_HOME/vardmon/HKEY_LOCAL_MACHINE.reg (by default\n"
    "~/.config/vardmon/), read before the machine-wide /etc/xdg/vardmon/HKEY_LOCAL_MACHINE.reg.\n"
    "A REG_DWORD TrayIcon=1 under the program's key turns on --tray for every run. The window's\n"
    "size and place are kept in $XDG_CONFIG_HOME/vardmon/window.ini.\n"
    "PYXDRV_SIM=BOARD.toml runs the program on a simulated board.\n";

// The toolkit's options, as it reads them (also with two dashes); those with a value take the
// next argument, or, for the two style options, "=VALUE".
constexpr std::string_view kToolkitOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin",       "display",
    "geometry", "qwindowgeometry",    "qwindowicon",   "qwindowtitle", "title",
    "name",     "session",            "style",         "stylesheet",
};
constexpr std::string_view kToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb",
                                               "sync"};
constexpr std::string_view kToolkitOptionsWithEquals[] = {"style", "stylesheet",
                                                          "qmljsdebugger"};

template <size_t N>
bool In(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The toolkit option's name without its dashes, or empty when the argument is no option.
std::string_view ToolkitName(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return {};
  arg.remove_prefix(arg[1] == '-' ? 2 : 1);
  return arg;
}

std::string Quoted(const std::vector<std::string>& args) {
  std::string list;
  for (const std::string& arg : args) {
    if (!list.empty()) list += ", ";
    list += "'" + arg + "'";
  }
  return list;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  std::vector<std::string> unknown, missingValue, operands;
  bool optionsEnded = false;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      if (line.action == CommandLine::Action::Run) {
        line.action = arg == "--version" ? CommandLine::Action::Version : CommandLine::Action::Help;
      }
      continue;
    }
    if (arg == "--tray") {
      line.tray = true;
      continue;
    }
    const std::string_view name = ToolkitName(arg);
    if (In(kToolkitFlags, name)) continue;
    if (In(kToolkitOptionsWithValue, name)) {
      if (i + 1 < argc && argv[i + 1] != nullptr) {
        ++i;
      } else {
        missingValue.emplace_back(arg);
      }
      continue;
    }
    const size_t equals = name.find('=');
    if (equals != std::string_view::npos && In(kToolkitOptionsWithEquals, name.substr(0, equals))) {
      continue;
    }
    unknown.emplace_back(arg);
  }
  std::vector<std::string> parts;
  if (!unknown.empty()) {
    parts.push_back((unknown.size() == 1 ? "unknown option " : "unknown options ") +
                    Quoted(unknown));
  }
  if (!missingValue.empty()) {
    parts.push_back((missingValue.size() == 1 ? "no value given to " : "no values given to ") +
                    Quoted(missingValue));
  }
  if (!operands.empty()) {
    parts.push_back("it takes no arguments, but was given " + Quoted(operands));
  }
  if (parts.empty()) return line;
  line.action = CommandLine::Action::Refuse;
  line.refused = unknown;
  line.refused.insert(line.refused.end(), missingValue.begin(), missingValue.end());
  line.refused.insert(line.refused.end(), operands.begin(), operands.end());
  line.refusal = std::string(kProgramName) + ": ";
  for (size_t i = 0; i < parts.size(); ++i) line.refusal += (i == 0 ? "" : "; ") + parts[i];
  line.refusal += " (see '" + std::string(kProgramName) + " --help')";
  return line;
}

std::optional<int> AnswerCommandLine(const CommandLine& line, std::FILE* out, std::FILE* err) {
  switch (line.action) {
    case CommandLine::Action::Run:
      return std::nullopt;
    case CommandLine::Action::Help:
      std::fputs(kUsage, out);
      return 0;
    case CommandLine::Action::Version:
      std::fprintf(out, "%s %s\n", kProgramName, ProgramVersion());
      return 0;
    case CommandLine::Action::Refuse:
      std::fprintf(err, "%s\n", line.refusal.c_str());
      return 2;
  }
  return std::nullopt;
}

}  // namespace monitor
