// vardmon at rest on the default simulated board beside a bare Qt dialog of the sheet's size,
// both started the same way and measured over the same minute (VARDMON_IDLE_SECONDS to change):
// the share of one CPU each uses (utime + stime of /proc/PID/stat), its resident memory at the
// end and at its peak (VmRSS, VmHWM), and the time from its start to its first painted window
// (a probe preloaded into both, first_paint_probe). The platform is QT_QPA_PLATFORM as given,
// offscreen when unset (run under xvfb-run with QT_QPA_PLATFORM=xcb for an X server).
//
//   vardmon_idle_bench [--markdown=FILE] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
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

int IdleSeconds() {
  const char* text = std::getenv("VARDMON_IDLE_SECONDS");
  const int seconds = text ? std::atoi(text) : 60;
  return seconds > 0 ? seconds : 60;
}

double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may hold spaces, start after its closing bracket.
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> field((std::istream_iterator<std::string>(fields)),
                                 std::istream_iterator<std::string>());
  // Fields 14 and 15 of the file (utime, stime) are 11 and 12 here, counted from state.
  if (field.size() <= 12) return 0;
  return (std::stod(field[11]) + std::stod(field[12])) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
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
  double rssKb = 0;
  double hwmKb = 0;
  double firstPaintMs = -1;  // -1: no window was painted
  int width = 0, height = 0;
};

// One program under measurement, in a private runtime and configuration directory so that its
// single-instance guard and settings are its own.
class Run {
 public:
  Run(std::string program, std::vector<std::string> args, std::vector<std::string> extraEnv)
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
    env.push_back(std::string("LD_PRELOAD=") + MBS_PROBE_PATH);
    env.push_back("MBS_FIRST_PAINT_FILE=" + PaintFile());
    env.push_back("XDG_RUNTIME_DIR=" + m_dir);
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
  bool Running() const { return m_pid > 0 && kill(m_pid, 0) == 0; }
  pid_t pid() const { return m_pid; }
  const std::string& program() const { return m_program; }

  // The window's first paint, read from the probe's file.
  void ReadFirstPaint(Figures& figures) const {
    std::ifstream in(PaintFile());
    long long paintedNs = 0;
    if (in >> paintedNs >> figures.width >> figures.height) {
      figures.firstPaintMs = static_cast<double>(paintedNs - m_startNs) / 1e6;
    }
  }

  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = 0;
  }

 private:
  std::string PaintFile() const { return m_dir + "/first_paint"; }

  std::string m_program;
  std::string m_dir;
  std::vector<std::string> m_args;
  std::vector<std::string> m_env;
  pid_t m_pid = 0;
  int64_t m_startNs = 0;
};

Figures g_vardmon, g_dialog;

// Both programs side by side over the same interval, so that they see the same machine.
void BM_IdleBesideBareDialog(benchmark::State& state) {
  for (auto _ : state) {
    Run vardmon(std::string(MBS_BIN_DIR) + "/vardmon", {},
                {std::string("PYXDRV_SIM=") + MBS_BOARDS_DIR + "/demo.toml"});
    Run dialog(std::string(MBS_BENCH_DIR) + "/bare_dialog",
               {std::to_string(kSheetWidth), std::to_string(kSheetHeight)}, {});
    if (!vardmon.Start() || !dialog.Start()) {
      state.SkipWithError("cannot start vardmon or bare_dialog");
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up is not idle time
    for (const Run* run : {&vardmon, &dialog}) {
      if (!run->Running()) {
        state.SkipWithError((run->program() + " ended during start-up").c_str());
        return;
      }
    }
    const double vardmonStart = CpuSeconds(vardmon.pid());
    const double dialogStart = CpuSeconds(dialog.pid());
    const auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(IdleSeconds()));
    const double vardmonEnd = CpuSeconds(vardmon.pid());
    const double dialogEnd = CpuSeconds(dialog.pid());
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    for (auto [run, figures, start, end] :
         {std::tuple{&vardmon, &g_vardmon, vardmonStart, vardmonEnd},
          std::tuple{&dialog, &g_dialog, dialogStart, dialogEnd}}) {
      figures->cpuPercent = 100.0 * (end - start) / wall;
      figures->rssKb = StatusKb(run->pid(), "VmRSS:");
      figures->hwmKb = StatusKb(run->pid(), "VmHWM:");
      run->ReadFirstPaint(*figures);
    }
  }
  state.counters["vardmon_cpu_percent"] = g_vardmon.cpuPercent;
  state.counters["dialog_cpu_percent"] = g_dialog.cpuPercent;
  state.counters["vardmon_rss_kb"] = g_vardmon.rssKb;
  state.counters["dialog_rss_kb"] = g_dialog.rssKb;
  state.counters["vardmon_hwm_kb"] = g_vardmon.hwmKb;
  state.counters["dialog_hwm_kb"] = g_dialog.hwmKb;
  state.counters["vardmon_first_paint_ms"] = g_vardmon.firstPaintMs;
  state.counters["dialog_first_paint_ms"] = g_dialog.firstPaintMs;
}
BENCHMARK(BM_IdleBesideBareDialog)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

std::string Row(const char* name, const Figures& f) {
  char line[256];
  std::snprintf(line, sizeof line, "| %s | %.3f %% | %.0f | %.0f | %.0f | %d x %d |\n", name,
                f.cpuPercent, f.rssKb, f.hwmKb, f.firstPaintMs, f.width, f.height);
  return line;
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
  out << "Platform " << Platform() << ", " << IdleSeconds() << " s at rest after 3 s of start-up, "
      << "both programs at the same time.\n\n"
      << "| program | CPU share | VmRSS (KiB) | VmHWM (KiB) | start to first paint (ms) | "
         "window |\n|---|---:|---:|---:|---:|---:|\n"
      << Row("vardmon, boards/demo.toml", g_vardmon) << Row("bare QDialog", g_dialog);
  if (!out) {
    std::cerr << markdownPath << ": cannot be written\n";
    return 1;
  }
  return 0;
}
