// The single-instance guard: a named object that exists while one copy of the program runs,
// kept as an exclusive flock on a lock file in the user's runtime directory. The kernel drops
// the lock when the holding process ends in any way, also by a crash or SIGKILL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sys {

enum class GuardResult {
  Acquired,     // this copy now holds the guard
  AlreadyHeld,  // another copy holds it
  Failed,       // the guard could not be created (reason says why)
};

struct GuardOutcome {
  GuardResult result = GuardResult::Failed;
  std::string reason;  // when Failed
};

// One hold on a named guard; the hold ends when the object is destroyed.
class InstanceGuard {
 public:
  InstanceGuard() = default;
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Takes the guard `name` (a plain file name, no '/') in lockDirectory, through the lock file
  // "<name>.lock". A symbolic link at that path is not followed: Failed.
  GuardOutcome Acquire(const std::string& lockDirectory, std::string_view name);
  bool held() const { return m_fd >= 0; }
  // The lock file's descriptor while held, -1 otherwise. It is close-on-exec, so programs this
  // process starts never hold the guard.
  int fd() const { return m_fd; }

 private:
  int m_fd = -1;
};

// Where lock files live: $XDG_RUNTIME_DIR when it is set to an absolute path (and the process is
// not set-user-id), else the directory <sharedBase>/vardmon-<uid>, created with mode 0700 and
// accepted only when it is a real directory owned by this user that no one else can enter. When
// that name is taken (another user made it, it is a link or a file, or it is open to others),
// privateDir is used, created and checked the same way: another user cannot make the guard fail.
// nullopt with *error set when neither is usable.
std::optional<std::string> LockDirectory(std::string* error);
std::optional<std::string> ResolveLockDirectory(const char* runtimeDir,
                                                const std::string& sharedBase,
                                                const std::string& privateDir,
                                                std::string* error);
// The private directory in this user's home: $XDG_CACHE_HOME/vardmon or ~/.cache/vardmon; ""
// when the user has no home.
std::string PrivateLockDirectory();

// The guard as the program takes it: held until the process ends.
class InstanceGuardService {
 public:
  virtual ~InstanceGuardService() = default;
  virtual GuardOutcome Hold(std::string_view name) = 0;
};

// Holds guards in LockDirectory(); a second Hold of the same name, also in this process, finds it
// already held, as creating an existing named object does.
class RuntimeDirGuardService : public InstanceGuardService {
 public:
  GuardOutcome Hold(std::string_view name) override;
};

}  // namespace sys
