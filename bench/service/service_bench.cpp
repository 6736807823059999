// One hardware-page refresh on boards/demo.toml: the readings layer's pass over every reading of
// the board (value, limits, alarm, beep switch), in-process and through mbsensed, there as the
// two pass requests the readings layer makes and, for comparison, call by call (a library
// without passes). Beside them the floor: one export call through the service, one socket round
// trip. Both sides run the simulated clock virtual, so the time is the host's cost alone. The
// exports one refresh calls are counted apart.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "attach.h"
#include "mbsense.h"
#include "export_table.h"
#include "linked_exports.h"
#include "machine.h"
#include "service_client.h"
#include "simcontrol.h"
#include "snapshot.h"

namespace {

const std::string kDemoBoard = std::string(MBS_BOARDS_DIR) + "/demo.toml";

void Refresh(const readings::Exports& lib, const readings::Hardware& hw) {
  benchmark::DoNotOptimize(readings::ReadSensors(lib, hw));
}

// Counts the exports a refresh calls and lets each run in-process as before.
struct CountingRoute final : mbsense::CallRoute {
  int calls = 0;
  bool Deliver(mbsense::CallFrame&) override {
    ++calls;
    return false;
  }
};

int ExportsPerRefresh(const readings::Exports& lib, const readings::Hardware& hw) {
  CountingRoute counter;
  mbsense::CallRoute* previous = mbsense::Route();
  mbsense::SetRoute(&counter);
  // Run here, not held in a pass: the counting route declines every call.
  readings::Exports oneByOne = lib;
  oneByOne.MBS_Pass_Begin = nullptr;
  oneByOne.MBS_Pass_End = nullptr;
  Refresh(oneByOne, hw);
  mbsense::SetRoute(previous);
  return counter.calls;
}

// mbsensed on the demo board in a directory of its own, for the life of the benchmark.
class Service {
 public:
  Service() {
    char pattern[] = "/tmp/mbsensed-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    m_dir = pattern;
    m_socket = m_dir + "/socket";
    std::string program = MBS_BIN_DIR "/mbsensed";
    std::vector<std::string> args = {program, "--socket", m_socket, "--board", kDemoBoard,
                                     "--virtual-clock"};
    m_pid = fork();
    if (m_pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      char* envp[] = {nullptr};
      execve(argv[0], argv.data(), envp);
      _exit(127);
    }
  }
  ~Service() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    std::error_code ignored;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
  }
  // True once the service answers.
  bool Ready() const {
    for (int attempt = 0; attempt < 2000 && m_pid > 0; ++attempt) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(fd);
      if (up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  const std::string& socket() const { return m_socket; }

 private:
  std::string m_dir, m_socket;
  pid_t m_pid = -1;
};

void BM_HardwarePageRefreshInProcess(benchmark::State& state) {
  std::string error;
  std::shared_ptr<boardsim::Machine> machine = boardsim::Machine::LoadFile(kDemoBoard, &error);
  if (!machine) {
    state.SkipWithError(error.c_str());
    return;
  }
  mbsense::ResetStateForTest();
  pyxdrv::UseSimulatedMachine(machine);
  mbsense::Attach();
  const readings::Exports lib = readings::LinkedExports();
  const readings::Hardware hw = readings::ProbeHardware(lib);
  state.counters["exports_per_refresh"] = ExportsPerRefresh(lib, hw);
  for (auto _ : state) Refresh(lib, hw);
  mbsense::Detach();
  pyxdrv::UseSimulatedMachine(nullptr);
}
BENCHMARK(BM_HardwarePageRefreshInProcess)->Unit(benchmark::kMicrosecond);

// This process attached to nothing, its calls going to the service; the readings exports with
// or without the pass bounds.
class ThroughService {
 public:
  explicit ThroughService(const Service& service) {
    mbsense::ResetStateForTest();
    pyxdrv::UseSimulatedMachine(nullptr);
    mbsense::UseService(service.socket());
  }
  ~ThroughService() { mbsense::StopUsingService(); }
};

void RefreshThroughService(benchmark::State& state, bool passes) {
  Service service;
  if (!service.Ready()) {
    state.SkipWithError("mbsensed did not come up");
    return;
  }
  const ThroughService through(service);
  readings::Exports lib = readings::LinkedExports();
  if (!passes) lib.MBS_Pass_Begin = nullptr, lib.MBS_Pass_End = nullptr;
  const readings::Hardware hw = readings::ProbeHardware(lib);
  if (hw.chipKind == 0) {
    state.SkipWithError("the service found no hardware on the demo board");
    return;
  }
  if (passes) state.counters["requests_per_refresh"] = 2;
  for (auto _ : state) Refresh(lib, hw);
}

void BM_HardwarePageRefreshThroughService(benchmark::State& state) {
  RefreshThroughService(state, true);
}
BENCHMARK(BM_HardwarePageRefreshThroughService)->Unit(benchmark::kMicrosecond);

void BM_HardwarePageRefreshThroughServiceCallByCall(benchmark::State& state) {
  RefreshThroughService(state, false);
}
BENCHMARK(BM_HardwarePageRefreshThroughServiceCallByCall)->Unit(benchmark::kMicrosecond);

// The floor of anything through the service: one request and one answer on the socket.
void BM_OneCallThroughService(benchmark::State& state) {
  Service service;
  if (!service.Ready()) {
    state.SkipWithError("mbsensed did not come up");
    return;
  }
  const ThroughService through(service);
  for (auto _ : state) {
    uint16_t version = 0;
    W_Get_Version(&version);
    benchmark::DoNotOptimize(version);
  }
}
BENCHMARK(BM_OneCallThroughService)->Unit(benchmark::kMicrosecond);

}  // namespace
