// The exit codes of mbsensors, as docs/cli.md lists them: scripts and systemd units test them.
#pragma once

namespace mbsensors {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoHardware = 1;  // no source has readings
inline constexpr int kExitUsage = 2;       // a command line that cannot be used; nothing was touched
inline constexpr int kExitFailure = 3;     // an output or log file not written, a set not applied
inline constexpr int kExitNotTaken = 4;    // a --set the hardware did not take

}  // namespace mbsensors
