// mbsensors: the motherboard's sensors on the command line, through the sensor library's exports.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "board_chip.h"
#include "changes.h"
#include "exports.h"
#include "format.h"
#include "hwmon_source.h"
#include "mbs_version.h"
#include "sensors_format.h"
#include "snapshot.h"

namespace {

constexpr int kExitOk = 0, kExitNoHardware = 1, kExitUsage = 2, kExitFailure = 3;
constexpr const char* kVersion = MBS_VERSION_STRING;

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

struct Options {
  bool json = false, openmetrics = false, clearIntrusion = false;
  // The forms and switches of lm-sensors' `sensors`: -j, -u, -f, -A, -c, -s.
  bool sensorsJson = false, raw = false, fahrenheit = false, noAdapter = false, applySets = false;
  bool noKernel = false;
  std::string outFile, logFile, board, sensorsConfig;
  double watchSeconds = 0;
  std::vector<std::string> sets;
};

// Sleeps up to `seconds`, waking early when Ctrl-C asks to stop.
void SleepInterruptibly(double seconds) {
  timespec left{static_cast<time_t>(seconds),
                static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
  while (!gStop && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

class CsvLog {
 public:
  bool Open(const std::string& path, std::string* error) {
    m_file = std::fopen(path.c_str(), "a");
    if (!m_file) {
      *error = path + ": " + std::strerror(errno);
      return false;
    }
    m_needHeader = std::ftell(m_file) == 0;
    return true;
  }
  ~CsvLog() {
    if (m_file) std::fclose(m_file);
  }
  // One row per pass, flushed at once so that a crash loses at most the pass in flight.
  void Append(const std::vector<readings::Reading>& readings, const std::string& time) {
    if (!m_file) return;
    if (m_columns.empty()) m_columns = mbsensors::CsvColumns(readings);
    if (m_needHeader) {
      std::fputs(mbsensors::CsvHeader(m_columns).c_str(), m_file);
      m_needHeader = false;
    }
    std::fputs(mbsensors::CsvRow(m_columns, time, readings).c_str(), m_file);
    std::fflush(m_file);
    fdatasync(fileno(m_file));
  }

 private:
  std::FILE* m_file = nullptr;
  bool m_needHeader = false;
  std::vector<std::string> m_columns;
};

// What one pass found: the board's chip (absent when the library reaches none) and the kernel's.
struct Pass {
  const readings::Snapshot* board = nullptr;
  std::vector<kernel::Chip> kernelChips;
};

std::string Render(const Options& opt, const Pass& pass, const mbsensors::Extremes* extremes) {
  const kernel::SensorsFormat form{opt.fahrenheit, opt.noAdapter};
  std::string warnings, text;
  if (opt.openmetrics) return mbsensors::FormatMetrics(pass.board, pass.kernelChips);
  if (opt.json) return mbsensors::FormatJson(pass.board, pass.kernelChips, mbsensors::IsoTimeNow());
  if (opt.sensorsJson || opt.raw) {
    std::vector<kernel::Chip> chips;
    if (pass.board) chips.push_back(mbsensors::BoardChip(*pass.board));
    chips.insert(chips.end(), pass.kernelChips.begin(), pass.kernelChips.end());
    text = opt.raw ? kernel::FormatSensorsRaw(chips, form, &warnings)
                   : kernel::FormatSensorsJson(chips, form, &warnings);
  } else {
    if (pass.board) text = mbsensors::FormatText(*pass.board, extremes);
    if (pass.board && !pass.kernelChips.empty()) text += "\n";
    text += kernel::FormatSensorsText(pass.kernelChips, form, &warnings);
  }
  std::fputs(warnings.c_str(), stderr);
  return text;
}

int Emit(const Options& opt, const Pass& pass, const mbsensors::Extremes* extremes, bool redraw) {
  std::string text = Render(opt, pass, extremes);
  const bool oneDocument = opt.json || opt.sensorsJson;

  if (!opt.outFile.empty()) {
    std::string error;
    // Replaced whole, so a reader (node_exporter's textfile collector) never sees half a file;
    // readable by others as a file created under the process's umask would be.
    const mode_t mask = umask(0);
    umask(mask);
    if (!sys::ReplaceFileAtomically(opt.outFile, text, 0644 & ~mask, &error)) {
      std::fprintf(stderr, "mbsensors: %s\n", error.c_str());
      return kExitFailure;
    }
    return kExitOk;
  }
  if (redraw) std::fputs("\033[H\033[2J", stdout);  // home and clear: the screen redrawn in place
  else if (opt.watchSeconds > 0 && !oneDocument) std::printf("--- %s\n", mbsensors::IsoTimeNow().c_str());
  if (oneDocument && opt.watchSeconds > 0) {
    // One document per line while watching.
    std::string line;
    for (char c : text)
      if (c != '\n') line += c;
    text = line + "\n";
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  CLI::App app{"Shows the motherboard's voltages, temperatures, fans and alarms.", "mbsensors"};
  app.set_version_flag("--version", std::string("mbsensors ") + kVersion);
  auto* json = app.add_flag("--json", opt.json, "one JSON document (schema mbsensors/1)");
  auto* metrics = app.add_flag("--openmetrics", opt.openmetrics,
                               "Prometheus text exposition, for node_exporter's textfile collector");
  auto* sensorsJson = app.add_flag("-j", opt.sensorsJson,
                                   "JSON in the layout of `sensors -j`: chip, label, subfeature");
  auto* raw = app.add_flag("-u", opt.raw, "raw subfeatures, as `sensors -u` prints them");
  app.add_flag("-f,--fahrenheit", opt.fahrenheit, "temperatures in degrees Fahrenheit");
  app.add_flag("-A,--no-adapter", opt.noAdapter, "no adapter line for each chip");
  app.add_option("-c,--config-file", opt.sensorsConfig,
                 "the kernel sensors' configuration instead of /etc/sensors3.conf and /etc/sensors.d");
  app.add_flag("-s", opt.applySets,
               "run the set statements of the kernel sensors' configuration (root)");
  app.add_flag("--no-kernel", opt.noKernel, "leave out the kernel's hwmon chips");
  json->excludes(metrics)->excludes(sensorsJson)->excludes(raw);
  metrics->excludes(sensorsJson)->excludes(raw);
  sensorsJson->excludes(raw);
  app.add_option("-o,--output", opt.outFile,
                 "write the output to FILE atomically (temporary file and rename)");
  auto* watch = app.add_option("--watch", opt.watchSeconds,
                               "repeat every SECONDS until interrupted, with minimum and maximum")
                    ->check(CLI::Range(0.1, 86400.0));
  app.add_option("--log", opt.logFile, "with --watch: append one CSV row per pass to FILE")
      ->needs(watch);
  app.add_option("--set", opt.sets,
                 "change the hardware: " + mbsensors::ChangeSyntax() + "; may be repeated")
      ->take_all();
  app.add_flag("--clear-intrusion", opt.clearIntrusion, "clear the chassis-intrusion latch");
  app.add_option("--board", opt.board, "run on a simulated board (the same as PYXDRV_SIM=FILE)")
      ->check(CLI::ExistingFile);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  // Every change is checked before the library is loaded, since loading it touches the hardware.
  std::vector<mbsensors::Change> changes;
  for (const std::string& s : opt.sets) {
    mbsensors::Change c{};
    std::string error;
    if (!mbsensors::ParseChange(s, &c, &error)) {
      std::fprintf(stderr, "mbsensors: %s\n", error.c_str());
      return kExitUsage;
    }
    changes.push_back(c);
  }
  if (!opt.board.empty()) setenv("PYXDRV_SIM", opt.board.c_str(), 1);
  const bool changing = !changes.empty() || opt.clearIntrusion;
  if (opt.applySets && (changing || opt.noKernel)) {
    std::fprintf(stderr, "mbsensors: -s runs the kernel sensors' set statements alone\n");
    return kExitUsage;
  }

  // The kernel's chips. A configuration named on the command line must open; the default one
  // failing (no sysfs, say) only costs the kernel's chips. Statements libsensors could not parse
  // are reported as `sensors` reports them, and the rest applies.
  std::unique_ptr<kernel::HwmonSource> hwmon;
  std::string error;
  if (!opt.noKernel && !changing) {
    hwmon = kernel::HwmonSource::Open(opt.sensorsConfig, &error);
    if (!hwmon) {
      std::fprintf(stderr, "mbsensors: %s\n", error.c_str());
      if (!opt.sensorsConfig.empty() || opt.applySets) return kExitUsage;
    } else {
      std::fputs(hwmon->ConfigWarnings().c_str(), stderr);
    }
  }
  if (opt.applySets) {
    std::vector<std::string> failures = hwmon->ApplySets();
    for (const std::string& f : failures) std::fprintf(stderr, "mbsensors: %s\n", f.c_str());
    return failures.empty() ? kExitOk : kExitFailure;
  }
  auto readKernel = [&] { return hwmon ? hwmon->Read() : std::vector<kernel::Chip>{}; };

  readings::Exports lib;
  readings::Snapshot snap;
  std::string boardMissing;  // why the board's chip is not there
  if (!readings::OpenSensorLibrary(&lib, &error)) {
    boardMissing = error;
  } else {
    snap.hardware = readings::ProbeHardware(lib);
    if (snap.hardware.chipKind == 0)
      boardMissing = std::string("no monitoring hardware found") +
                     (snap.hardware.platformCode == 0 ? "" : " (no known chip answered)");
  }
  bool haveBoard = boardMissing.empty();
  if (!haveBoard && changing) {
    std::fprintf(stderr, "mbsensors: %s\n", boardMissing.c_str());
    return kExitNoHardware;
  }

  for (const mbsensors::Change& c : changes)
    std::printf("%s\n", mbsensors::ApplyChange(lib, c).c_str());
  if (opt.clearIntrusion) {
    lib.W_CaseO_Clear();
    std::printf("intrusion: cleared\n");
  }
  if (changing) return kExitOk;

  Pass pass;
  pass.kernelChips = readKernel();
  for (const kernel::Chip& c : pass.kernelChips)
    if (haveBoard && mbsensors::IsBoardChip(snap.hardware, c)) {
      haveBoard = false;
      boardMissing = "the board's chip is served by the kernel driver " + c.prefix;
    }
  if (haveBoard) pass.board = &snap;
  if (!haveBoard && pass.kernelChips.empty()) {
    // Nothing anywhere: say so; the machine-readable forms still get a document that says it
    // ("hardware": null, mbsensors_up 0), so that a scrape sees a value rather than no file.
    std::fprintf(stderr, "mbsensors: %s%s\n", boardMissing.c_str(),
                 opt.noKernel ? "" : "; no kernel hwmon chips either");
    if (opt.json || opt.openmetrics || opt.sensorsJson) Emit(opt, pass, nullptr, false);
    return kExitNoHardware;
  }
  if (opt.watchSeconds <= 0) {
    if (haveBoard) snap.readings = readings::ReadSensors(lib, snap.hardware);
    return Emit(opt, pass, nullptr, false);
  }

  CsvLog log;
  if (!opt.logFile.empty() && !log.Open(opt.logFile, &error)) {
    std::fprintf(stderr, "mbsensors: cannot open the log %s\n", error.c_str());
    return kExitFailure;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  const bool redraw = opt.outFile.empty() && !opt.json && !opt.sensorsJson && !opt.openmetrics && isatty(STDOUT_FILENO);
  mbsensors::Extremes extremes;
  while (!gStop) {
    if (haveBoard) {
      snap.readings = readings::ReadSensors(lib, snap.hardware);
      extremes.Add(snap.readings);
      log.Append(snap.readings, mbsensors::IsoTimeNow());
    }
    pass.kernelChips = readKernel();
    if (int rc = Emit(opt, pass, &extremes, redraw); rc != kExitOk) return rc;
    SleepInterruptibly(opt.watchSeconds);
  }
  return kExitOk;
}
