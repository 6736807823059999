// Standard error held back while the sensor library loads: its driver says why it reaches no
// hardware ("port access refused", "BIOS area not readable"), which on most machines (no board
// chip, or no rights for it) is no news while the kernel's chips give readings. `sensors` says
// nothing there either. The program decides afterwards whether the lines are shown.
#pragma once

#include <string>

namespace mbsensors {

class HeldStderr {
 public:
  // From here on, what the process writes on standard error is kept (in an anonymous file).
  HeldStderr();
  ~HeldStderr();  // gives standard error back, dropping what was held
  HeldStderr(const HeldStderr&) = delete;
  HeldStderr& operator=(const HeldStderr&) = delete;

  // Gives standard error back and returns what was written meanwhile. Later calls return "".
  std::string Release();

 private:
  int m_saved = -1;  // the real standard error
  int m_held = -1;   // the file that stands in for it
};

}  // namespace mbsensors
