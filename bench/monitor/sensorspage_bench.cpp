// The Sensors page on machines of 8, 40 and 80 kernel chips (fixture sysfs trees in a private
// mount namespace, so as root; the board's chip left out, as on a PC whose sensors are all the
// kernel's), with the program's own classes on Qt's offscreen platform:
//
//  - FirstShow: the page has kept its history behind another tab; bringing its tab to the front
//    builds its view and paints it, all in one turn of the event loop, which is timed (the
//    longest the loop cannot answer). Its cost per chip says whether it grows linearly.
//  - AtRest: the page shown with a chart of three curves whose readings wander, 3600 passes of
//    one second each on the machine's clock (an hour); the GUI thread's CPU time per pass (the
//    pass's apply, the changed cells' and the chart's painting) over the first five minutes and
//    the last five.
//
//   sensorspage_bench [--markdown=FILE] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "chartwindow.h"
#include "drivepage.h"
#include "linked_exports.h"
#include "machine_model.h"
#include "machinefeed.h"
#include "markdown_args.h"
#include "monitorsheet.h"
#include "resources/resource_ids.h"
#include "sensorspage.h"
#include "sensorsview.h"
#include "sensorworker.h"
#include "sysfs_fixture.h"
#include "testing.h"

namespace {

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double WallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// A machine of `chips` kernel chips: processors' core temperatures and Super-I/O chips with
// rails, fans and temperatures by turns, about ten readings a chip with their limits and flags.
std::string WriteTree(int chips) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("sensorspage-bench-" + std::to_string(chips) +
                                                 ".tree")).string();
  std::ofstream tree(path);
  tree << "[/sys/bus/platform]\n[/sys/class/hwmon]\n";
  for (int c = 0; c < chips; ++c) {
    const bool cores = c % 2 == 0;
    const std::string device = std::string(cores ? "coretemp." : "nct6775.") + std::to_string(c);
    const std::string dir = "/sys/devices/platform/" + device + "/hwmon/hwmon" + std::to_string(c);
    tree << "[/sys/devices/platform/" << device << "]\nsubsystem -> ../../../bus/platform\n";
    tree << "[" << dir << "]\ndevice -> ../../../" << device
         << "\nsubsystem -> ../../../../../class/hwmon\n";
    if (cores) {
      tree << "name = coretemp\n";
      for (int t = 1; t <= 9; ++t)
        tree << "temp" << t << "_label = Core " << t - 1 << "\ntemp" << t << "_input = "
             << 40000 + 1000 * t << "\ntemp" << t << "_max = 80000\ntemp" << t
             << "_crit = 100000\ntemp" << t << "_crit_alarm = 0\n";
    } else {
      tree << "name = nct6775\n";
      for (int i = 0; i < 5; ++i)
        tree << "in" << i << "_input = " << 1000 + 300 * i << "\nin" << i << "_min := "
             << 800 + 300 * i << "\nin" << i << "_max := " << 1300 + 300 * i << "\nin" << i
             << "_alarm = 0\n";
      for (int f = 1; f <= 3; ++f)
        tree << "fan" << f << "_input = " << 900 + 100 * f << "\nfan" << f << "_min := 300\nfan"
             << f << "_alarm = 0\n";
      for (int t = 1; t <= 2; ++t)
        tree << "temp" << t << "_input = " << 35000 + 2000 * t << "\ntemp" << t
             << "_max := 80000\ntemp" << t << "_alarm = 0\n";
    }
    tree << "[/sys/class/hwmon]\nhwmon" << c << " -> ../../devices/platform/" << device
         << "/hwmon/hwmon" << c << "\n";
  }
  return path;
}

// The machine on a clock of its own, one second a pass, so that an hour passes in a moment.
class SteppedReader : public monitor::SampleReader {
 public:
  SteppedReader() : m_machine(Options()) {}
  readings::Sample Read() override {
    m_now += std::chrono::seconds(1);
    return m_machine.Read(readings::ReadMode::Full, m_now);
  }

 private:
  static readings::MachineOptions Options() {
    readings::MachineOptions options;
    options.board = false;
    options.library = readings::LinkedExports();
    return options;
  }
  readings::Machine m_machine;
  readings::Clock::time_point m_now = readings::Clock::now();
};

// A sheet with the Sensors page behind a drive page, its feed on the program's worker.
struct Window {
  monitor::MonitorState state;
  monitor::MonitorSheet sheet{state, "bench", 0};
  monitor::DrivePage drives{state};
  monitor::SensorPreferences preferences{
      (std::filesystem::temp_directory_path() / "sensorspage-bench.ini").string()};
  monitor::MachineFeed feed{[] { return std::make_unique<SteppedReader>(); }};
  monitor::SensorsPage page{state, feed, &preferences};

  Window() {
    sheet.AddPage(drives);
    sheet.AddPage(page);
    sheet.SetWatchListener([this] { feed.Tick(); });
    sheet.Create();
    QApplication::processEvents();
  }
  ~Window() {
    ui::testing::SysCommand(sheet, ui::kScClose);
    ui::testing::FlushDeletes();
  }
  void Pass() {
    ui::testing::FireTimer(sheet, monitor::kWatchTimerId);
    monitor::SensorWorker::Instance().Settle();
  }
};

std::string g_skip;  // why the benchmarks cannot run here
std::map<std::string, std::string> g_rows;  // for --markdown

void Prepare(int chips) {
  fixture::ClearTree();
  if (const std::string why = fixture::AddTree(WriteTree(chips)); !why.empty()) g_skip = why;
}

void BM_FirstShow(benchmark::State& state) {
  if (!g_skip.empty()) return state.SkipWithError(g_skip.c_str());
  const int chips = static_cast<int>(state.range(0));
  Prepare(chips);
  double worst = 0, total = 0, cpuTotal = 0;
  int rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<Window>();
    for (int i = 0; i < 5; ++i) window->Pass();
    state.ResumeTiming();
    const double start = WallSeconds(), startCpu = ThreadCpuSeconds();
    window->sheet.SetActivePage(1);
    QApplication::processEvents();  // the first paint
    const double took = WallSeconds() - start;
    cpuTotal += ThreadCpuSeconds() - startCpu;
    state.PauseTiming();
    worst = std::max(worst, took);
    total += took;
    rows = window->page.Model()->rowCount();
    for (int c = 0; c < window->page.Model()->rowCount(); ++c)
      rows += window->page.Model()->rowCount(window->page.Model()->index(c, 0));
    window.reset();
    state.ResumeTiming();
  }
  const double mean = total / static_cast<double>(state.iterations());
  const double cpu = cpuTotal / static_cast<double>(state.iterations());
  state.counters["rows"] = rows;
  state.counters["gui_cpu_ms"] = cpu * 1e3;
  state.counters["worst_ms"] = worst * 1e3;
  state.counters["cpu_us_per_chip"] = cpu * 1e6 / chips;
  char row[200];
  std::snprintf(row, sizeof row, "| %d | %d | %.1f | %.1f | %.1f | %.0f |", chips, rows,
                mean * 1e3, worst * 1e3, cpu * 1e3, cpu * 1e6 / chips);
  g_rows["first show " + std::to_string(1000 + chips)] = row;
}

void BM_AtRest(benchmark::State& state) {
  if (!g_skip.empty()) return state.SkipWithError(g_skip.c_str());
  const int chips = static_cast<int>(state.range(0));
  Prepare(chips);
  constexpr int kPasses = 3600, kWindow = 300;
  double first = 0, last = 0, firstApply = 0, lastApply = 0;
  for (auto _ : state) {
    Window window;
    window.sheet.SetActivePage(1);
    window.Pass();
    // A chart of three temperatures, as the user would keep one open.
    std::vector<readings::ReadingKey> keys;
    for (const readings::ChipSample& chip : window.feed.Last()->chips)
      for (const readings::SampleReading& r : chip.readings)
        if (r.type == kernel::FeatureType::Temperature && keys.size() < 3) keys.push_back(r.key);
    if (monitor::ChartWindow* chart = window.page.OpenChart(keys)) chart->resize(720, 400);
    QApplication::processEvents();
    first = last = firstApply = lastApply = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
      // The charted temperatures wander, as a machine's do; the rest hold still.
      for (int t = 1; t <= 3; ++t)
        std::ofstream("/sys/devices/platform/coretemp.0/hwmon/hwmon0/temp" + std::to_string(t) +
                      "_input")
            << 45000 + static_cast<int>(4000 * std::sin((pass + 40 * t) / 37.0)) << "\n";
      const double start = ThreadCpuSeconds();
      window.Pass();
      const double applied = ThreadCpuSeconds();
      QApplication::processEvents();  // the changed cells and the chart painted
      const double cpu = ThreadCpuSeconds() - start;
      if (pass < kWindow) first += cpu, firstApply += applied - start;
      if (pass >= kPasses - kWindow) last += cpu, lastApply += applied - start;
    }
  }
  state.counters["first5min_us_per_pass"] = first / kWindow * 1e6;
  state.counters["last5min_us_per_pass"] = last / kWindow * 1e6;
  state.counters["last_over_first"] = last / first;
  // Of which the pass's apply (the history, the model, the charts' new segments), not painted.
  state.counters["first5min_apply_us"] = firstApply / kWindow * 1e6;
  state.counters["last5min_apply_us"] = lastApply / kWindow * 1e6;
  char row[200];
  std::snprintf(row, sizeof row, "| %d | %.0f | %.0f | %.2f | %.0f → %.0f |", chips,
                first / kWindow * 1e6, last / kWindow * 1e6, last / first,
                firstApply / kWindow * 1e6, lastApply / kWindow * 1e6);
  g_rows["rest " + std::to_string(1000 + chips)] = row;
}

BENCHMARK(BM_FirstShow)->Arg(8)->Arg(40)->Arg(80)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtRest)->Arg(8)->Arg(80)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that the sensor worker reads the fixture trees too.
  g_skip = fixture::EnterPrivateSysfs();
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                  : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  monitor::RegisterMonitorResources();
  bool ok = false;
  const std::string markdown = InitializeWithMarkdownPath(argc, argv, &ok);
  if (!ok) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!markdown.empty()) {
    std::ofstream out(markdown);
    out << "| chips | rows | first show, wall, mean (ms) | wall, worst (ms) | GUI thread CPU (ms) "
           "| CPU per chip (µs) |\n|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& [key, row] : g_rows)
      if (key.rfind("first", 0) == 0) out << row << "\n";
    out << "\n| chips | GUI CPU per pass, first 5 min (µs) | last 5 min (µs) | last / first "
           "| of which the apply (µs) |\n|---:|---:|---:|---:|---:|\n";
    for (const auto& [key, row] : g_rows)
      if (key.rfind("rest", 0) == 0) out << row << "\n";
  }
  return 0;
}
