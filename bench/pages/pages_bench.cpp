// One refresh of the hardware monitor page and one tick of the sheet's disk and memory watch,
// as vardmon runs them: the program's sheet and pages with real widgets on Qt's offscreen
// platform, the library on a simulated board, the running system's volumes and memory figures,
// every alert answered at once. A refresh tick is timed to the end of its apply: its real time
// includes the sensor worker's read, its CPU time is the GUI thread's alone (the read's CPU
// time is the worker's). Reported per tick: CPU time, the port accesses, BIOS calls and
// 40 ms waits of one tick from the board's trace, and the read system calls and bytes of one
// tick (the watch reads the mount table and the memory figures afresh each time).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include "drivepage.h"
#include "export_accesses.h"
#include "hardwarepage.h"
#include "memorypage.h"
#include "monitorapp.h"
#include "monitorsheet.h"
#include "resources/resource_ids.h"
#include "sensorworker.h"
#include "services.h"
#include "testing.h"
#include "ui.h"

namespace {

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  // Never a window on a real display; QT_QPA_PLATFORM set by the caller wins.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "pages_bench";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// Read system calls and bytes read by this process so far (/proc/self/io).
struct IoCounts {
  int64_t syscr = 0;
  int64_t rchar = 0;
};

IoCounts ReadIo() {
  IoCounts counts;
  std::ifstream in("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (in >> key >> value) {
    if (key == "syscr:") counts.syscr = value;
    if (key == "rchar:") counts.rchar = value;
  }
  return counts;
}

// What `action` reads, less what reading the counters costs.
template <typename Action>
IoCounts IoOf(Action&& action) {
  const IoCounts a = ReadIo();
  const IoCounts b = ReadIo();
  action();
  const IoCounts c = ReadIo();
  return {(c.syscr - b.syscr) - (b.syscr - a.syscr), (c.rchar - b.rchar) - (b.rchar - a.rchar)};
}

// The sheet with its three pages as the start-up routine builds it, open on the hardware page,
// with the notification settings in a private hive so that nothing of the machine's is touched.
class OpenSheet {
 public:
  explicit OpenSheet(const exportcost::Road& road) : m_road(road) {
    EnsureApplication();
    monitor::RegisterMonitorResources();
    m_hiveDir = std::filesystem::temp_directory_path() /
                ("pages_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(m_hiveDir);
    m_hive = std::make_unique<sys::HiveFileStore>((m_hiveDir / "HKEY_LOCAL_MACHINE.reg").string());
    sys::ServiceOverrides overrides;
    overrides.registry = m_hive.get();
    m_services = std::make_unique<sys::ScopedServices>(overrides);
    m_previousHook = ui::SetMessageBoxHook([](const ui::MessageBoxRequest&) {
      return ui::MessageResult::Ok;
    });
    m_sheet.AddPage(m_hardwarePage);
    m_sheet.AddPage(m_drivePage);
    m_sheet.AddPage(m_memoryPage);
    m_created = m_sheet.Create();
    QCoreApplication::processEvents();
  }
  ~OpenSheet() {
    if (m_sheet.HasWindow()) ui::testing::SysCommand(m_sheet, ui::kScClose);
    QCoreApplication::processEvents();
    ui::testing::FlushDeletes();
    ui::SetMessageBoxHook(m_previousHook);
    m_services.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_hiveDir, ignored);
  }
  OpenSheet(const OpenSheet&) = delete;
  OpenSheet& operator=(const OpenSheet&) = delete;

  bool created() const { return m_created; }
  boardsim::Machine& machine() { return m_road.machine(); }
  // The tick and the apply of what it read, as the event loop would run them.
  bool RefreshTick() {
    const bool fired = ui::testing::FireTimer(m_hardwarePage, monitor::kRefreshTimerId);
    monitor::SensorWorker::Instance().Settle();
    return fired;
  }
  bool WatchTick() { return ui::testing::FireTimer(m_sheet, monitor::kWatchTimerId); }

 private:
  exportcost::AttachedRoad m_road;  // first in, last out: the pages read the board to the end
  std::filesystem::path m_hiveDir;
  std::unique_ptr<sys::HiveFileStore> m_hive;
  std::unique_ptr<sys::ScopedServices> m_services;
  ui::MessageBoxHook m_previousHook;
  monitor::MonitorState m_state;
  monitor::MonitorSheet m_sheet{m_state, monitor::kSheetCaption, 0};
  monitor::HardwarePage m_hardwarePage{m_state};
  monitor::DrivePage m_drivePage{m_state};
  monitor::MemoryPage m_memoryPage{m_state};
  bool m_created = false;
};

void SetCounters(benchmark::State& state, const exportcost::Accesses& a, const IoCounts& io) {
  state.counters["ports"] = static_cast<double>(a.ports);
  state.counters["bios_calls"] = static_cast<double>(a.biosCalls);
  state.counters["waits_40ms"] = static_cast<double>(a.waits);
  state.counters["read_syscalls"] = static_cast<double>(io.syscr);
  state.counters["read_bytes"] = static_cast<double>(io.rchar);
}

// `withPaint`: each tick is followed by the event loop's pass that repaints what it changed.
void BM_HardwarePageRefresh(benchmark::State& state, const exportcost::Road* road,
                            bool withPaint) {
  OpenSheet sheet(*road);
  if (!sheet.created()) {
    state.SkipWithError("the sheet did not open");
    return;
  }
  IoCounts io;
  const exportcost::Accesses accesses = exportcost::Traced(sheet.machine(), [&] {
    io = IoOf([&] { sheet.RefreshTick(); });
  });
  for (auto _ : state) {
    sheet.RefreshTick();
    if (withPaint) QCoreApplication::processEvents();
  }
  SetCounters(state, accesses, io);
}

void BM_SheetWatchTick(benchmark::State& state, const exportcost::Road* road) {
  OpenSheet sheet(*road);
  if (!sheet.created()) {
    state.SkipWithError("the sheet did not open");
    return;
  }
  IoCounts io;
  const exportcost::Accesses accesses = exportcost::Traced(sheet.machine(), [&] {
    io = IoOf([&] { sheet.WatchTick(); });
  });
  for (auto _ : state) sheet.WatchTick();
  SetCounters(state, accesses, io);
}

// What registering the program's resources costs at every start, before the first window: the
// dialog templates, the string table, and each icon and bitmap decoded from its artwork.
void BM_RegisterMonitorResources(benchmark::State& state) {
  EnsureApplication();
  for (auto _ : state) {
    ui::ClearResources();
    benchmark::DoNotOptimize(monitor::RegisterMonitorResources());
  }
  monitor::RegisterMonitorResources();
}
BENCHMARK(BM_RegisterMonitorResources)->Unit(benchmark::kMillisecond);

// The roads on which vardmon shows the hardware page (a board with the BIOS signature hands
// over to the companion program instead).
constexpr const exportcost::Road* RoadNamed(const char* name) {
  for (const exportcost::Road& road : exportcost::kRoads) {
    if (std::string_view(road.name) == name) return &road;
  }
  return nullptr;
}

const exportcost::Road* const kDemo = RoadNamed("Winbond30Driver");

BENCHMARK_CAPTURE(BM_HardwarePageRefresh, Winbond30Driver, RoadNamed("Winbond30Driver"), false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HardwarePageRefresh, Winbond30Direct, RoadNamed("Winbond30Direct"), false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HardwarePageRefresh, Winbond10, RoadNamed("Winbond10"), false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HardwarePageRefresh, Winbond30Smbus, RoadNamed("Winbond30Smbus"), false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HardwarePageRefresh, Ite, RoadNamed("Ite"), false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HardwarePageRefresh, ViaSouthbridge, RoadNamed("ViaSouthbridge"), false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HardwarePageRefresh, Winbond30DriverWithPaint, kDemo, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SheetWatchTick, Winbond30Driver, kDemo)->Unit(benchmark::kMicrosecond);

}  // namespace
