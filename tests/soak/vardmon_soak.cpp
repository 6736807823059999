// vardmon_soak BOARD [TICKS]: the monitor program's sheet with its three pages, built as the
// start-up routine builds it, on a simulated board driven through TICKS seconds of simulated time
// (3600 unless given). Every alert is checked against the board's fault schedule, in order; the
// open files are counted and the resident memory read at tick 60 and at the end.
// Exit codes: 0 all as expected, 1 an alert or the open files differ, 2 the run could not start.
#include <QApplication>
#include <QCoreApplication>

#include <dirent.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "alerts.h"
#include "attach.h"
#include "drivepage.h"
#include "hardwarepage.h"
#include "machine.h"
#include "mbsense.h"
#include "memorypage.h"
#include "monitorapp.h"
#include "monitorsheet.h"
#include "resources/resource_ids.h"
#include "sensorworker.h"
#include "services.h"
#include "simcontrol.h"
#include "soak_schedule.h"
#include "testing.h"
#include "ui.h"

// With valgrind's headers the run can ask massif for a snapshot of the heap at each sample.
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define SOAK_HAVE_VALGRIND 1
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFault = 1;
constexpr int kExitCannotRun = 2;
constexpr int kDefaultTicks = 3600;
constexpr int kFirstSampleTick = 60;
constexpr int kMaxReportedMismatches = 10;

struct Alert {
  std::string text;
  std::string caption;
  ui::MessageIcon icon = ui::MessageIcon::None;
  ui::MessageButtons buttons = ui::MessageButtons::Ok;
  bool operator==(const Alert&) const = default;
};

struct ProcessSample {
  int tick = 0;
  int openFiles = 0;
  long rssKb = 0;
  long peakRssKb = 0;
};

// Entries of /proc/self/fd, less the one the listing itself holds open. Only descriptors below
// the process's own limit count: a tool running the program (valgrind) keeps its files above it.
int CountOpenFiles() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (std::strtoull(entry->d_name, nullptr, 10) < limit.rlim_cur) ++count;
  }
  closedir(dir);
  return count - 1;
}

// A "Name:   1234 kB" line of /proc/self/status.
long StatusKb(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name + ":")) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return -1;
}

// Under massif with VARDMON_SOAK_SNAPSHOTS=DIR: the heap at this tick in DIR/tickN.massif, so
// that the heap at the first sample and at the end can be set side by side.
void HeapSnapshot(int tick) {
#ifdef SOAK_HAVE_VALGRIND
  const char* dir = std::getenv("VARDMON_SOAK_SNAPSHOTS");
  if (RUNNING_ON_VALGRIND == 0 || dir == nullptr || *dir == '\0') return;
  const std::string command =
      "snapshot " + std::string(dir) + "/tick" + std::to_string(tick) + ".massif";
  VALGRIND_MONITOR_COMMAND(command.c_str());
#else
  (void)tick;
#endif
}

ProcessSample Sample(int tick) {
  HeapSnapshot(tick);
  return ProcessSample{tick, CountOpenFiles(), StatusKb("VmRSS"), StatusKb("VmHWM")};
}

// A bare file name not found here is one of the project's boards.
std::string BoardPath(const std::string& argument) {
  if (argument.find('/') != std::string::npos || std::filesystem::exists(argument)) return argument;
  return std::string(MBS_BOARDS_DIR) + "/" + argument;
}

std::optional<int> ParseTicks(const char* text) {
  int ticks = 0;
  const std::string_view view(text);
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), ticks);
  if (error != std::errc() || end != view.data() + view.size() || ticks < 1) return std::nullopt;
  return ticks;
}

// The row states that a refresh at `seconds` gives, and the alerts of the rows entering alarm.
class Expectation {
 public:
  explicit Expectation(const soak::Board& board) : m_board(board) {
    for (const soak::AlarmRow& row : soak::PageRows()) m_rows.push_back(Bind(row));
  }

  // Whether every row can be judged exactly; *why says which cannot.
  bool Judgeable(std::string* why) const {
    for (const BoundRow& bound : m_rows) {
      if (bound.present && !m_board.CheckJudgeable(*bound.row, bound.limits, why)) return false;
    }
    return true;
  }

  void Refresh(double seconds, std::vector<Alert>* alerts) {
    for (BoundRow& bound : m_rows) {
      if (!bound.present) continue;
      const bool alarm = m_board.InAlarm(*bound.row, bound.limits, seconds);
      if (alarm && !bound.lastAlarm) {
        alerts->push_back(Alert{monitor::FormatAlert(bound.row->alertFormat, bound.row->label),
                                monitor::kAlertCaption, ui::MessageIcon::Exclamation,
                                ui::MessageButtons::Ok});
      }
      bound.lastAlarm = alarm;
    }
  }

 private:
  struct BoundRow {
    const soak::AlarmRow* row;
    soak::RowLimits limits;
    bool present;
    bool lastAlarm = false;
  };

  // The limits the hardware holds for the row and whether its CPU is fitted, as the chip reports
  // them at start; nothing in the run writes them.
  static BoundRow Bind(const soak::AlarmRow& row) {
    BoundRow bound{&row, {}, true};
    if (row.cpu != 0) {
      int32_t vid = 0;
      W_Get_VIDVcore(row.cpu, &vid);
      bound.present = vid != 0;
    }
    int32_t high = 0;
    int32_t low = 0;
    switch (row.rule) {
      case soak::RowRule::Window: W_Get_VINLimitValue(row.index, &high, &low); break;
      case soak::RowRule::AboveHigh: W_Get_TempLimitValue(row.index, &high, &low); break;
      case soak::RowRule::BelowLow: W_Get_FanLoLimit(row.index, &low); break;
      case soak::RowRule::NoReading:
      case soak::RowRule::Battery: break;
    }
    bound.limits = soak::RowLimits{double(low), double(high)};
    return bound;
  }

  const soak::Board& m_board;
  std::vector<BoundRow> m_rows;
};

// The watch of the disks and the memory runs on the real system's figures (so that its reads of
// the mount table and of statvfs count in the open files), with its alerts switched off and its
// limits at 0 so that the host's state cannot add a box or change the tab.
bool StoreQuietWatchSettings(sys::HiveFileStore& store) {
  const sys::RegNamedValue values[] = {
      {"hdLimit", sys::RegValue::Dword(0)},  {"hdcheck", sys::RegValue::Dword(0)},
      {"memLimit", sys::RegValue::Dword(0)}, {"memcheck", sys::RegValue::Dword(0)},
  };
  return store.SetValues("Software\\Calverra\\Vivur Overi Zuvurirezi", values).ok();
}

void ProcessEvents() {
  QCoreApplication::processEvents();
  ui::testing::FlushDeletes();
}

const char* IconName(ui::MessageIcon icon) {
  return icon == ui::MessageIcon::Exclamation ? "exclamation" : "other icon";
}

void PrintAlert(const char* side, const Alert* alert) {
  if (alert == nullptr) {
    std::printf("    %s: none\n", side);
    return;
  }
  std::printf("    %s: \"%.60s...\" (%s, %s, %s)\n", side, alert->text.c_str(),
              alert->caption.c_str(), IconName(alert->icon),
              alert->buttons == ui::MessageButtons::Ok ? "OK" : "other buttons");
}

// Compares each tick's alerts with the expected ones as the run goes and keeps only counts, so
// that an hour of alerts does not grow the heap being measured.
class AlertTally {
 public:
  AlertTally() : m_expected(soak::PageRows().size() + 1), m_recorded(soak::PageRows().size() + 1) {}

  void Tick(int tick, const std::vector<Alert>& expected, const std::vector<Alert>& recorded) {
    for (const Alert& alert : expected) ++m_expected[RowOf(alert)];
    for (const Alert& alert : recorded) ++m_recorded[RowOf(alert)];
    if (expected == recorded) return;
    ++m_differingTicks;
    if (m_differingTicks > kMaxReportedMismatches) return;
    std::printf("  tick %d: alerts differ\n", tick);
    for (size_t i = 0; i < std::max(expected.size(), recorded.size()); ++i) {
      PrintAlert("expected", i < expected.size() ? &expected[i] : nullptr);
      PrintAlert("recorded", i < recorded.size() ? &recorded[i] : nullptr);
    }
  }

  bool Matches() const { return m_differingTicks == 0; }

  void Print() const {
    const auto sum = [](const std::vector<long>& counts) {
      return std::accumulate(counts.begin(), counts.end(), 0L);
    };
    std::printf("alerts: %ld expected, %ld recorded\n", sum(m_expected), sum(m_recorded));
    const std::span<const soak::AlarmRow> rows = soak::PageRows();
    for (size_t row = 0; row <= rows.size(); ++row) {
      if (m_expected[row] == 0 && m_recorded[row] == 0) continue;
      std::printf("  %-12s %5ld expected, %5ld recorded\n",
                  row < rows.size() ? rows[row].label : "(other)", m_expected[row],
                  m_recorded[row]);
    }
    if (m_differingTicks == 0) {
      std::printf("alerts in order: as expected\n");
    } else {
      std::printf("alerts in order: DIFFERENT in %d ticks\n", m_differingTicks);
    }
  }

 private:
  // The row whose alert text this is; the last slot for any other box.
  static size_t RowOf(const Alert& alert) {
    const std::span<const soak::AlarmRow> rows = soak::PageRows();
    for (size_t row = 0; row < rows.size(); ++row) {
      if (alert.text == monitor::FormatAlert(rows[row].alertFormat, rows[row].label)) return row;
    }
    return rows.size();
  }

  std::vector<long> m_expected;
  std::vector<long> m_recorded;
  int m_differingTicks = 0;
};

int Run(const std::string& boardPath, int ticks) {
  std::string error;
  const std::optional<soak::Board> schedule = soak::Board::Load(boardPath, &error);
  if (!schedule) {
    std::fprintf(stderr, "vardmon_soak: %s\n", error.c_str());
    return kExitCannotRun;
  }
  std::shared_ptr<boardsim::Machine> machine = boardsim::Machine::LoadFile(boardPath, &error);
  if (!machine) {
    std::fprintf(stderr, "vardmon_soak: %s\n", error.c_str());
    return kExitCannotRun;
  }

  char pattern[] = "/tmp/vardmon_soak.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("vardmon_soak: mkdtemp");
    return kExitCannotRun;
  }
  // The settings' hive lives in a directory of its own, removed however the run ends.
  struct TempDir {
    std::string path;
    ~TempDir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } tempDir{pattern};
  sys::HiveFileStore registry(tempDir.path + "/HKEY_LOCAL_MACHINE.reg");
  sys::RecordingLauncher launcher;
  if (!StoreQuietWatchSettings(registry)) {
    std::fprintf(stderr, "vardmon_soak: cannot write the settings in %s\n", tempDir.path.c_str());
    return kExitCannotRun;
  }
  sys::ScopedServices services(sys::ServiceOverrides{&registry, nullptr, nullptr, nullptr,
                                                     nullptr, &launcher});

  pyxdrv::UseSimulatedMachine(machine);
  mbsense::ResetStateForTest();
  mbsense::Attach();

  int exitCode = kExitOk;
  int32_t signature = 0;
  W_IsQXR(&signature);
  Expectation expectation(*schedule);
  if (signature != 0) {
    std::fprintf(stderr, "vardmon_soak: %s carries the maker's BIOS signature: the program hands "
                         "over to the companion and shows no sheet\n", boardPath.c_str());
    exitCode = kExitCannotRun;
  } else if (!expectation.Judgeable(&error)) {
    std::fprintf(stderr, "vardmon_soak: %s: %s\n", boardPath.c_str(), error.c_str());
    exitCode = kExitCannotRun;
  }

  if (exitCode == kExitOk) {
    std::vector<Alert> recorded;
    std::vector<Alert> expected;
    AlertTally tally;
    const ui::MessageBoxHook previousHook =
        ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
          recorded.push_back(Alert{request.text, request.caption, request.icon, request.buttons});
          return ui::MessageResult::Ok;
        });

    // As the start-up routine: the sheet, the hardware page only with monitoring hardware.
    monitor::RegisterMonitorResources();
    monitor::MonitorState state;
    monitor::MonitorSheet sheet(state, monitor::kSheetCaption, 0);
    int32_t kind = 0;
    W_IsHWM(&kind);
    monitor::HardwarePage hardwarePage(state);
    monitor::DrivePage drivePage(state);
    monitor::MemoryPage memoryPage(state);
    monitor::AddSheetPages(sheet, kind, hardwarePage, drivePage, memoryPage);

    // The page's first refresh runs as its window is made.
    if (kind != 0) expectation.Refresh(double(machine->NowMs()) / 1000.0, &expected);
    if (!sheet.Create()) {
      std::fprintf(stderr, "vardmon_soak: the sheet could not be created\n");
      exitCode = kExitCannotRun;
    }
    ProcessEvents();
    tally.Tick(0, expected, recorded);

    ProcessSample first{};
    int timerFaults = 0;
    int clockMoves = 0;
    for (int tick = 1; exitCode == kExitOk && tick <= ticks; ++tick) {
      expected.clear();
      recorded.clear();
      machine->AdvanceMs(1000);
      const uint64_t before = machine->NowMs();
      if (kind != 0) {
        expectation.Refresh(double(before) / 1000.0, &expected);
        if (!ui::testing::FireTimer(hardwarePage, monitor::kRefreshTimerId)) ++timerFaults;
        monitor::SensorWorker::Instance().Settle();
      }
      if (!ui::testing::FireTimer(sheet, monitor::kWatchTimerId)) ++timerFaults;
      // A refresh that let simulated time pass could have read across a fault's edge.
      if (machine->NowMs() != before) ++clockMoves;
      ProcessEvents();
      tally.Tick(tick, expected, recorded);
      if (tick == std::min(kFirstSampleTick, ticks)) first = Sample(tick);
    }
    const ProcessSample last = Sample(ticks);
    ui::SetMessageBoxHook(previousHook);
    if (sheet.HasWindow()) ui::testing::SysCommand(sheet, ui::kScClose);
    ProcessEvents();

    if (exitCode == kExitOk) {
      std::printf("board: %s\n", boardPath.c_str());
      std::printf("simulated time: %d s (%d ticks of the page's refresh and the sheet's watch)\n",
                  ticks, ticks);
      tally.Print();
      std::printf("open files: %d at tick %d, %d at tick %d\n", first.openFiles, first.tick,
                  last.openFiles, last.tick);
      std::printf("resident memory: %ld kB at tick %d, %ld kB at tick %d (peak %ld kB)\n",
                  first.rssKb, first.tick, last.rssKb, last.tick, last.peakRssKb);
      if (timerFaults) std::printf("timers not running when their tick came: %d\n", timerFaults);
      if (clockMoves) std::printf("ticks in which simulated time passed: %d\n", clockMoves);
      const bool filesSteady = first.openFiles == last.openFiles && last.openFiles >= 0;
      if (!filesSteady) std::printf("open files: DIFFERENT\n");
      if (!tally.Matches() || !filesSteady || timerFaults || clockMoves) exitCode = kExitFault;
    }
  }

  mbsense::Detach();
  pyxdrv::UseSimulatedMachine(nullptr);
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: vardmon_soak BOARD [TICKS]\n"
                         "  BOARD  a board file, or the name of one in %s\n"
                         "  TICKS  seconds of simulated time (default %d)\n",
                 MBS_BOARDS_DIR, kDefaultTicks);
    return kExitCannotRun;
  }
  int ticks = kDefaultTicks;
  if (argc == 3) {
    const std::optional<int> parsed = ParseTicks(argv[2]);
    if (!parsed) {
      std::fprintf(stderr, "vardmon_soak: TICKS must be a whole number of at least 1\n");
      return kExitCannotRun;
    }
    ticks = *parsed;
  }
  // The soak never needs a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return Run(BoardPath(argv[1]), ticks);
}
