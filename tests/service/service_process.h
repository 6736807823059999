// The hardware service as the tests run it: the real mbsensed program on a simulated board, in a
// temporary directory of the test's own, with raw socket helpers for the requests that the
// library would never send.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace servicetest {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at destruction.
class TempDir {
 public:
  explicit TempDir(mode_t mode = 0700);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

struct ServiceConfig {
  std::string board;  // a path; the service always runs a simulated board here
  std::string group;  // --group; empty: the service's default
  std::string trace;  // --trace
  std::string user;   // --user; empty: nobody (65534) when the tests run as root
  bool virtualClock = true;  // --virtual-clock; off: the board's waits take real time
  std::vector<std::string> environment;  // what the service is started with ("NAME=value")
  std::vector<std::string> arguments;    // further command-line arguments
};

class ServiceProcess {
 public:
  ServiceProcess() = default;
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Starts mbsensed on `socketPath` and waits until it accepts connections; false (and the
  // service's standard error in `log`) when it did not come up.
  bool Start(const std::string& socketPath, const ServiceConfig& config);
  // Sends `signal` and waits for the end; the exit status as waitpid gives it.
  int Stop(int signal);
  pid_t pid() const { return m_pid; }
  // What the service wrote to standard error so far.
  std::string Log() const;

 private:
  pid_t m_pid = -1;
  std::string m_logPath;
};

// A connection of the tests' own to the socket, or -1.
int Connect(const std::string& socketPath);
bool SendBytes(int fd, const std::vector<uint8_t>& bytes);
// True when the service closed the connection (reads give end-of-file or an error) within the
// test's patience.
bool ClosedByPeer(int fd);
// One whole answer frame (its body), or nothing when none came within the test's patience.
std::optional<std::vector<uint8_t>> ReadAnswer(int fd);

// A board file of steady readings (no drift) on a banked Winbond chip, so that every reading has
// exactly one right value.
std::string WriteSteadyBoard(const TempDir& dir);

}  // namespace servicetest
