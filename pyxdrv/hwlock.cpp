// The hardware lock file.
#include "hwlock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyxdrv {
namespace {

constexpr const char* kLockName = "pyxdrv.lock";

pid_t ReadHolder(int fd) {
  char buffer[32] = {};
  const ssize_t got = pread(fd, buffer, sizeof buffer - 1, 0);
  if (got <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(buffer, &end, 10);
  return pid > 0 && end != buffer ? static_cast<pid_t>(pid) : 0;
}

// Opens the lock file, creating it only when missing: with fs.protected_regular the kernel
// refuses O_CREAT on another user's file in the sticky /run/lock even to root, though opening it
// is allowed. O_NONBLOCK keeps a FIFO planted at the path from stalling the open.
int OpenLockFile(const std::string& path) {
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;  // EEXIST: another program created it just now
  }
  return -1;
}

// Notes this process as the holder for a second program's message. The lock holds even when the
// note cannot be written; that program is then told only that the hardware is in use.
void WriteHolder(int fd) {
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = pwrite(fd, pid.data(), pid.size(), 0);
  }
}

}  // namespace

HardwareLock::Result HardwareLock::Acquire(const std::string& path) {
  if (m_fd >= 0) return {Outcome::Acquired, 0, {}};
  const int fd = OpenLockFile(path);
  if (fd < 0) return {Outcome::Failed, 0, std::strerror(errno)};
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return {Outcome::Failed, 0, "not a regular file"};
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    Result result{Outcome::Held, 0, {}};
    if (error == EWOULDBLOCK) {
      result.holder = ReadHolder(fd);
    } else {
      result = {Outcome::Failed, 0, std::strerror(error)};
    }
    close(fd);
    return result;
  }
  WriteHolder(fd);
  m_fd = fd;
  return {Outcome::Acquired, 0, {}};
}

void HardwareLock::Release() {
  if (m_fd < 0) return;
  // The file stays: removing it would let a third program lock a new file while a second still
  // waits on the old one.
  flock(m_fd, LOCK_UN);
  close(m_fd);
  m_fd = -1;
}

std::string DefaultLockPath() {
  if (access("/run/lock", W_OK | X_OK) == 0) return std::string("/run/lock/") + kLockName;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/" + kLockName;
  return std::string("/run/lock/") + kLockName;  // fails at open, and the message says where
}

}  // namespace pyxdrv
