// Starting another program by its absolute path, without waiting for it. No search path is
// consulted: a program found through PATH would be whatever the caller's environment names.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace sys {

class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // Starts the program at the absolute path `program` with argv [its file name] and this
  // process's environment; true when it started. A relative path or a bare name is refused.
  // The program runs on its own: nothing waits for it, and its end is collected in the
  // background so it never lingers as a zombie.
  virtual bool Launch(const std::string& program) = 0;
};

// Starts the program at the absolute path `program` as Launch does. The child's pid, or nullopt
// (also for a path that is not absolute).
std::optional<pid_t> SpawnDetached(const std::string& program);

// Where a program the package installs beside this one is: `besideProgram` (a path relative to
// the running program's own directory, as the install lays the two out) from that directory; in
// a process with raised rights, whose own directory proves nothing (a hard link puts it
// anywhere), or when that directory cannot be told, `installed` as it stands.
std::string InstalledProgramPath(const std::string& installed, const std::string& besideProgram);
// The same from given facts, for tests: `programDir` empty when it cannot be told.
std::string InstalledProgramPath(const std::string& installed, const std::string& besideProgram,
                                 bool raisedRights, const std::string& programDir);

class AbsolutePathLauncher : public ProgramLauncher {
 public:
  bool Launch(const std::string& program) override;
};

// Records launches and answers with `result`, for tests.
class RecordingLauncher : public ProgramLauncher {
 public:
  std::vector<std::string> launched;
  bool result = true;
  bool Launch(const std::string& program) override {
    launched.push_back(program);
    return result;
  }
};

}  // namespace sys
