// The fan requests on the service's socket: framed and parsed by fans::wire, authorised here with
// the same peer credentials as every call (everyone may look; root and the change group may
// change), answered by the fan service.
#pragma once

#include "fan_service.h"
#include "policy.h"
#include "server.h"

namespace mbsensed {

// Empty when the peer may make the request, else the one-line reason.
std::optional<std::string> FanRefusal(const Policy& policy, const Peer& peer, fans::wire::Kind kind);

// `service` null: the service runs no fan control, and says so.
ExtraRequests FanRequests(fans::FanService* service, const Policy& policy);

}  // namespace mbsensed
