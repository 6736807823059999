#include "service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace servicetest {
namespace {

// How long a test waits for the service before it calls the run a failure: generous, since CI
// machines are loaded; never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(20);
constexpr int kPatienceMs = 20000;

}  // namespace

TempDir::TempDir(mode_t mode) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/mbsensed-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), mode) != 0) std::abort();
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

ServiceProcess::~ServiceProcess() {
  if (m_pid > 0) Stop(SIGKILL);
}

bool ServiceProcess::Start(const std::string& socketPath, const ServiceConfig& config) {
  static int started = 0;
  m_logPath = socketPath + "." + std::to_string(++started) + ".log";
  std::vector<std::string> args = {MBS_BIN_DIR "/mbsensed", "--socket", socketPath,
                                   "--board", config.board};
  if (config.virtualClock) args.push_back("--virtual-clock");
  // Started as root, the service becomes another user once attached; the tests name one that
  // exists everywhere, whatever accounts the machine has.
  if (!config.user.empty()) {
    args.insert(args.end(), {"--user", config.user});
  } else if (geteuid() == 0) {
    args.insert(args.end(), {"--user", "65534"});
  }
  if (!config.group.empty()) args.insert(args.end(), {"--group", config.group});
  if (!config.trace.empty()) args.insert(args.end(), {"--trace", config.trace});
  args.insert(args.end(), config.arguments.begin(), config.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = config.environment;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  m_pid = fork();
  if (m_pid == 0) {
    // Both outputs to the log: a service that outlives a test which crashed must not hold the
    // test runner's pipe open.
    const int log = open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (m_pid < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    // The service listens before it attaches; it answers once attach is done.
    if (Log().find("serving") != std::string::npos) {
      const int fd = Connect(socketPath);
      if (fd >= 0) {
        close(fd);
        return true;
      }
    }
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int ServiceProcess::Stop(int signal) {
  if (m_pid <= 0) return -1;
  kill(m_pid, signal);
  int status = 0;
  while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_pid = -1;
  return status;
}

std::string ServiceProcess::Log() const {
  std::ifstream in(m_logPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Connect(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendBytes(int fd, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool ClosedByPeer(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kPatienceMs) <= 0) return false;
    uint8_t buffer[256];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return true;  // end of file, or the reset of a connection closed with data unread
  }
}

std::optional<std::vector<uint8_t>> ReadAnswer(int fd) {
  std::vector<uint8_t> bytes;
  size_t want = 4;
  while (bytes.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kPatienceMs) <= 0) return std::nullopt;
    uint8_t buffer[512];
    const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, want - bytes.size()), 0);
    if (n <= 0) return std::nullopt;
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (want == 4 && bytes.size() == 4) {
      want += bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
      if (want > 4096) return std::nullopt;
    }
  }
  return std::vector<uint8_t>(bytes.begin() + 4, bytes.end());
}

std::string WriteSteadyBoard(const TempDir& dir) {
  const std::string path = dir.File("steady.toml");
  std::ofstream(path) << R"(name = "service test: Winbond 0x30, steady"
[machine]
platform_code = 2
cpu_signature = 0x630
[chip]
model = "winbond"
chip_id = 0x30
vendor_id = 0x5CA3
[chip.sensors]
vcore_a_mv = 1744
v33_mv = 3312
v5_mv = 4999
v12_mv = 12038
temp1_c = 34
temp2_c = 36
temp3_c = 29
fan1_rpm = 3590
fan2_rpm = 4017
fan3_rpm = 2700
)";
  return path;
}

}  // namespace servicetest
