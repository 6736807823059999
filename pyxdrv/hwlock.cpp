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
#include <utility>

namespace pyxdrv {
namespace {

constexpr const char* kLockName = "pyxdrv.lock";
constexpr mode_t kLockMode = 0600;

// A descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

std::string OwnerName(uid_t owner) {
  return owner == 0 ? std::string("root") : "user " + std::to_string(owner);
}

pid_t ReadHolder(int fd) {
  char buffer[32] = {};
  const ssize_t got = pread(fd, buffer, sizeof buffer - 1, 0);
  if (got <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(buffer, &end, 10);
  return pid > 0 && end != buffer ? static_cast<pid_t>(pid) : 0;
}

// The lock directory, opened without following a link and checked: the owner's, and writable by
// nobody else. Created when missing and this process is the owner.
int OpenLockDirectory(const LockPlace& place, std::string* error) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(place.directory.c_str(), flags);
  if (fd < 0 && errno == ENOENT && geteuid() == place.owner) {
    if (mkdir(place.directory.c_str(), 0755) == 0 || errno == EEXIST) {
      fd = open(place.directory.c_str(), flags);
    }
  }
  if (fd < 0) {
    *error = "the lock directory " + place.directory + ": " + std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_uid != place.owner ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    *error = "the lock directory " + place.directory + " is not " + OwnerName(place.owner) +
             "'s alone (owned by " + OwnerName(info.st_uid) + ", mode " +
             std::to_string((info.st_mode >> 6) & 7) + std::to_string((info.st_mode >> 3) & 7) +
             std::to_string(info.st_mode & 7) + ")";
    return -1;
  }
  return fd;
}

// Opens the lock file for writing, creating it (0600) only when missing. O_NONBLOCK keeps a FIFO
// planted at the path from stalling the open. Only its owner opens it: flock needs nothing but
// an open descriptor, so a file that others could open would let any of them hold the lock.
int OpenLockFile(int directory) {
  const int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = openat(directory, kLockName, O_RDWR | flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = openat(directory, kLockName, O_RDWR | O_CREAT | O_EXCL | flags, kLockMode);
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

HardwareLock::Result HardwareLock::Acquire(const LockPlace& place) {
  if (m_fd >= 0) return {Outcome::Acquired, 0, {}};
  std::string error;
  const Fd directory(OpenLockDirectory(place, &error));
  if (directory.get() < 0) return {Outcome::Failed, 0, error};
  if (geteuid() != place.owner) {
    return {Outcome::Failed, 0, "only " + OwnerName(place.owner) + " takes the hardware lock"};
  }
  Fd file(OpenLockFile(directory.get()));
  if (file.get() < 0) return {Outcome::Failed, 0, std::strerror(errno)};
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return {Outcome::Failed, 0, "not a regular file"};
  }
  if (info.st_uid != place.owner) {
    return {Outcome::Failed, 0, "owned by " + OwnerName(info.st_uid) + ", not " +
                                    OwnerName(place.owner)};
  }
  if (info.st_nlink != 1) {
    return {Outcome::Failed, 0, "has " + std::to_string(info.st_nlink) + " links, not one"};
  }
  // A file left by an older version, readable by all: no one else may open it from now on. A
  // descriptor someone opened before stays theirs; the lock then shows as held, never as ours.
  if ((info.st_mode & 07777) != kLockMode && fchmod(file.get(), kLockMode) != 0) {
    return {Outcome::Failed, 0, std::string("cannot make it private: ") + std::strerror(errno)};
  }
  if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    const int lockError = errno;
    if (lockError != EWOULDBLOCK) return {Outcome::Failed, 0, std::strerror(lockError)};
    return {Outcome::Held, ReadHolder(file.get()), {}};
  }
  WriteHolder(file.get());
  m_fd = file.release();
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

}  // namespace pyxdrv
