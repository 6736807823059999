#include "options.h"

#include <sys/un.h>

namespace mbsensed {

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  Options options;
  auto fail = [](std::string text) { return ParsedOptions{std::nullopt, std::move(text)}; };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string* target = nullptr;
    if (arg == "--socket") target = &options.socketPath;
    else if (arg == "--group") target = &options.changeGroup;
    else if (arg == "--user") target = &options.user, options.userGiven = true;
    else if (arg == "--board") target = &options.board;
    else if (arg == "--trace") target = &options.trace;
    else if (arg == "--virtual-clock") options.virtualClock = true;
    else if (arg == "--help" || arg == "-h") options.help = true;
    else if (arg == "--version") options.version = true;
    else return fail("unknown argument " + arg);
    if (target == nullptr) continue;
    if (i + 1 >= args.size() || args[i + 1].empty()) return fail(arg + " needs a value");
    *target = args[++i];
  }
  if (options.socketPath.size() >= sizeof(sockaddr_un{}.sun_path)) {
    return fail("the socket path is longer than a Unix socket address holds");
  }
  if (options.socketPath.front() != '/') return fail("the socket path must be absolute");
  if (options.board.empty() && (!options.trace.empty() || options.virtualClock)) {
    return fail("--trace and --virtual-clock go with --board");
  }
  return {options, {}};
}

std::string Usage() {
  return "usage: mbsensed [--socket PATH] [--group NAME] [--user NAME]\n"
         "                [--board FILE [--trace FILE] [--virtual-clock]]\n"
         "Owns the sensor chip and serves the sensor library's exports to local programs.\n"
         "  --socket PATH     listen here (default /run/mbsensed/socket)\n"
         "  --group NAME      members of this group may change limits and beeps (default mbsense)\n"
         "  --user NAME       started as root, serve as this user once attached (default mbsensed;\n"
         "                    nobody when that user does not exist)\n"
         "  --board FILE      serve the simulated board of FILE instead of the hardware\n"
         "  --trace FILE      with --board: write the board's access trace to FILE\n"
         "  --virtual-clock   with --board: simulated time passes only as the board is used\n";
}

}  // namespace mbsensed
