// The trace file of a simulated board.
#include "trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "machine.h"

namespace pyxdrv {
namespace {

const char* PathName(boardsim::Path path) {
  switch (path) {
    case boardsim::Path::Driver: return "driver";
    case boardsim::Path::Processor: return "processor";
    case boardsim::Path::Test: return "test";
  }
  return "?";
}

std::string Words(const std::array<uint16_t, 4>& r) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "AX=0x%04X BX=0x%04X CX=0x%04X DX=0x%04X", r[0], r[1], r[2], r[3]);
  return buf;
}

}  // namespace

std::string TraceLine(const boardsim::TraceEvent& e) {
  using Kind = boardsim::TraceEvent::Kind;
  char buf[128];
  switch (e.kind) {
    case Kind::In:
    case Kind::Out:
      std::snprintf(buf, sizeof buf, "%s%u %s 0x%04X 0x%X", e.kind == Kind::In ? "in" : "out",
                    static_cast<unsigned>(e.width), PathName(e.path), e.port, e.value);
      return buf;
    case Kind::Sleep:
      std::snprintf(buf, sizeof buf, "sleep %u", e.value);
      return buf;
    case Kind::BiosCall:
      std::snprintf(buf, sizeof buf, "bios %s 0x%04X ", PathName(e.path), e.port);
      return buf + Words(e.regsBefore) + " -> " + Words(e.regsAfter);
    case Kind::DriverCall: {
      std::string line = "call " + e.call;
      for (int64_t a : e.args) line += " " + std::to_string(a);
      return line;
    }
  }
  return "?";
}

bool WriteTraceTo(boardsim::Machine& machine, const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    *error = "PYXDRV_SIM_TRACE=" + path + ": " + std::strerror(errno);
    return false;
  }
  // One write per line, so a line is whole even if the process dies right after it.
  auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
    close(*p);
    delete p;
  });
  machine.trace().SetSink([file](const boardsim::TraceEvent& event) {
    const std::string line = TraceLine(event) + "\n";
    ssize_t ignored = write(*file, line.data(), line.size());
    (void)ignored;
  });
  machine.trace().Enable(true);
  return true;
}

}  // namespace pyxdrv
