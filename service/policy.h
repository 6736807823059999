// Who may make which call: readings (port reads inside the monitoring hardware's own ports among
// them) for every local user; changes of the sensor chip (limits, beep switches, the intrusion
// latch) for root and the members of one group; raw access (port writes, port reads elsewhere,
// BIOS calls of the caller's choosing) for root alone, since through it any device of the
// machine can be reprogrammed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export_table.h"

namespace mbsensed {

// A client as the kernel vouched for it when it connected (SO_PEERCRED, SO_PEERGROUPS).
struct Peer {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

// The I/O ports of the monitoring hardware that the library attached to: a port read inside
// them is a reading. Empty when it reaches none (no hardware, BIOS readings).
struct PortWindow {
  uint32_t first = 0;
  uint32_t count = 0;
  bool Holds(uint32_t port, uint32_t bytes) const {
    return count > 0 && port >= first && bytes <= count && port - first <= count - bytes;
  }
};

struct Policy {
  std::optional<gid_t> changeGroup;  // none: only root may change anything
  std::string changeGroupName;       // for the refusal text
  PortWindow chipPorts;
  bool biosReadings = false;  // the library serves the BIOS's readings (chip kind 0x400)
};

// The window of the road the library chose at attach, from MBS_Get_AccessRoad.
PortWindow ChipPortWindow(int32_t road, int32_t base);

bool MayChange(const Policy& policy, const Peer& peer);
// Raw port access and BIOS calls: root's alone.
bool MayUseRawAccess(const Peer& peer);

// Empty when `peer` may make the call, else the one-line reason.
std::optional<std::string> Refusal(const Policy& policy, const Peer& peer, const mbsense::CallFrame& call);

// What a refused call returns: a floating bus for a port read, 0 for the rest.
int32_t RefusedValue(mbsense::ExportId id);

}  // namespace mbsensed
