// Starting another program by name through the program search path, without waiting for it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace sys {

class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // Starts `program` with argv [program] and this process's environment; true when it started.
  // The program runs on its own: nothing waits for it, and its end is collected in the
  // background so it never lingers as a zombie.
  virtual bool Launch(const std::string& program) = 0;
};

// The search path used: $PATH, or /usr/local/bin:/usr/bin:/bin when PATH is unset or the process
// is set-user-id or has file capabilities (the caller's PATH is not trusted then).
std::string ProgramSearchPath();

// Starts `program` as Launch does, searching `searchPath` (':'-separated; an empty entry is the
// current directory, as the shell has it) unless the name holds a '/'. The child's pid, or nullopt.
std::optional<pid_t> SpawnDetached(const std::string& program, const std::string& searchPath);

class PathLauncher : public ProgramLauncher {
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
