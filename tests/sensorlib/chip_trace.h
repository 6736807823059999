// Reads a trace of the simulated machine the way the reading tests assert it: the monitoring
// chip's register accesses behind the index/data pair, the BIOS calls, the port writes.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "machine.h"

namespace chiptrace {

constexpr uint16_t kIndexPort = 0x295;
constexpr uint16_t kDataPort = 0x296;

struct ChipAccess {
  bool write;
  uint8_t reg;
  uint8_t value;
  bool operator==(const ChipAccess&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ChipAccess& a) {
  return out << (a.write ? "W " : "R ") << std::hex << "0x" << int(a.reg) << "=0x" << int(a.value)
             << std::dec;
}

constexpr ChipAccess Read(uint8_t reg, uint8_t value) { return {false, reg, value}; }
constexpr ChipAccess Write(uint8_t reg, uint8_t value) { return {true, reg, value}; }

// Every data-port access, tagged with the register index last written to the index port.
inline std::vector<ChipAccess> ChipAccesses(const std::vector<boardsim::TraceEvent>& events) {
  using Kind = boardsim::TraceEvent::Kind;
  std::vector<ChipAccess> accesses;
  uint8_t index = 0;
  for (const boardsim::TraceEvent& e : events) {
    if (e.kind == Kind::Out && e.port == kIndexPort) index = static_cast<uint8_t>(e.value);
    if (e.port != kDataPort) continue;
    if (e.kind == Kind::In) accesses.push_back(Read(index, static_cast<uint8_t>(e.value)));
    if (e.kind == Kind::Out) accesses.push_back(Write(index, static_cast<uint8_t>(e.value)));
  }
  return accesses;
}

// Only the writes among them.
inline std::vector<ChipAccess> ChipWrites(const std::vector<boardsim::TraceEvent>& events) {
  std::vector<ChipAccess> writes;
  for (const ChipAccess& a : ChipAccesses(events)) {
    if (a.write) writes.push_back(a);
  }
  return writes;
}

// The BIOS calls, as AX, BX, CX, DX loaded for the call.
inline std::vector<std::array<uint16_t, 4>> BiosCalls(
    const std::vector<boardsim::TraceEvent>& events) {
  std::vector<std::array<uint16_t, 4>> calls;
  for (const boardsim::TraceEvent& e : events) {
    if (e.kind == boardsim::TraceEvent::Kind::BiosCall) calls.push_back(e.regsBefore);
  }
  return calls;
}

// Byte writes to one port, in order.
inline std::vector<uint32_t> WritesTo(const std::vector<boardsim::TraceEvent>& events,
                                      uint16_t port) {
  std::vector<uint32_t> values;
  for (const boardsim::TraceEvent& e : events) {
    if (e.kind == boardsim::TraceEvent::Kind::Out && e.port == port) values.push_back(e.value);
  }
  return values;
}

// Events that touched the hardware at all (port accesses, sleeps, BIOS calls).
inline size_t HardwareEvents(const std::vector<boardsim::TraceEvent>& events) {
  size_t count = 0;
  for (const boardsim::TraceEvent& e : events) {
    if (e.kind != boardsim::TraceEvent::Kind::DriverCall) ++count;
  }
  return count;
}

}  // namespace chiptrace
