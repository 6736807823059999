// The authorisation of each call, from the table's effect of the export and, where the effect
// depends on them, its arguments.
#include "policy.h"

#include <algorithm>
#include <cstdio>

namespace mbsensed {
namespace {

using mbsense::CallFrame;
using mbsense::Effect;
using mbsense::ExportId;

constexpr uint32_t kIsaIndexPortCount = 2;  // index and data port
constexpr uint32_t kSmbusHostPortCount = 16;
// The southbridge monitor decodes 128 ports from its base (the base register's mask is 0xFF80).
constexpr uint32_t kSouthWindowPortCount = 128;
// On the BIOS road input 12 is the intrusion report, and reading it clears the latch.
constexpr int32_t kBiosIntrusionInput = 12;

// Bytes a port read covers.
uint32_t PortReadWidth(ExportId id) {
  switch (id) {
    case ExportId::W_pyx_inpw: return 2;
    case ExportId::W_pyx_inpd: return 4;
    default: return 1;
  }
}

// What the call does, its arguments considered.
Effect EffectOf(const Policy& policy, const CallFrame& call) {
  const mbsense::ExportInfo* info = mbsense::FindExport(call.id);
  if (info == nullptr) return Effect::Change;
  if (call.id == ExportId::W_Get_VINValue && policy.biosReadings &&
      call.slots[0].word == kBiosIntrusionInput) {
    return Effect::Change;
  }
  return info->effect;
}

std::string Who(const Peer& peer) {
  return "uid " + std::to_string(peer.uid) + ", pid " + std::to_string(peer.pid);
}

constexpr const char* kOnlyRoot = "only root may do that";

std::string WhoMay(const Policy& policy) {
  if (!policy.changeGroup) return "only root may do that";
  return "only root and the members of group " + policy.changeGroupName + " may do that";
}

}  // namespace

PortWindow ChipPortWindow(int32_t road, int32_t base) {
  const auto first = static_cast<uint32_t>(base) & 0xFFFF;
  switch (road) {
    case MBS_ROAD_ISA: return {first, kIsaIndexPortCount};
    case MBS_ROAD_SMBUS: return {first, kSmbusHostPortCount};
    case MBS_ROAD_SOUTH: return {first, kSouthWindowPortCount};
    default: return {};
  }
}

bool MayUseRawAccess(const Peer& peer) { return peer.uid == 0; }

bool MayChange(const Policy& policy, const Peer& peer) {
  if (peer.uid == 0) return true;
  if (!policy.changeGroup) return false;
  const gid_t group = *policy.changeGroup;
  return peer.gid == group ||
         std::find(peer.groups.begin(), peer.groups.end(), group) != peer.groups.end();
}

std::optional<std::string> Refusal(const Policy& policy, const Peer& peer, const CallFrame& call) {
  const mbsense::ExportInfo* info = mbsense::FindExport(call.id);
  const std::string name = info ? info->name : "an unknown export";
  switch (EffectOf(policy, call)) {
    case Effect::Reading: return std::nullopt;
    case Effect::PortRead: {
      // The driver and the processor both see the low 16 bits of the port.
      const uint32_t port = static_cast<uint32_t>(call.slots[0].word) & 0xFFFF;
      if (policy.chipPorts.Holds(port, PortReadWidth(call.id)) || MayUseRawAccess(peer)) {
        return std::nullopt;
      }
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%X", port);
      return "mbsensed refused " + name + "(" + hex + "): reading a port outside the sensor chip's; " +
             kOnlyRoot + " (" + Who(peer) + ")";
    }
    case Effect::PortWrite: {
      if (MayUseRawAccess(peer)) return std::nullopt;
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%X", static_cast<uint32_t>(call.slots[0].word) & 0xFFFF);
      return "mbsensed refused " + name + "(" + hex + "): writing an I/O port; " + kOnlyRoot +
             " (" + Who(peer) + ")";
    }
    case Effect::BiosCall:
      // Only a signature board makes a BIOS call of it; elsewhere the answer is fixed.
      if (!policy.biosReadings || MayUseRawAccess(peer)) return std::nullopt;
      return "mbsensed refused " + name + ": calling the BIOS; " + kOnlyRoot + " (" + Who(peer) +
             ")";
    case Effect::Change:
      if (MayChange(policy, peer)) return std::nullopt;
      return "mbsensed refused " + name + ": it changes the hardware; " + WhoMay(policy) + " (" +
             Who(peer) + ")";
  }
  return std::nullopt;
}

int32_t RefusedValue(ExportId id) {
  switch (id) {
    case ExportId::W_pyx_inp: return 0xFF;
    case ExportId::W_pyx_inpw: return 0xFFFF;
    case ExportId::W_pyx_inpd: return -1;
    default: return 0;
  }
}

}  // namespace mbsensed
