// The command line of mbsensed. It is the only configuration the service takes: the environment
// is cleared before anything reads it, so a simulated board is named here or not at all.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mbsensed {

inline constexpr const char* kDefaultSocket = "/run/mbsensed/socket";
inline constexpr const char* kDefaultGroup = "mbsense";
inline constexpr const char* kDefaultUser = "mbsensed";

struct Options {
  std::string socketPath = kDefaultSocket;
  std::string changeGroup = kDefaultGroup;  // a group name or a number
  std::string user = kDefaultUser;          // the user it serves as once attached: name or number
  bool userGiven = false;                   // --user named it (no fallback then)
  std::string board;                        // a board file: serve a simulated machine
  std::string trace;                        // with a board: write its access trace here
  bool virtualClock = false;                // with a board: the simulated clock runs virtual
  // The fan controller (docs/fans.md).
  std::string fansConfig = "/etc/mbsense/fans.toml";
  std::string fansCalibration = "/var/lib/mbsensed/fans/calibration.toml";
  std::string fansState = "/run/mbsensed/fans/fans.state";
  bool noFans = false;       // no fan control at all
  bool restoreFans = false;  // only write back what the state file holds, then end
  bool kernel = false;       // with a board: the kernel's hwmon chips as well
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  std::optional<Options> options;
  std::string error;  // when options is empty
};

ParsedOptions ParseOptions(const std::vector<std::string>& args);

std::string Usage();

}  // namespace mbsensed
