// The watch loop.
#include "watch.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "exit_codes.h"
#include "format.h"
#include "one_pass.h"
#include "output_files.h"
#include "sensor_history.h"

namespace mbsensors {
namespace {

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

// Sleeps up to `seconds`, waking early when Ctrl-C asks to stop.
void SleepInterruptibly(double seconds) {
  timespec left{static_cast<time_t>(seconds),
                static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
  while (!gStop && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// One document per line while watching, so that a reader takes one line per pass.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text)
    if (c != '\n') line += c;
  return line + "\n";
}

}  // namespace

int RunWatch(const Options& opt, Sources* sources) {
  CsvLog log;
  std::string error;
  if (!opt.logFile.empty() && !log.Open(opt.logFile, &error)) {
    std::fprintf(stderr, "mbsensors: cannot open the log %s\n", error.c_str());
    return kExitFailure;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  const bool redraw = opt.outFile.empty() && !opt.OneDocument() && !opt.openmetrics &&
                      isatty(STDOUT_FILENO);
  Extremes boardSeen;
  kernel::SensorHistory kernelSeen;
  Pass pass;
  if (sources->haveBoard) pass.board = &sources->board;
  pass.boardSeen = &boardSeen;
  pass.kernelSeen = &kernelSeen;
  PassWriter writer(opt);
  std::vector<std::string> columns;
  bool anyFailed = false;
  while (!gStop) {
    if (sources->haveBoard) {
      sources->ReadBoard();
      boardSeen.Add(sources->board.readings);
      if (!opt.logFile.empty()) {
        // The columns are those of the first pass, so that every row fits the header.
        if (columns.empty()) columns = CsvColumns(sources->board.readings);
        const CsvLog::Outcome logged =
            log.Append(CsvHeader(columns), CsvRow(columns, IsoTimeNow(), sources->board.readings));
        if (!logged.message.empty()) std::fprintf(stderr, "mbsensors: %s\n", logged.message.c_str());
        anyFailed = anyFailed || !logged.written;
      }
    }
    pass.kernelChips = sources->ReadKernel();
    kernelSeen.Add(pass.kernelChips, kernel::SensorHistory::Clock::now());

    std::string warnings;
    std::string text = Render(opt, pass, opt.outFile.empty() ? TerminalColumns() : 0, &warnings);
    std::fputs(warnings.c_str(), stderr);
    std::string prefix;
    if (redraw) prefix = "\033[H\033[2J";  // home and clear: the screen redrawn in place
    else if (!opt.OneDocument()) prefix = "--- " + IsoTimeNow() + "\n";
    if (opt.OneDocument()) text = OneLine(text);
    // A failed pass is tried again on the next one: the watch keeps the file as fresh as it can.
    if (!writer.Write(text, prefix)) anyFailed = true;
    SleepInterruptibly(opt.watchSeconds);
  }
  return anyFailed ? kExitFailure : kExitOk;
}

}  // namespace mbsensors
