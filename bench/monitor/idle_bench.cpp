// vardmon at rest on the default simulated board: the share of one CPU it uses and its resident
// memory, sampled over a minute (VARDMON_IDLE_SECONDS to change), beside a bare Qt dialog of the
// sheet's size. Both run offscreen; the counters are what to compare.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double cpuSeconds = 0;  // user + system time so far
  double rssKb = 0;
};

Sample Read(pid_t pid) {
  Sample sample;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may hold spaces, start after its closing bracket.
  const size_t close = text.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> field((std::istream_iterator<std::string>(fields)),
                                   std::istream_iterator<std::string>());
    // Fields 14 and 15 of the file (utime, stime) are 11 and 12 here, counted from state.
    if (field.size() > 12) {
      sample.cpuSeconds = (std::stod(field[11]) + std::stod(field[12])) /
                          static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) sample.rssKb = std::stod(line.substr(6));
  }
  return sample;
}

int IdleSeconds() {
  const char* text = std::getenv("VARDMON_IDLE_SECONDS");
  const int seconds = text ? std::atoi(text) : 60;
  return seconds > 0 ? seconds : 60;
}

// Starts the program with the environment given added, lets it settle, then measures.
void MeasureIdle(benchmark::State& state, const std::string& program,
                 const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  char runtimeTemplate[] = "/tmp/vardmon_idle.XXXXXX";
  const char* runtimeDir = mkdtemp(runtimeTemplate);
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  if (runtimeDir) env.push_back(std::string("XDG_RUNTIME_DIR=") + runtimeDir);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argStore) argv.push_back(arg.data());
  argv.push_back(nullptr);

  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
      state.SkipWithError(("cannot start " + program).c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up is not idle time
    const Sample start = Read(pid);
    const auto begin = std::chrono::steady_clock::now();
    double peakRssKb = start.rssKb;
    const int seconds = IdleSeconds();
    for (int second = 0; second < seconds; ++second) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      peakRssKb = std::max(peakRssKb, Read(pid).rssKb);
    }
    const Sample end = Read(pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    state.counters["cpu_percent"] = 100.0 * (end.cpuSeconds - start.cpuSeconds) / wall;
    state.counters["rss_kb"] = end.rssKb;
    state.counters["peak_rss_kb"] = peakRssKb;
  }
  if (runtimeDir) rmdir(runtimeDir);
}

void BM_VardmonIdle(benchmark::State& state) {
  MeasureIdle(state, std::string(MBS_BIN_DIR) + "/vardmon", {},
              {std::string("PYXDRV_SIM=") + MBS_BOARDS_DIR + "/demo.toml"});
}

void BM_BareDialogIdle(benchmark::State& state) {
  MeasureIdle(state, std::string(MBS_BENCH_DIR) + "/bare_dialog", {"458", "345"}, {});
}

BENCHMARK(BM_VardmonIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_BareDialogIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
