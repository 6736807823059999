// One program at a time drives the hardware: an exclusive flock on a lock file that records the
// holder's process id. The kernel drops the lock when the holder ends, however it ends.
//
// The file lives in a directory that only its owner (root) can write, and is used only when it
// is a regular file of that owner with a single link: in a directory every user can write, such
// as /run/lock, anyone could plant the file, hold the lock to keep every program off the
// hardware, or aim a link at another file.
#pragma once

#include <string>
#include <sys/types.h>

namespace pyxdrv {

// Where the lock lives and whose it must be. Tests name a directory and user of their own.
struct LockPlace {
  std::string directory = "/run/pyxdrv";
  uid_t owner = 0;
  std::string path() const { return directory + "/pyxdrv.lock"; }
};

class HardwareLock {
 public:
  enum class Outcome { Acquired, Held, Failed };
  struct Result {
    Outcome outcome = Outcome::Failed;
    pid_t holder = 0;   // Held: the holder's process id, 0 when it has not written it
    std::string error;  // Failed: why, e.g. "Permission denied"
  };

  HardwareLock() = default;
  ~HardwareLock() { Release(); }
  HardwareLock(const HardwareLock&) = delete;
  HardwareLock& operator=(const HardwareLock&) = delete;

  // Takes the lock without waiting. Only the owner (root) takes it: the file is the owner's alone
  // (mode 0600, made so when found wider) and no other user opens it, so no other user can hold
  // it. The directory (0755) and the file are created when missing. Taking it again while held
  // is a success.
  Result Acquire(const LockPlace& place);
  void Release();
  bool held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace pyxdrv
