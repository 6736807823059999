// mbsensors: the motherboard's sensors on the command line, through the sensor library's exports.
#include <sys/ioctl.h>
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

#include "changes.h"
#include "format.h"
#include "exports.h"
#include "output_files.h"
#include "serve.h"
#include "snapshot.h"
#include "usage.h"

namespace {

constexpr int kExitOk = 0, kExitNoHardware = 1, kExitUsage = 2, kExitFailure = 3, kExitNotTaken = 4;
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

// Writes one pass to standard output or the -o file. A failed write of the file is said once
// until a write succeeds again, so a watch that keeps going does not flood the journal.
bool Emit(const Options& opt, const readings::Snapshot& snap, const mbsensors::Extremes* extremes,
          bool redraw, bool* outputFailing) {
  std::string text;
  if (opt.openmetrics) text = mbsensors::FormatOpenMetrics(snap);
  else if (opt.json) text = mbsensors::FormatJson(snap, mbsensors::IsoTimeNow());
  else text = mbsensors::FormatText(snap, extremes, opt.outFile.empty() ? TerminalColumns() : 0);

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
  return true;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "mbsensors: %s\n", message.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string usageError;
  std::string watchText, listenText = mbsensors::kServeListen, cacheText = "1";
  CLI::App app{"Shows the motherboard's voltages, temperatures, fans and alarms.", "mbsensors"};
  app.set_version_flag("--version", std::string("mbsensors ") + kVersion);
  app.add_flag("--json", opt.json, "one JSON document (schema mbsensors/1)");
  app.add_flag("--openmetrics", opt.openmetrics,
               "Prometheus text exposition, for node_exporter's textfile collector");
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
  serve->fallthrough();  // --board after `serve` belongs to the program
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    return Usage(mbsensors::UsageMessage(e, app.remaining()));
  }

  // Every argument is checked before the library is loaded, since loading it touches the hardware.
  if (opt.json && opt.openmetrics)
    return Usage("--json and --openmetrics are two output forms: give one of them");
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
    if (opt.json || opt.openmetrics || !opt.outFile.empty() || !watchText.empty() ||
        !opt.logFile.empty() || !opt.sets.empty() || opt.clearIntrusion)
      return Usage("serve takes only --listen, --cache and --board");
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

  if (serve->parsed()) {
    const readings::Hardware hw = snap.hardware;
    return mbsensors::Serve(serveOptions, [&lib, hw] {
      readings::Snapshot pass;
      pass.hardware = hw;
      pass.readings = readings::ReadSensors(lib, hw);
      return pass;
    });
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
    std::printf("intrusion: cleared\n");
  }
  if (!changes.empty() || opt.clearIntrusion) {
    std::fflush(stdout);
    return allTaken ? kExitOk : kExitNotTaken;
  }

  bool outputFailing = false;
  if (opt.watchSeconds <= 0) {
    snap.readings = readings::ReadSensors(lib, snap.hardware);
    return Emit(opt, snap, nullptr, false, &outputFailing) ? kExitOk : kExitFailure;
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
  const bool redraw = opt.outFile.empty() && !opt.json && !opt.openmetrics && isatty(STDOUT_FILENO);
  mbsensors::Extremes extremes;
  std::vector<std::string> columns;
  bool anyFailed = false;
  while (!gStop) {
    snap.readings = readings::ReadSensors(lib, snap.hardware);
    extremes.Add(snap.readings);
    if (!opt.logFile.empty()) {
      // The columns are those of the first pass, so that every row fits the header.
      if (columns.empty()) columns = mbsensors::CsvColumns(snap.readings);
      const mbsensors::CsvLog::Outcome logged = log.Append(
          mbsensors::CsvHeader(columns), mbsensors::CsvRow(columns, mbsensors::IsoTimeNow(), snap.readings));
      if (!logged.message.empty()) std::fprintf(stderr, "mbsensors: %s\n", logged.message.c_str());
      anyFailed = anyFailed || !logged.written;
    }
    // A failed pass is tried again on the next one: the watch keeps the file as fresh as it can.
    if (!Emit(opt, snap, &extremes, redraw, &outputFailing)) anyFailed = true;
    SleepInterruptibly(opt.watchSeconds);
  }
  return anyFailed ? kExitFailure : kExitOk;
}
