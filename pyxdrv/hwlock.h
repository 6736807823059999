// One program at a time drives the hardware: an exclusive flock on a lock file that records the
// holder's process id. The kernel drops the lock when the holder ends, however it ends.
#pragma once

#include <string>
#include <sys/types.h>

namespace pyxdrv {

class HardwareLock {
 public:
  enum class Outcome { Acquired, Held, Failed };
  struct Result {
    Outcome outcome = Outcome::Failed;
    pid_t holder = 0;   // Held: the holder's process id, 0 when it has not written it yet
    std::string error;  // Failed: why, e.g. "Permission denied"
  };

  HardwareLock() = default;
  ~HardwareLock() { Release(); }
  HardwareLock(const HardwareLock&) = delete;
  HardwareLock& operator=(const HardwareLock&) = delete;

  // Takes the lock on `path` without waiting, creating the file (0644) when missing. A symbolic
  // link or anything but a regular file is refused. Taking it again while held is a success.
  Result Acquire(const std::string& path);
  void Release();
  bool held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// Where the lock lives: /run/lock when this process can write there, else $XDG_RUNTIME_DIR.
std::string DefaultLockPath();

}  // namespace pyxdrv
