// mbsensors: the motherboard's sensors on the command line, through the sensor library's exports.
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "board_chip.h"
#include "changes.h"
#include "exports.h"
#include "fans.h"
#include "format.h"
#include "hwmon_source.h"
#include "mbs_version.h"
#include "output_files.h"
#include "raised_rights.h"
#include "serve.h"
#include "sensor_history.h"
#include "sensors_format.h"
#include "snapshot.h"
#include "usage.h"

namespace {

constexpr int kExitOk = 0, kExitNoHardware = 1, kExitUsage = 2, kExitFailure = 3, kExitNotTaken = 4;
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

// Columns of the terminal the text goes to: COLUMNS when set (as shells export it), else the
// terminal's own size; 0 (no limit) for a pipe or a file.
size_t TerminalColumns() {
  if (const char* columns = std::getenv("COLUMNS")) {
    char* rest = nullptr;
    long n = std::strtol(columns, &rest, 10);
    if (rest != columns && *rest == '\0' && n > 0 && n < 10000) return static_cast<size_t>(n);
  }
  winsize ws{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
    return ws.ws_col;
  return 0;
}

// What one pass found: the board's chip (absent when the library reaches none) and the kernel's.
struct Pass {
  const readings::Snapshot* board = nullptr;
  std::vector<kernel::Chip> kernelChips;
  const kernel::SensorHistory* kernelSeen = nullptr;  // while watching: lowest and highest seen
};

// The metrics with the fan controller's families added, when the readings come from the machine
// (not a simulated board of this process) and its hardware service runs fan control. They go
// before an OpenMetrics "# EOF", which must stay last.
std::string WithFanMetrics(const Options& opt, std::string text) {
  const char* sim = std::getenv("PYXDRV_SIM");
  if (!opt.board.empty() || (sim && *sim)) return text;
  const std::string fans = mbsensors::FanMetricsFromService();
  constexpr const char* kEof = "# EOF\n";
  if (text.size() >= 6 && text.compare(text.size() - 6, 6, kEof) == 0) text.insert(text.size() - 6, fans);
  else text += fans;
  return text;
}

std::string Render(const Options& opt, const Pass& pass, const mbsensors::Extremes* extremes) {
  const kernel::SensorsFormat form{opt.fahrenheit, opt.noAdapter};
  std::string warnings, text;
  if (opt.openmetrics) return WithFanMetrics(opt, mbsensors::FormatMetrics(pass.board, pass.kernelChips));
  if (opt.json) return mbsensors::FormatJson(pass.board, pass.kernelChips, mbsensors::IsoTimeNow());
  if (opt.sensorsJson || opt.raw) {
    std::vector<kernel::Chip> chips = kernel::AllChips(pass.board, pass.kernelChips, nullptr);
    text = opt.raw ? kernel::FormatSensorsRaw(chips, form, &warnings)
                   : kernel::FormatSensorsJson(chips, form, &warnings);
  } else {
    if (pass.board)
      text = mbsensors::FormatText(*pass.board, extremes, opt.outFile.empty() ? TerminalColumns() : 0);
    if (pass.board && !pass.kernelChips.empty()) text += "\n";
    text += kernel::FormatSensorsText(pass.kernelChips, form, &warnings, pass.kernelSeen);
  }
  std::fputs(warnings.c_str(), stderr);
  return text;
}

// Writes one pass to standard output or the -o file. A failed write of the file is said once
// until a write succeeds again, so a watch that keeps going does not flood the journal.
bool Emit(const Options& opt, const Pass& pass, const mbsensors::Extremes* extremes, bool redraw,
          bool* outputFailing) {
  std::string text = Render(opt, pass, extremes);
  const bool oneDocument = opt.json || opt.sensorsJson;

  if (!opt.outFile.empty()) {
    std::string error;
    if (!mbsensors::WriteOutputFile(opt.outFile, text, &error)) {
      if (!*outputFailing)
        std::fprintf(stderr, "mbsensors: %s%s\n", error.c_str(),
                     opt.watchSeconds > 0 ? "; tried again on every pass" : "");
      *outputFailing = true;
      return false;
    }
    if (*outputFailing) std::fprintf(stderr, "mbsensors: %s is written again\n", opt.outFile.c_str());
    *outputFailing = false;
    return true;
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
  return true;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "mbsensors: %s\n", message.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (sys::RaisedRights()) sys::KeepOnlyTrustedEnvironment();
  Options opt;
  std::string usageError;
  std::string watchText, listenText = mbsensors::kServeListen, cacheText = "1";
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
                 "the kernel sensors' configuration instead of /etc/sensors3.conf and /etc/sensors.d")
      ->type_name("FILE");
  app.add_flag("-s", opt.applySets,
               "run the set statements of the kernel sensors' configuration (root)");
  app.add_flag("--no-kernel", opt.noKernel, "leave out the kernel's hwmon chips");
  json->excludes(metrics)->excludes(sensorsJson)->excludes(raw);
  metrics->excludes(sensorsJson)->excludes(raw);
  sensorsJson->excludes(raw);
  app.add_option("-o,--output", opt.outFile,
                 "write the output to FILE atomically (temporary file and rename)")
      ->type_name("FILE");
  app.add_option("--watch", watchText,
                 "repeat every SECONDS (0.1 to 86400) until interrupted, with minimum and maximum")
      ->type_name("SECONDS");
  app.add_option("--log", opt.logFile, "with --watch: append one CSV row per pass to FILE")
      ->type_name("FILE");
  app.add_option("--set", opt.sets,
                 "change the hardware: " + mbsensors::ChangeSyntax() + "; may be repeated")
      ->type_name("NAME=VALUE")
      ->take_all();
  app.add_flag("--clear-intrusion", opt.clearIntrusion, "clear the chassis-intrusion latch");
  app.add_option("--board", opt.board, "run on a simulated board (the same as PYXDRV_SIM=FILE)")
      ->type_name("FILE");
  CLI::App* serve = app.add_subcommand(
      "serve", "serve the readings over HTTP for Prometheus (/metrics) until stopped");
  serve->add_option("--listen", listenText,
                    std::string("ADDRESS:PORT to listen on (default ") + mbsensors::kServeListen +
                        ", loopback only)")
      ->type_name("ADDRESS:PORT");
  serve->add_option("--cache", cacheText,
                    "SECONDS (0 to 60, default 1) a reading serves further scrapes")
      ->type_name("SECONDS");
  serve->fallthrough();  // --board and the other program options after `serve` belong to it
  const std::unique_ptr<mbsensors::FansCommand> fans = mbsensors::AddFansCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    return Usage(mbsensors::UsageMessage(e, app.remaining()));
  }

  // The fans are the service's: no library, no readings of this process.
  if (fans->fans->parsed()) return mbsensors::RunFans(*fans);

  // Every argument is checked before the library is loaded, since loading it touches the hardware.
  if (!watchText.empty() &&
      !mbsensors::ParseSeconds("--watch", watchText, 0.1, 86400, &opt.watchSeconds, &usageError))
    return Usage(usageError);
  if (!opt.logFile.empty() && watchText.empty())
    return Usage("--log FILE writes one row per pass of --watch SECONDS: give --watch too");
  if (!opt.board.empty() && access(opt.board.c_str(), R_OK) != 0)
    return Usage("--board " + opt.board + ": " + std::strerror(errno) +
                 " (a board file such as boards/demo.toml)");
  mbsensors::ServeOptions serveOptions;
  if (serve->parsed()) {
    if (opt.json || opt.openmetrics || opt.sensorsJson || opt.raw || opt.applySets ||
        !opt.outFile.empty() || !watchText.empty() || !opt.logFile.empty() || !opt.sets.empty() ||
        opt.clearIntrusion)
      return Usage("serve takes only --listen, --cache, --board, --no-kernel and -c FILE");
    auto listen = mbsensors::ParseListenAddress(listenText, &usageError);
    if (!listen) return Usage(usageError);
    serveOptions.listen = *listen;
    if (!mbsensors::ParseSeconds("--cache", cacheText, 0, 60, &serveOptions.cacheSeconds, &usageError))
      return Usage(usageError);
  }
  std::vector<mbsensors::Change> changes;
  for (const std::string& s : opt.sets) {
    mbsensors::Change c{};
    std::string error;
    if (!mbsensors::ParseChange(s, &c, &error)) return Usage(error);
    changes.push_back(c);
  }
  if (!opt.board.empty()) setenv("PYXDRV_SIM", opt.board.c_str(), 1);
  // Started with raised rights, the program lets the sensor library attach (by its installed
  // path) while it has them, and gives them up before it reads any file or listens anywhere;
  // the pass below finds the library loaded.
  if (sys::RaisedRights()) {
    readings::Exports attached;
    std::string why;
    readings::OpenSensorLibrary(&attached, &why);
    if (const std::string problem = sys::DropRaisedRights(); !problem.empty()) {
      std::fprintf(stderr, "mbsensors: started with raised rights, refusing to run: %s\n",
                   problem.c_str());
      return kExitFailure;
    }
  }
  const bool changing = !changes.empty() || opt.clearIntrusion;
  // Started with raised rights (set-user-ID or set-group-ID), the caller's own configuration
  // file would be read, and its set statements written, with rights the caller does not have.
  if (getauxval(AT_SECURE) != 0 && (!opt.sensorsConfig.empty() || opt.applySets)) {
    std::fprintf(stderr, "mbsensors: running with raised privileges: -c and -s are refused\n");
    return kExitUsage;
  }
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

  bool allTaken = true;
  for (const mbsensors::Change& c : changes) {
    const mbsensors::ChangeOutcome outcome = mbsensors::ApplyChange(lib, c);
    if (outcome.taken) std::printf("%s\n", outcome.text.c_str());
    else std::fprintf(stderr, "mbsensors: %s\n", outcome.text.c_str());
    allTaken = allTaken && outcome.taken;
  }
  if (opt.clearIntrusion) {
    lib.W_CaseO_Clear();
    if (const std::string refusal = mbsensors::LastRefusal(lib); !refusal.empty()) {
      std::fprintf(stderr, "mbsensors: %s\n", refusal.c_str());
      allTaken = false;
    } else {
      std::printf("intrusion: cleared\n");
    }
  }
  if (changing) {
    std::fflush(stdout);
    return allTaken ? kExitOk : kExitNotTaken;
  }

  Pass pass;
  pass.kernelChips = readKernel();
  for (const kernel::Chip& c : pass.kernelChips)
    if (haveBoard && kernel::IsBoardChip(snap.hardware, c)) {
      haveBoard = false;
      boardMissing = "the board's chip is served by the kernel driver " + c.prefix;
    }
  if (haveBoard) pass.board = &snap;
  if (serve->parsed()) {
    // With nothing found the exporter still answers, with mbsensors_up 0: a kernel chip can
    // appear later (its driver loaded), and an alert can tell "no readings" from "exporter down".
    if (!haveBoard && pass.kernelChips.empty())
      std::fprintf(stderr, "mbsensors: %s%s; serving mbsensors_up 0\n", boardMissing.c_str(),
                   opt.noKernel ? "" : ", no kernel hwmon chips either");
    const std::string found = haveBoard ? snap.hardware.chipName
                                        : std::to_string(pass.kernelChips.size()) + " kernel hwmon chips";
    return mbsensors::Serve(serveOptions, found, [&] {
      if (haveBoard) snap.readings = readings::ReadSensors(lib, snap.hardware);
      pass.kernelChips = readKernel();
      return WithFanMetrics(opt, mbsensors::FormatMetrics(pass.board, pass.kernelChips));
    });
  }
  bool outputFailing = false;
  if (!haveBoard && pass.kernelChips.empty()) {
    // Nothing anywhere: say so; the machine-readable forms still get a document that says it
    // ("hardware": null, mbsensors_up 0), so that a scrape sees a value rather than no file.
    std::fprintf(stderr, "mbsensors: %s%s\n", boardMissing.c_str(),
                 opt.noKernel ? "" : "; no kernel hwmon chips either");
    if (opt.json || opt.openmetrics || opt.sensorsJson) Emit(opt, pass, nullptr, false, &outputFailing);
    return kExitNoHardware;
  }
  if (opt.watchSeconds <= 0) {
    if (haveBoard) snap.readings = readings::ReadSensors(lib, snap.hardware);
    return Emit(opt, pass, nullptr, false, &outputFailing) ? kExitOk : kExitFailure;
  }

  mbsensors::CsvLog log;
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
  kernel::SensorHistory kernelSeen;
  pass.kernelSeen = &kernelSeen;
  std::vector<std::string> columns;
  bool anyFailed = false;
  while (!gStop) {
    if (haveBoard) {
      snap.readings = readings::ReadSensors(lib, snap.hardware);
      extremes.Add(snap.readings);
      if (!opt.logFile.empty()) {
        // The columns are those of the first pass, so that every row fits the header.
        if (columns.empty()) columns = mbsensors::CsvColumns(snap.readings);
        const mbsensors::CsvLog::Outcome logged =
            log.Append(mbsensors::CsvHeader(columns),
                       mbsensors::CsvRow(columns, mbsensors::IsoTimeNow(), snap.readings));
        if (!logged.message.empty()) std::fprintf(stderr, "mbsensors: %s\n", logged.message.c_str());
        anyFailed = anyFailed || !logged.written;
      }
    }
    pass.kernelChips = readKernel();
    kernelSeen.Add(pass.kernelChips, kernel::SensorHistory::Clock::now());
    // A failed pass is tried again on the next one: the watch keeps the file as fresh as it can.
    if (!Emit(opt, pass, &extremes, redraw, &outputFailing)) anyFailed = true;
    SleepInterruptibly(opt.watchSeconds);
  }
  return anyFailed ? kExitFailure : kExitOk;
}
