// Messages to the user on standard error, each said once per process: a driver that cannot reach
// the hardware explains why, and then stays quiet while it acts as absent hardware.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace pyxdrv {

class Reporter {
 public:
  // sink receives each finished line, "pyxdrv: " included, without the newline.
  explicit Reporter(std::function<void(const std::string&)> sink);
  // Says `message` unless this reporter has said it before. Line breaks in it become "; ", so a
  // message is always one line.
  void Once(std::string_view message);

 private:
  std::function<void(const std::string&)> m_sink;
  std::mutex m_mutex;
  std::set<std::string> m_said;
};

// The process-wide reporter on standard error. Never destroyed: the library's detach may still
// run after static destructors.
Reporter& StderrReporter();

}  // namespace pyxdrv
