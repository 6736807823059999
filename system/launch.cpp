// Program launch with posix_spawn over the search path, and a reaper for the child's end.
#include "launch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

extern char** environ;

namespace sys {
namespace {

constexpr const char* kTrustedSearchPath = "/usr/local/bin:/usr/bin:/bin";

// The child starts with default signal handling and nothing blocked, whatever this process has
// set for itself (an ignored SIGPIPE or SIGCHLD would otherwise pass on).
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&m_attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&m_attr, &all);
    posix_spawnattr_setsigmask(&m_attr, &none);
    posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&m_attr); }
  const posix_spawnattr_t* get() const { return &m_attr; }

 private:
  posix_spawnattr_t m_attr;
};

int SpawnPath(const std::string& path, const std::string& program, pid_t* pid) {
  SpawnAttributes attributes;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  return posix_spawn(pid, path.c_str(), nullptr, attributes.get(), argv, environ);
}

}  // namespace

std::string ProgramSearchPath() {
  const char* path = ::secure_getenv("PATH");
  return path != nullptr ? path : kTrustedSearchPath;
}

std::optional<pid_t> SpawnDetached(const std::string& program, const std::string& searchPath) {
  if (program.empty()) return std::nullopt;
  pid_t pid = -1;
  bool started = false;
  if (program.find('/') != std::string::npos) {
    started = SpawnPath(program, program, &pid) == 0;
  } else {
    std::size_t start = 0;
    for (;;) {
      auto colon = searchPath.find(':', start);
      std::string dir =
          searchPath.substr(start, colon == std::string::npos ? colon : colon - start);
      std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
      int rc = SpawnPath(candidate, program, &pid);
      if (rc == 0) {
        started = true;
        break;
      }
      // As the shell does: a missing or unusable entry moves on to the next directory; any
      // other failure (no memory, too many processes) ends the search.
      if (rc != ENOENT && rc != ENOTDIR && rc != EACCES && rc != ENOEXEC && rc != ELOOP &&
          rc != ENAMETOOLONG) {
        break;
      }
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  if (!started) return std::nullopt;
  // The reaper only waits for this one child; it touches nothing else of the process. Without a
  // thread to spare the child is still started; it is collected when this process ends.
  try {
    std::thread([pid] {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
  return pid;
}

bool PathLauncher::Launch(const std::string& program) {
  return SpawnDetached(program, ProgramSearchPath()).has_value();
}

}  // namespace sys
