// One request to the hardware service's fan control and its answer, for the programs that ask
// it (mbsensors fans, vardmon's Fans page): the connection, the frame and one deadline for the
// whole exchange, so that a stuck or trickling service costs a caller that long and no more.
#pragma once

#include <optional>
#include <string>

#include "fan_protocol.h"

namespace fans::wire {

struct Exchange {
  bool connected = false;         // a service listened on the socket
  std::optional<Answer> answer;   // its fan answer; none from a service without fan control
  std::string error;              // why there is no answer
};

Exchange AskFanControl(const std::string& socketPath, const Request& request, int deadlineMs);

// The service's socket: $MBSENSED_SOCKET where set (not in a process with raised rights, which
// takes nothing from its environment), else /run/mbsensed/socket.
std::string FanControlSocket();

}  // namespace fans::wire
