// The watch loop.
#include "watch.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <set>

#include "chip_names.h"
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

// One document per line while watching, so that a reader takes one line per pass (one per chip
// name given, for -j): a document ends at a "}" that begins its line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    out += line;
    if (line == "}") out += "\n";
    at = end + 1;
  }
  if (!out.empty() && out.back() != '\n') out += "\n";
  return out;
}

// Display width, counting a UTF-8 sequence as one character.
size_t Width(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string CutToWidth(const std::string& line, size_t columns) {
  if (Width(line) <= columns) return line;
  std::string cut;
  size_t shown = 0;
  for (char c : line) {
    if ((c & 0xC0) != 0x80 && ++shown > columns - 1) break;
    cut += c;
  }
  return cut + "\u2026";
}

}  // namespace

size_t TerminalRows() {
  if (const char* lines = ::secure_getenv("LINES")) {
    char* rest = nullptr;
    long n = std::strtol(lines, &rest, 10);
    if (rest != lines && *rest == '\0' && n > 0 && n < 10000) return static_cast<size_t>(n);
  }
  winsize ws{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0)
    return ws.ws_row;
  return 0;
}

std::string FitScreen(const std::string& text, size_t columns, size_t rows) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // The blank line that ends the last chip's block takes a row for nothing.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (rows > 1 && lines.size() > rows - 1) {
    const size_t hidden = lines.size() - (rows - 2);
    lines.resize(rows - 2);
    lines.push_back("\u2026 " + std::to_string(hidden) +
                    " more lines: a taller terminal, or CHIP names, show them");
  }
  std::string out;
  for (const std::string& l : lines) out += (columns > 1 ? CutToWidth(l, columns) : l) + "\n";
  return out;
}

int RunWatch(const Options& opt, Sources* sources) {
  CsvLog log;
  std::string error;
  bool refused = false;
  if (!opt.logFile.empty() && !log.Open(opt.logFile, &error, &refused)) {
    std::fprintf(stderr, "mbsensors: cannot open the log: %s\n", error.c_str());
    return refused ? kExitUsage : kExitFailure;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  const bool redraw = opt.outFile.empty() && !opt.OneDocument() && !opt.Metrics() &&
                      isatty(STDOUT_FILENO);
  Extremes boardSeen;
  kernel::SensorHistory kernelSeen;
  Pass pass;
  if (sources->haveBoard) pass.board = &sources->board;
  pass.boardSeen = &boardSeen;
  pass.kernelSeen = &kernelSeen;
  PassWriter writer(opt);
  std::vector<std::string> columns;
  std::set<std::string> warned;
  bool anyFailed = false;
  while (!gStop) {
    sources->ReadBoard();
    if (sources->haveBoard) boardSeen.Add(sources->board.readings);
    pass.kernelChips = sources->ReadKernel();
    kernelSeen.Add(pass.kernelChips, kernel::SensorHistory::Clock::now());
    if (!opt.logFile.empty()) {
      const std::vector<CsvField> fields = CsvFields(
          NamedBoard(opt, pass), ChipsMatching(pass.kernelChips, opt.chips), opt.fahrenheit);
      // The columns are those of the first pass, so that every row fits the header.
      if (columns.empty()) columns = CsvColumns(fields);
      const CsvLog::Outcome logged =
          log.Append(CsvHeader(columns), CsvRow(columns, IsoTimeNow(), fields));
      if (!logged.message.empty()) std::fprintf(stderr, "mbsensors: %s\n", logged.message.c_str());
      anyFailed = anyFailed || !logged.written;
    }

    std::string warnings;
    std::string text = Render(opt, pass, opt.outFile.empty() ? TerminalColumns() : 0, &warnings);
    std::string prefix;
    if (redraw) {
      // What `sensors` would say on standard error is part of the screen, whose rows are
      // counted: written beside it, it would scroll the terminal under the redraw.
      prefix = "\033[H\033[2J";  // home and clear: the screen redrawn in place
      text = FitScreen(text + warnings, TerminalColumns(), TerminalRows());
    } else {
      // Each complaint once, not once a pass.
      for (size_t at = 0; at < warnings.size();) {
        const size_t end = std::min(warnings.find('\n', at), warnings.size() - 1) + 1;
        const std::string line = warnings.substr(at, end - at);
        if (warned.insert(line).second) std::fputs(line.c_str(), stderr);
        at = end;
      }
      if (!opt.OneDocument()) prefix = "--- " + IsoTimeNow() + "\n";
    }
    if (opt.OneDocument()) text = OneLine(text);
    // A failed pass is tried again on the next one: the watch keeps the file as fresh as it can.
    if (!writer.Write(text, prefix)) anyFailed = true;
    SleepInterruptibly(opt.watchSeconds);
  }
  return anyFailed ? kExitFailure : kExitOk;
}

}  // namespace mbsensors
