// The window's side of the hardware service's fan requests (docs/service-protocol.md): one
// connection a request, its answer waited for a few seconds at most. It blocks, so it is called
// on the sensor worker only, never on the GUI thread.
#pragma once

#include <optional>
#include <string>

#include "fan_protocol.h"

namespace monitor {

enum class FanReplyKind {
  Done,
  Refused,     // the caller may not change the fans (the text says who may)
  Failed,      // understood and not done: the text says why; nothing changed
  NotRunning,  // the service runs without fan control
  NoService,   // no service answers on the socket
};

struct FanReply {
  FanReplyKind kind = FanReplyKind::NoService;
  std::string text;
};

// The service's socket: MBSENSED_SOCKET (not in a process with raised rights), else the default.
std::string FanServiceSocket();

FanReply AskFanService(const std::string& socket, const fans::wire::Request& request);

struct FanListReply {
  FanReply reply;
  std::optional<fans::wire::ListDocument> list;  // when the list came and could be read
};
FanListReply ListFans(const std::string& socket);

}  // namespace monitor
