// The single-instance guard on flock, and the per-user directory its lock files live in.
#include "instance_guard.h"

#include <fcntl.h>
#include <pwd.h>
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

namespace {

// Opens `dir` without following a link and tells whether it is a directory of this user that no
// one else can enter or write; *why says what is wrong when not.
bool IsPrivateDirectory(const std::string& dir, std::string* why) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ELOOP || errno == ENOTDIR ? dir + " is not a directory"
                                              : Errno("cannot open " + dir, errno);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
  ::close(fd);
  if (!ok) *why = dir + " is not a private directory of this user";
  return ok;
}

// Creates `dir` (and missing parents) with mode 0700 and accepts it only when it is private.
bool MakePrivateDirectory(const std::string& dir, std::string* why) {
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
       slash = dir.find('/', slash + 1)) {
    ::mkdir(dir.substr(0, slash).c_str(), kPrivateDirMode);  // an existing parent is fine
  }
  if (::mkdir(dir.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) {
    *why = Errno("cannot create " + dir, errno);
    return false;
  }
  return IsPrivateDirectory(dir, why);
}

}  // namespace

std::optional<std::string> ResolveLockDirectory(const char* runtimeDir,
                                                const std::string& sharedBase,
                                                const std::string& privateDir,
                                                std::string* error) {
  if (runtimeDir != nullptr && runtimeDir[0] == '/') return std::string(runtimeDir);
  // No runtime directory: a directory of our own in a shared place. Anyone can create that name
  // first, so it is checked after creation, through a descriptor that does not follow links;
  // when someone else's is there, the lock files go to a directory in this user's home instead,
  // which no one else can create. Every copy of the program makes the same choice, as the
  // shared name, once this user made it, stays this user's.
  const std::string shared = sharedBase + "/vardmon-" + std::to_string(::getuid());
  std::string sharedWhy, privateWhy;
  if (MakePrivateDirectory(shared, &sharedWhy)) return shared;
  if (!privateDir.empty() && privateDir[0] == '/' && MakePrivateDirectory(privateDir, &privateWhy)) {
    return privateDir;
  }
  if (privateWhy.empty()) privateWhy = "no home directory for a private one";
  *error = sharedWhy + "; " + privateWhy;
  return std::nullopt;
}

std::string PrivateLockDirectory() {
  // The user's cache directory: XDG_CACHE_HOME, else ~/.cache, the home from the environment or,
  // where the environment is not trusted or has none, from the user database.
  if (const char* cache = ::secure_getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
    return std::string(cache) + "/vardmon";
  }
  std::string home;
  if (const char* env = ::secure_getenv("HOME"); env && env[0] == '/') {
    home = env;
  } else {
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
      home = found->pw_dir;
    }
  }
  if (home.empty()) return {};
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? "" : home) + "/.cache/vardmon";
}

std::optional<std::string> LockDirectory(std::string* error) {
  return ResolveLockDirectory(::secure_getenv("XDG_RUNTIME_DIR"), std::string(kFallbackBase),
                              PrivateLockDirectory(), error);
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
