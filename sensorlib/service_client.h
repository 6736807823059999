// The library's side of the hardware service: whether this process's calls go to mbsensed, and
// the route that carries them there over its Unix socket.
#pragma once

#include <string>

namespace mbsense {

inline constexpr const char* kServiceSocket = "/run/mbsensed/socket";

// The service's socket when this process is to use it: the socket exists and no simulated board
// is named (PYXDRV_SIM unset or empty). MBSENSED_SOCKET names another socket; a process with
// raised privileges (AT_SECURE) takes neither variable from its environment. Empty: the library
// serves its exports itself.
std::string ServiceSocketToUse();

// From now on every export goes to the service at `socketPath`; until it answers, and whenever
// it cannot be reached, the exports answer as on a machine without monitoring hardware.
void UseService(const std::string& socketPath);
// Back to serving in process (on whatever attach left in the state record).
void StopUsingService();

}  // namespace mbsense
