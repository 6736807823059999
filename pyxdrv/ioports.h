// The kernel's table of claimed I/O port ranges (/proc/ioports), and the check that no kernel
// driver already drives the hardware this driver would touch: two users of one index/data pair or
// one SMBus host corrupt each other's transfers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pyxdrv {

// One line of /proc/ioports: "  0290-0297 : it87", two spaces of indent per nesting level.
struct IoportsEntry {
  uint32_t start = 0;
  uint32_t end = 0;  // inclusive
  int depth = 0;
  std::string name;
  bool operator==(const IoportsEntry&) const = default;
};

// Every well-formed line, in file order; lines that are not "start-end : name" are skipped.
std::vector<IoportsEntry> ParseIoports(std::string_view text);

// A claim that forbids port access, and how the user can lift it.
struct PortConflict {
  IoportsEntry entry;
  std::string module;  // the kernel module to unload, empty when unknown
};

// The monitoring chip's pair and its neighbours, as the chip decodes them.
inline constexpr uint32_t kChipPortsFirst = 0x290;
inline constexpr uint32_t kChipPortsLast = 0x297;

// The first entry that is a kernel driver's claim on the hardware this driver uses: any claim
// overlapping 0x290-0x297 other than a bus window or a firmware reservation, or wherever it
// sits, a driver of the monitoring chips, the VIA southbridge monitor or the SMBus hosts (their
// windows move with PCI configuration that cannot be read before port access, and without
// CAP_SYS_ADMIN the kernel shows every range as 0000-0000, so those are known by name).
std::optional<PortConflict> FindPortConflict(const std::vector<IoportsEntry>& entries);

// The one-line explanation, e.g. "port access refused: ports 0x290-0x297 are claimed by it87
// (unload it: modprobe -r it87)".
std::string RefusalMessage(const PortConflict& conflict);

}  // namespace pyxdrv
