#include "options.h"

#include <sys/un.h>
#include <unistd.h>

namespace mbsensed {

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  Options options;
  bool fansConfigGiven = false, fansCalibrationGiven = false, fansStateGiven = false;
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
    else if (arg == "--fans-config") target = &options.fansConfig, fansConfigGiven = true;
    else if (arg == "--fans-calibration") target = &options.fansCalibration, fansCalibrationGiven = true;
    else if (arg == "--fans-state") target = &options.fansState, fansStateGiven = true;
    else if (arg == "--no-fans") options.noFans = true;
    else if (arg == "--restore-fans") options.restoreFans = true;
    else if (arg == "--kernel") options.kernel = true;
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
  if (options.board.empty() && (!options.trace.empty() || options.virtualClock || options.kernel)) {
    return fail("--trace, --virtual-clock and --kernel go with --board");
  }
  // The fan controller's files relative to where the service was started, as --board is.
  for (std::string* path : {&options.fansConfig, &options.fansCalibration, &options.fansState}) {
    if (path->front() == '/') continue;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return fail("cannot tell the working directory for " + *path);
    *path = std::string(cwd) + "/" + *path;
  }
  // A simulated board is not this machine: it never reads the machine's fan configuration nor
  // touches its saved state and measurements, unless told to.
  if (!options.board.empty()) {
    if (!fansConfigGiven) options.fansConfig.clear();
    if (!fansStateGiven) options.fansState = options.socketPath + ".fans/fans.state";
    if (!fansCalibrationGiven) options.fansCalibration = options.socketPath + ".fans/calibration.toml";
  }
  if (options.restoreFans && options.noFans) return fail("--restore-fans and --no-fans exclude each other");
  return {options, {}};
}

std::string Usage() {
  return "usage: mbsensed [--socket PATH] [--group NAME] [--user NAME]\n"
         "                [--board FILE [--trace FILE] [--virtual-clock] [--kernel]]\n"
         "                [--fans-config FILE] [--fans-calibration FILE] [--fans-state FILE]\n"
         "                [--no-fans | --restore-fans]\n"
         "Owns the sensor chip and serves the sensor library's exports to local programs.\n"
         "  --socket PATH     listen here (default /run/mbsensed/socket)\n"
         "  --group NAME      members of this group may change limits and beeps (default mbsense)\n"
         "  --user NAME       started as root, serve as this user once attached (default mbsensed;\n"
         "                    nobody when that user does not exist)\n"
         "  --board FILE      serve the simulated board of FILE instead of the hardware\n"
         "  --trace FILE      with --board: write the board's access trace to FILE\n"
         "  --virtual-clock   with --board: simulated time passes only as the board is used\n"
         "  --kernel          with --board: the kernel's hwmon chips as well\n"
         "Fan control (docs/fans.md):\n"
         "  --fans-config FILE       the configuration (default /etc/mbsense/fans.toml; with\n"
         "                           --board none, and the state and calibration beside the socket)\n"
         "  --fans-calibration FILE  measured values (default /var/lib/mbsensed/fans/calibration.toml)\n"
         "  --fans-state FILE        the outputs' saved state (default /run/mbsensed/fans/fans.state)\n"
         "  --no-fans                no fan control\n"
         "  --restore-fans           write every output of the state file back, then end\n";
}

}  // namespace mbsensed
