// vardmon at rest on boards/demo.toml, once driving the simulated board in its own process and
// once through mbsensed serving the same board: the share of one CPU each process uses and how
// often its threads are put on a processor (at rest nearly every time is a wake-up), from the
// scheduler's counts of every thread (/proc/PID/task/*/schedstat). Through the service the cost
// is vardmon's plus the service's. Rounds alternate the two set-ups; the figures are medians.
//
//   service_rest_bench [--markdown=FILE]
//
//   SERVICE_REST_ROUNDS    rounds (default 3)
//   SERVICE_REST_SECONDS   seconds watched at rest per run (default 10)
//   QT_QPA_PLATFORM        as given, offscreen when unset
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

int PositiveFromEnv(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text ? std::atoi(text) : fallback;
  return value > 0 ? value : fallback;
}

struct Sched {
  double cpuSeconds = 0;
  double slices = 0;
};

Sched SchedOf(pid_t pid) {
  Sched totals;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    long long ns = 0, wait = 0, slices = 0;
    if (!(in >> ns >> wait >> slices)) continue;
    totals.cpuSeconds += static_cast<double>(ns) / 1e9;
    totals.slices += static_cast<double>(slices);
  }
  return totals;
}

pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env) {
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

bool Answers(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return up;
}

struct Cost {
  double cpuPercent = 0;
  double wakeupsPerSecond = 0;
};

Cost Between(const Sched& a, const Sched& b, double seconds) {
  return {100.0 * (b.cpuSeconds - a.cpuSeconds) / seconds, (b.slices - a.slices) / seconds};
}

struct Round {
  Cost inProcess, vardmon, service;
};

// The environment of a vardmon run: private runtime and configuration directories.
std::vector<std::string> VardmonEnv(const std::string& dir, std::vector<std::string> extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    if (entry.rfind("PYXDRV_", 0) == 0 || entry.rfind("MBSENSED_", 0) == 0 ||
        entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("XDG_", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  env.push_back(std::string("QT_QPA_PLATFORM=") + (platform && *platform ? platform : "offscreen"));
  env.push_back("XDG_RUNTIME_DIR=" + dir);
  env.push_back("XDG_CONFIG_HOME=" + dir);
  env.push_back("XDG_CONFIG_DIRS=" + dir);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string markdown;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--markdown=", 0) == 0) markdown = arg.substr(11);
  }
  const int rounds = PositiveFromEnv("SERVICE_REST_ROUNDS", 3);
  const int seconds = PositiveFromEnv("SERVICE_REST_SECONDS", 10);
  const std::string board = std::string(MBS_BOARDS_DIR) + "/demo.toml";
  const std::string vardmon = std::string(MBS_BIN_DIR) + "/vardmon";

  char pattern[] = "/tmp/service_rest.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  const std::string socket = dir + "/socket";
  const pid_t service = Spawn({std::string(MBS_BIN_DIR) + "/mbsensed", "--socket", socket, "--board", board}, {});
  for (int i = 0; i < 400 && !Answers(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!Answers(socket)) {
    std::fprintf(stderr, "service_rest_bench: mbsensed did not come up\n");
    Stop(service);
    return 1;
  }

  std::vector<Round> results;
  for (int round = 0; round < rounds; ++round) {
    Round r;
    for (int setup = 0; setup < 2; ++setup) {
      const bool through = (setup + round) % 2 == 1;
      const std::string runDir = dir + "/run" + std::to_string(round) + "_" + std::to_string(setup);
      std::filesystem::create_directories(runDir);
      const pid_t gui = Spawn({vardmon}, VardmonEnv(runDir, through ? std::vector<std::string>{"MBSENSED_SOCKET=" + socket}
                                                                     : std::vector<std::string>{"PYXDRV_SIM=" + board}));
      // Past start-up and the first refreshes.
      std::this_thread::sleep_for(std::chrono::seconds(3));
      const Sched guiBefore = SchedOf(gui), serviceBefore = SchedOf(service);
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      const Sched guiAfter = SchedOf(gui), serviceAfter = SchedOf(service);
      Stop(gui);
      if (through) {
        r.vardmon = Between(guiBefore, guiAfter, seconds);
        r.service = Between(serviceBefore, serviceAfter, seconds);
      } else {
        r.inProcess = Between(guiBefore, guiAfter, seconds);
      }
    }
    results.push_back(r);
  }
  Stop(service);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  auto median = [&](auto pick) {
    std::vector<double> values;
    for (const Round& r : results) values.push_back(pick(r));
    return Median(values);
  };
  const double inCpu = median([](const Round& r) { return r.inProcess.cpuPercent; });
  const double inWake = median([](const Round& r) { return r.inProcess.wakeupsPerSecond; });
  const double guiCpu = median([](const Round& r) { return r.vardmon.cpuPercent; });
  const double guiWake = median([](const Round& r) { return r.vardmon.wakeupsPerSecond; });
  const double svcCpu = median([](const Round& r) { return r.service.cpuPercent; });
  const double svcWake = median([](const Round& r) { return r.service.wakeupsPerSecond; });
  char table[2048];
  std::snprintf(table, sizeof table,
                "| vardmon at rest, boards/demo.toml | CPU (%% of one) | wake-ups per second |\n"
                "|---|---|---|\n"
                "| in-process | %.3f | %.1f |\n"
                "| through mbsensed: vardmon | %.3f | %.1f |\n"
                "| through mbsensed: the service | %.3f | %.1f |\n"
                "| through mbsensed: both | %.3f (%.2fx) | %.1f (%.2fx) |\n"
                "\n%d rounds of %d s, medians.\n",
                inCpu, inWake, guiCpu, guiWake, svcCpu, svcWake, guiCpu + svcCpu,
                inCpu > 0 ? (guiCpu + svcCpu) / inCpu : 0.0, guiWake + svcWake,
                inWake > 0 ? (guiWake + svcWake) / inWake : 0.0, rounds, seconds);
  std::fputs(table, stdout);
  if (!markdown.empty()) std::ofstream(markdown) << table;
  return 0;
}
