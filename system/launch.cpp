// Program launch with posix_spawn by absolute path, and a reaper for the child's end.
#include "launch.h"

#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

extern char** environ;

namespace sys {
namespace {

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

std::string ProgramDirectory() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  return std::filesystem::path(path).parent_path().string();
}

}  // namespace

std::optional<pid_t> SpawnDetached(const std::string& program) {
  if (program.empty() || program.front() != '/') return std::nullopt;
  SpawnAttributes attributes;
  const std::string name = std::filesystem::path(program).filename().string();
  char* argv[] = {const_cast<char*>(name.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, attributes.get(), argv, environ) != 0) {
    return std::nullopt;
  }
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

std::string InstalledProgramPath(const std::string& installed, const std::string& besideProgram,
                                 bool raisedRights, const std::string& programDir) {
  if (raisedRights || programDir.empty() || besideProgram.empty()) return installed;
  return (std::filesystem::path(programDir) / besideProgram).lexically_normal().string();
}

std::string InstalledProgramPath(const std::string& installed, const std::string& besideProgram) {
  const bool raised = ::getauxval(AT_SECURE) != 0;
  return InstalledProgramPath(installed, besideProgram, raised, raised ? "" : ProgramDirectory());
}

bool AbsolutePathLauncher::Launch(const std::string& program) {
  return SpawnDetached(program).has_value();
}

}  // namespace sys
