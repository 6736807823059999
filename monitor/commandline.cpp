// --help and --version.
#include "commandline.h"

#include <string_view>

#include "programinfo.h"

namespace monitor {

namespace {

constexpr char kUsage[] =
    "Usage: vardmon [--help] [--version] [--tray] [toolkit options such as -platform NAME]\n"
    "\n"
    "The PC-health monitor: the supply voltages, CPU temperatures and CPU fan speeds of the\n"
    "board's monitoring chip, the free space of the fixed drives and the free memory, each with\n"
    "an alert when it leaves its range. One copy runs at a time; starting another brings the\n"
    "running window to the front.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "  --tray         show the worst current state in the desktop's notification area and send\n"
    "                 a desktop notification with each alert (the alert boxes still appear)\n"
    "\n"
    "Settings are kept in $XDG_CONFIG_HOME/vardmon/HKEY_LOCAL_MACHINE.reg (by default\n"
    "~/.config/vardmon/), read before the machine-wide /etc/xdg/vardmon/HKEY_LOCAL_MACHINE.reg.\n"
    "A REG_DWORD TrayIcon=1 under the program's key turns on --tray for every run.\n"
    "PYXDRV_SIM=BOARD.toml runs the program on a simulated board.\n";

}  // namespace

bool TrayRequested(int argc, const char* const* argv) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--tray") return true;
  }
  return false;
}

std::optional<int> AnswerInformationOptions(int argc, const char* const* argv, std::FILE* out) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, out);
      return 0;
    }
    if (arg == "--version") {
      std::fprintf(out, "%s %s\n", kProgramName, ProgramVersion());
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace monitor
