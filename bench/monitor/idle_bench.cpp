// vardmon at rest on the default simulated board beside three baselines of the sheet's size: a
// bare Qt dialog, the same with one label whose text changes every second, and the plain-Qt
// equivalent of the window (plain_equivalent). Measured in
// paired rounds (VARDMON_IDLE_ROUNDS, 10 by default): in each round the three programs are started
// one after the other, each alone, in an order that turns from round to round, and each one's
// time from start to its first painted window is taken (a probe preloaded into all three,
// first_paint_probe); then all three are watched at rest over the same interval
// (VARDMON_IDLE_SECONDS, 15 by default): the share of one CPU each uses (the nanoseconds of
// /proc/PID/schedstat), how often its threads were woken, and the resident memory at the end and
// at the peak (VmRSS, VmHWM).
// The figures are the medians of the rounds with their lowest and highest value.
//
// A second benchmark runs vardmon alone on each of several boards with a stall probe preloaded
// (stall_probe) and reports the longest time its event loop could not answer during refreshes
// (VARDMON_STALL_SECONDS of watching, 8 by default).
//
// The platform is QT_QPA_PLATFORM as given, offscreen when unset (run under xvfb-run with
// QT_QPA_PLATFORM=xcb for an X server).
//
//   vardmon_idle_bench [--markdown=FILE] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <memory>
#include <vector>

#include "markdown_args.h"

extern char** environ;

namespace {

// A sheet-sized window: the bare dialog takes the size of vardmon's sheet window.
constexpr int kSheetWidth = 458;
constexpr int kSheetHeight = 345;

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::string Platform() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform && *platform ? platform : "offscreen";
}

int PositiveFromEnv(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text ? std::atoi(text) : fallback;
  return value > 0 ? value : fallback;
}
int IdleSeconds() { return PositiveFromEnv("VARDMON_IDLE_SECONDS", 15); }
int IdleRounds() { return PositiveFromEnv("VARDMON_IDLE_ROUNDS", 10); }
int StallSeconds() { return PositiveFromEnv("VARDMON_STALL_SECONDS", 8); }

// What the scheduler counts for every thread of the process, from /proc/PID/task/*/schedstat:
// the CPU time in seconds (its nanoseconds; the clock ticks of /proc/PID/stat are too coarse for
// a program that is nearly idle), and how many times a thread was put on a processor (its
// timeslices: at rest nearly every one is a wake-up, a timer, a posted event, an answer from the
// display server).
struct SchedTotals {
  double cpuSeconds = 0;
  double timeslices = 0;
};

SchedTotals SchedTotalsOf(pid_t pid) {
  SchedTotals totals;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    long long ns = 0, waitNs = 0, slices = 0;
    if (!(schedstat >> ns >> waitNs >> slices)) continue;
    totals.cpuSeconds += static_cast<double>(ns) / 1e9;
    totals.timeslices += static_cast<double>(slices);
  }
  return totals;
}

// A "VmRSS:"-style line of /proc/PID/status, in KiB.
double StatusKb(pid_t pid, std::string_view key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size()));
  }
  return 0;
}

struct Figures {
  double cpuPercent = 0;
  double wakeupsPerSecond = 0;
  double rssKb = 0;
  double hwmKb = 0;
  double firstPaintMs = -1;  // -1: no window was painted
  int width = 0, height = 0;
};

// One program under measurement, in a private runtime and configuration directory so that its
// single-instance guard and settings are its own.
class Run {
 public:
  // The stall probe's own timer costs CPU: it goes only into the runs that measure stalls.
  enum class Probes { FirstPaint, FirstPaintAndStall };

  Run(std::string program, std::vector<std::string> args, std::vector<std::string> extraEnv,
      Probes probes = Probes::FirstPaint)
      : m_program(std::move(program)) {
    char dirTemplate[] = "/tmp/vardmon_idle.XXXXXX";
    if (const char* dir = mkdtemp(dirTemplate)) m_dir = dir;
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
      const std::string_view e(*entry);
      if (e.rfind("QT_QPA_PLATFORM=", 0) == 0 || e.rfind("LD_PRELOAD=", 0) == 0) continue;
      env.emplace_back(e);
    }
    env.push_back("QT_QPA_PLATFORM=" + Platform());
    std::string preload = std::string("LD_PRELOAD=") + MBS_PROBE_PATH;
    if (probes == Probes::FirstPaintAndStall) {
      preload += std::string(":") + MBS_STALL_PROBE_PATH;
      env.push_back("MBS_STALL_FILE=" + StallFile());
    }
    env.push_back(preload);
    env.push_back("MBS_FIRST_PAINT_FILE=" + PaintFile());
    env.push_back("XDG_RUNTIME_DIR=" + m_dir);
    env.push_back("XDG_CONFIG_HOME=" + m_dir);
    env.push_back("XDG_CONFIG_DIRS=" + m_dir);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    m_env = std::move(env);
    m_args.push_back(m_program);
    m_args.insert(m_args.end(), args.begin(), args.end());
  }
  ~Run() {
    Stop();
    std::error_code ignored;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  bool Start() {
    std::vector<char*> argv, envp;
    for (std::string& arg : m_args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& entry : m_env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    m_startNs = MonotonicNs();
    return posix_spawn(&m_pid, m_program.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0;
  }
  bool Running() const {
    if (m_pid <= 0) return false;
    return waitpid(m_pid, nullptr, WNOHANG) == 0;
  }
  pid_t pid() const { return m_pid; }
  const std::string& program() const { return m_program; }

  // Waits up to ten seconds for the probe's file; false when no window was painted.
  bool AwaitFirstPaint(Figures& figures) const {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(PaintFile());
      long long paintedNs = 0;
      if (in >> paintedNs >> figures.width >> figures.height) {
        figures.firstPaintMs = static_cast<double>(paintedNs - m_startNs) / 1e6;
        return true;
      }
      if (!Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The stall probe's longest late tick so far, in milliseconds; -1 before it wrote one.
  double LongestStallMs() const {
    std::ifstream in(StallFile());
    long long maxUs = 0, ticks = 0;
    if (in >> maxUs >> ticks && ticks > 0) return static_cast<double>(maxUs) / 1e3;
    return -1;
  }

  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = 0;
  }

 private:
  std::string PaintFile() const { return m_dir + "/first_paint"; }
  std::string StallFile() const { return m_dir + "/stall"; }

  std::string m_program;
  std::string m_dir;
  std::vector<std::string> m_args;
  std::vector<std::string> m_env;
  pid_t m_pid = 0;
  int64_t m_startNs = 0;
};

// The programs of a round, in the order of the table. The dialog with one label is the least a
// window that shows a changing figure costs: one wake-up and one repaint of a short text a second.
enum Program { kVardmon, kVardmonSensors, kEquivalent, kOneLabel, kBare, kPrograms };
constexpr std::array<const char*, kPrograms> kProgramNames{
    "vardmon, boards/demo.toml", "vardmon, its Sensors page shown", "plain-Qt equivalent",
    "QDialog, one label changed every second", "bare QDialog"};

std::unique_ptr<Run> NewRun(Program program) {
  const std::vector<std::string> size{std::to_string(kSheetWidth), std::to_string(kSheetHeight)};
  switch (program) {
    case kVardmon:
      return std::make_unique<Run>(std::string(MBS_BIN_DIR) + "/vardmon",
                                   std::vector<std::string>{},
                                   std::vector<std::string>{std::string("PYXDRV_SIM=") +
                                                            MBS_BOARDS_DIR + "/demo.toml"});
    case kVardmonSensors:
      // The probe brings the last tab to the front after the first paint.
      return std::make_unique<Run>(std::string(MBS_BIN_DIR) + "/vardmon",
                                   std::vector<std::string>{},
                                   std::vector<std::string>{std::string("PYXDRV_SIM=") +
                                                                MBS_BOARDS_DIR + "/demo.toml",
                                                            "MBS_SHOW_LAST_TAB=1"});
    case kEquivalent:
      return std::make_unique<Run>(std::string(MBS_BENCH_DIR) + "/plain_equivalent", size,
                                   std::vector<std::string>{});
    case kOneLabel: {
      std::vector<std::string> args = size;
      args.push_back("--tick");
      return std::make_unique<Run>(std::string(MBS_BENCH_DIR) + "/bare_dialog", args,
                                   std::vector<std::string>{});
    }
    default:
      return std::make_unique<Run>(std::string(MBS_BENCH_DIR) + "/bare_dialog", size,
                                   std::vector<std::string>{});
  }
}

std::array<std::vector<Figures>, kPrograms> g_rounds;

void BM_IdlePairedRounds(benchmark::State& state) {
  for (auto _ : state) {
    for (int round = 0; round < IdleRounds(); ++round) {
      std::array<std::unique_ptr<Run>, kPrograms> runs;
      std::array<Figures, kPrograms> figures;
      // Each start alone, so that no program's first paint waits on another's start-up.
      for (int k = 0; k < kPrograms; ++k) {
        const auto program = static_cast<Program>((round + k) % kPrograms);
        runs[program] = NewRun(program);
        if (!runs[program]->Start() || !runs[program]->AwaitFirstPaint(figures[program])) {
          state.SkipWithError((runs[program]->program() + " painted no window").c_str());
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::seconds(2));  // start-up is not idle time
      std::array<SchedTotals, kPrograms> atStart{};
      for (int p = 0; p < kPrograms; ++p) atStart[p] = SchedTotalsOf(runs[p]->pid());
      const auto begin = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(IdleSeconds()));
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      for (int p = 0; p < kPrograms; ++p) {
        if (!runs[p]->Running()) {
          state.SkipWithError((runs[p]->program() + " ended while at rest").c_str());
          return;
        }
        const SchedTotals atEnd = SchedTotalsOf(runs[p]->pid());
        figures[p].cpuPercent = 100.0 * (atEnd.cpuSeconds - atStart[p].cpuSeconds) / wall;
        figures[p].wakeupsPerSecond = (atEnd.timeslices - atStart[p].timeslices) / wall;
        figures[p].rssKb = StatusKb(runs[p]->pid(), "VmRSS:");
        figures[p].hwmKb = StatusKb(runs[p]->pid(), "VmHWM:");
        g_rounds[p].push_back(figures[p]);
      }
    }
  }
}
BENCHMARK(BM_IdlePairedRounds)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The boards whose refreshes differ most in cost: the SMBus road's waits, the ISA, southbridge
// and BIOS roads, and a board without monitoring hardware.
constexpr std::array<const char*, 7> kStallBoards{"demo",      "amd-smbus", "ite",  "via",
                                                  "winbond10", "bios",      "none"};
std::vector<std::pair<std::string, double>> g_stalls;
// Stall figures that are no time: no window on the board, or the probe wrote nothing yet.
constexpr double kNoWindow = -2;

void BM_EventLoopStall(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* board : kStallBoards) {
      Run vardmon(std::string(MBS_BIN_DIR) + "/vardmon", {},
                  {std::string("PYXDRV_SIM=") + MBS_BOARDS_DIR + "/" + board + ".toml"},
                  Run::Probes::FirstPaintAndStall);
      Figures ignored;
      if (!vardmon.Start() || !vardmon.AwaitFirstPaint(ignored)) {
        g_stalls.emplace_back(board, kNoWindow);  // the program shows no window on this board
        continue;
      }
      std::this_thread::sleep_for(std::chrono::seconds(StallSeconds()));
      g_stalls.emplace_back(board, vardmon.LongestStallMs());
    }
  }
  for (const auto& [board, ms] : g_stalls) state.counters[std::string(board) + "_stall_ms"] = ms;
}
BENCHMARK(BM_EventLoopStall)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

struct Spread {
  double median = 0, low = 0, high = 0;
};

template <typename Field>
Spread SpreadOf(const std::vector<Figures>& rounds, Field field) {
  std::vector<double> values;
  for (const Figures& f : rounds) values.push_back(f.*field);
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

std::string Cell(const Spread& s, const char* format) {
  char median[64], low[64], high[64];
  std::snprintf(median, sizeof median, format, s.median);
  std::snprintf(low, sizeof low, format, s.low);
  std::snprintf(high, sizeof high, format, s.high);
  return std::string(median) + " (" + low + "–" + high + ")";
}

std::string IdleTable() {
  std::string table =
      "| program | CPU share (%) | wake-ups per second | VmRSS (MB) | VmHWM (MB) | "
      "start to first paint (ms) |\n"
      "|---|---:|---:|---:|---:|---:|\n";
  for (int p = 0; p < kPrograms; ++p) {
    std::vector<Figures> rounds = g_rounds[p];
    for (Figures& f : rounds) {
      f.rssKb /= 1024;
      f.hwmKb /= 1024;
    }
    table += std::string("| ") + kProgramNames[p] + " | " +
             Cell(SpreadOf(rounds, &Figures::cpuPercent), "%.3f") + " | " +
             Cell(SpreadOf(rounds, &Figures::wakeupsPerSecond), "%.1f") + " | " +
             Cell(SpreadOf(rounds, &Figures::rssKb), "%.1f") + " | " +
             Cell(SpreadOf(rounds, &Figures::hwmKb), "%.1f") + " | " +
             Cell(SpreadOf(rounds, &Figures::firstPaintMs), "%.0f") + " |\n";
  }
  return table;
}

std::string StallTable() {
  std::string table = "| board | longest event-loop stall (ms) |\n|---|---:|\n";
  for (const auto& [board, ms] : g_stalls) {
    char cell[64];
    if (ms == kNoWindow) {
      std::snprintf(cell, sizeof cell, "no window");
    } else if (ms < 0) {
      std::snprintf(cell, sizeof cell, "no figure (watch longer)");
    } else {
      std::snprintf(cell, sizeof cell, "%.1f", ms);
    }
    table += "| boards/" + board + ".toml | " + cell + " |\n";
  }
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  bool argumentsOk = true;
  const std::string markdownPath = InitializeWithMarkdownPath(argc, argv, &argumentsOk);
  if (!argumentsOk) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (markdownPath.empty()) return 0;

  std::ofstream out(markdownPath);
  out << "Platform " << Platform() << ": " << IdleRounds() << " paired rounds; in each, the "
      << "programs start one at a time in a turning order, then rest side by side for "
      << IdleSeconds() << " s. Medians, with the lowest and highest round in brackets.\n\n"
      << IdleTable() << "\nvardmon alone on each board, " << StallSeconds()
      << " s after its first 2 s, a 2 ms timer on its GUI thread:\n\n"
      << StallTable();
  if (!out) {
    std::cerr << markdownPath << ": cannot be written\n";
    return 1;
  }
  return 0;
}
