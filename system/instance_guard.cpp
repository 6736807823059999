// The single-instance guard on flock, and the per-user directory its lock files live in.
#include "instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace sys {
namespace {

constexpr std::string_view kFallbackBase = "/tmp";
constexpr mode_t kLockFileMode = 0600;
constexpr mode_t kPrivateDirMode = 0700;

std::string Errno(const std::string& what, int err) { return what + ": " + std::strerror(err); }

}  // namespace

InstanceGuard::~InstanceGuard() {
  if (m_fd >= 0) ::close(m_fd);
}

GuardOutcome InstanceGuard::Acquire(const std::string& lockDirectory, std::string_view name) {
  if (m_fd >= 0) return {GuardResult::Failed, "this guard object is already in use"};
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return {GuardResult::Failed, "bad guard name \"" + std::string(name) + "\""};
  }
  const std::string path = lockDirectory + "/" + std::string(name) + ".lock";
  // O_NOFOLLOW: a link planted at the path must not make us create or lock a file elsewhere.
  // O_NONBLOCK: a FIFO planted there must not hang the start-up.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  kLockFileMode);
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP) return {GuardResult::Failed, path + " is a symbolic link"};
    return {GuardResult::Failed, Errno("cannot open " + path, err)};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {GuardResult::Failed, path + " is not a regular file"};
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return {GuardResult::AlreadyHeld, {}};
    return {GuardResult::Failed, Errno("cannot lock " + path, err)};
  }
  m_fd = fd;
  return {GuardResult::Acquired, {}};
}

std::optional<std::string> ResolveLockDirectory(const char* runtimeDir,
                                                const std::string& fallbackBase,
                                                std::string* error) {
  if (runtimeDir != nullptr && runtimeDir[0] == '/') return std::string(runtimeDir);
  // No runtime directory: a private one of our own in a shared place. Someone else may have
  // made the name first, so it is checked after creation, through a descriptor that does not
  // follow links.
  const std::string dir = fallbackBase + "/vardmon-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) {
    *error = Errno("cannot create " + dir, errno);
    return std::nullopt;
  }
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ELOOP || errno == ENOTDIR ? dir + " is not a directory"
                                                : Errno("cannot open " + dir, errno);
    return std::nullopt;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
  ::close(fd);
  if (!ok) {
    *error = dir + " is not a private directory of this user";
    return std::nullopt;
  }
  return dir;
}

std::optional<std::string> LockDirectory(std::string* error) {
  return ResolveLockDirectory(::secure_getenv("XDG_RUNTIME_DIR"), std::string(kFallbackBase),
                              error);
}

GuardOutcome RuntimeDirGuardService::Hold(std::string_view name) {
  std::string error;
  auto dir = LockDirectory(&error);
  if (!dir) return {GuardResult::Failed, error};
  // Held guards are never released: the process's end releases them.
  static auto* held = new std::vector<std::unique_ptr<InstanceGuard>>();
  auto guard = std::make_unique<InstanceGuard>();
  GuardOutcome outcome = guard->Acquire(*dir, name);
  if (outcome.result == GuardResult::Acquired) held->push_back(std::move(guard));
  return outcome;
}

}  // namespace sys
