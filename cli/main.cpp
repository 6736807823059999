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
#include "changes.h"
#include "exports.h"
#include "format.h"
#include "snapshot.h"

namespace {

constexpr int kExitOk = 0, kExitNoHardware = 1, kExitUsage = 2, kExitFailure = 3;
constexpr const char* kVersion = "1.6.0";

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

struct Options {
  bool json = false, openmetrics = false, clearIntrusion = false;
  std::string outFile, logFile, board;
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

int Emit(const Options& opt, const readings::Snapshot& snap, const mbsensors::Extremes* extremes,
         bool redraw) {
  std::string text;
  if (opt.openmetrics) text = mbsensors::FormatOpenMetrics(snap);
  else if (opt.json) text = mbsensors::FormatJson(snap, mbsensors::IsoTimeNow());
  else text = mbsensors::FormatText(snap, extremes);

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
  else if (opt.watchSeconds > 0 && !opt.json) std::printf("--- %s\n", mbsensors::IsoTimeNow().c_str());
  if (opt.json && opt.watchSeconds > 0) {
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
  json->excludes(metrics);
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

  readings::Exports lib;
  std::string error;
  if (!readings::OpenSensorLibrary(&lib, &error)) {
    std::fprintf(stderr, "mbsensors: %s\n", error.c_str());
    return kExitNoHardware;
  }
  readings::Snapshot snap;
  snap.hardware = readings::ProbeHardware(lib);
  if (snap.hardware.chipKind == 0) {
    std::fprintf(stderr, "mbsensors: no monitoring hardware found%s\n",
                 snap.hardware.platformCode == 0 ? "" : " (no known chip answered)");
    return kExitNoHardware;
  }

  for (const mbsensors::Change& c : changes)
    std::printf("%s\n", mbsensors::ApplyChange(lib, c).c_str());
  if (opt.clearIntrusion) {
    lib.W_CaseO_Clear();
    std::printf("intrusion: cleared\n");
  }
  if (!changes.empty() || opt.clearIntrusion) return kExitOk;

  if (opt.watchSeconds <= 0) {
    snap.readings = readings::ReadSensors(lib, snap.hardware);
    return Emit(opt, snap, nullptr, false);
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
  const bool redraw = opt.outFile.empty() && !opt.json && !opt.openmetrics && isatty(STDOUT_FILENO);
  mbsensors::Extremes extremes;
  while (!gStop) {
    snap.readings = readings::ReadSensors(lib, snap.hardware);
    extremes.Add(snap.readings);
    log.Append(snap.readings, mbsensors::IsoTimeNow());
    if (int rc = Emit(opt, snap, &extremes, redraw); rc != kExitOk) return rc;
    SleepInterruptibly(opt.watchSeconds);
  }
  return kExitOk;
}
