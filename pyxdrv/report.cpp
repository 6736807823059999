// The once-only messages on standard error.
#include "report.h"

#include <cstdio>
#include <utility>

namespace pyxdrv {

Reporter::Reporter(std::function<void(const std::string&)> sink) : m_sink(std::move(sink)) {}

void Reporter::Once(std::string_view message) {
  std::string line = "pyxdrv: ";
  for (char c : message) {
    if (c == '\n') {
      line += "; ";
    } else if (c != '\r') {
      line += c;
    }
  }
  {
    std::lock_guard lock(m_mutex);
    if (!m_said.insert(line).second) return;
  }
  if (m_sink) m_sink(line);
}

Reporter& StderrReporter() {
  static Reporter* reporter = new Reporter([](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  });
  return *reporter;
}

}  // namespace pyxdrv
