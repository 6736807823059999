// Readable forms of the simulated machine's access trace, so that tests compare whole access
// sequences as lists of lines ("out8 0x295=0x4e", "in8 0x296", "sleep 40", "in8 0x50e0 x4096").
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "machine.h"

namespace porttrace {

inline std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

inline int Bits(boardsim::Width width) { return static_cast<int>(width); }

// One line per port access, sleep and BIOS call; the driver's own call records are left out.
// Reads show the port only (their values are checked where they matter), writes the value.
inline std::vector<std::string> Lines(const std::vector<boardsim::TraceEvent>& events) {
  using Kind = boardsim::TraceEvent::Kind;
  std::vector<std::string> lines;
  for (const boardsim::TraceEvent& e : events) {
    switch (e.kind) {
      case Kind::In:
        lines.push_back("in" + std::to_string(Bits(e.width)) + " " + Hex(e.port));
        break;
      case Kind::Out:
        lines.push_back("out" + std::to_string(Bits(e.width)) + " " + Hex(e.port) + "=" +
                        Hex(e.value));
        break;
      case Kind::Sleep:
        lines.push_back("sleep " + std::to_string(e.value));
        break;
      case Kind::BiosCall:
        lines.push_back("smi " + Hex(e.port) + " ax=" + Hex(e.regsBefore[0]));
        break;
      case Kind::DriverCall:
        break;
    }
  }
  return lines;
}

// Runs of one line become "line xN", so the SMBus host's 4096 status reads read as one line.
inline std::vector<std::string> Compressed(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size();) {
    size_t run = 1;
    while (i + run < lines.size() && lines[i + run] == lines[i]) ++run;
    out.push_back(run == 1 ? lines[i] : lines[i] + " x" + std::to_string(run));
    i += run;
  }
  return out;
}

inline std::vector<std::string> CompressedLines(const std::vector<boardsim::TraceEvent>& events) {
  return Compressed(Lines(events));
}

// The driver functions called, with their integer arguments: "MapMem_Phys_To_Linear(0xfece0,0,0xf)".
inline std::vector<std::string> DriverCalls(const std::vector<boardsim::TraceEvent>& events) {
  std::vector<std::string> calls;
  for (const boardsim::TraceEvent& e : events) {
    if (e.kind != boardsim::TraceEvent::Kind::DriverCall) continue;
    std::string line = e.call + "(";
    for (size_t i = 0; i < e.args.size(); ++i) {
      if (i) line += ",";
      line += Hex(static_cast<uint32_t>(e.args[i]));
    }
    calls.push_back(line + ")");
  }
  return calls;
}

// The port accesses of the trace whose path differs from `path`.
inline int AccessesNotOn(const std::vector<boardsim::TraceEvent>& events, boardsim::Path path) {
  int count = 0;
  for (const boardsim::TraceEvent& e : events) {
    const bool access = e.kind == boardsim::TraceEvent::Kind::In ||
                        e.kind == boardsim::TraceEvent::Kind::Out ||
                        e.kind == boardsim::TraceEvent::Kind::BiosCall;
    if (access && e.path != path) ++count;
  }
  return count;
}

}  // namespace porttrace
