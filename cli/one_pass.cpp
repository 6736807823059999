// Rendering and writing one pass.
#include "one_pass.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "board_chip.h"
#include "exit_codes.h"
#include "output_files.h"
#include "sensors_format.h"

namespace mbsensors {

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

std::string Render(const Options& opt, const Pass& pass, size_t width, std::string* warnings) {
  const SensorsFormat form{opt.fahrenheit, opt.noAdapter};
  if (opt.openmetrics) return FormatMetrics(pass.board, pass.kernelChips);
  if (opt.json) return FormatJson(pass.board, pass.kernelChips, IsoTimeNow());
  if (opt.sensorsJson || opt.raw) {
    std::vector<kernel::Chip> chips = kernel::AllChips(pass.board, pass.kernelChips, nullptr);
    return opt.raw ? FormatSensorsRaw(chips, form, warnings)
                   : FormatSensorsJson(chips, form, warnings);
  }
  std::string text;
  if (pass.board) text = FormatText(*pass.board, pass.boardSeen, width);
  if (pass.board && !pass.kernelChips.empty()) text += "\n";
  return text + FormatSensorsText(pass.kernelChips, form, warnings, pass.kernelSeen);
}

bool PassWriter::Write(const std::string& text, const std::string& prefix) {
  const Options& opt = m_options;
  if (!opt.outFile.empty()) {
    std::string error;
    if (!WriteOutputFile(opt.outFile, text, &error)) {
      if (!m_failing)
        std::fprintf(stderr, "mbsensors: %s%s\n", error.c_str(),
                     opt.watchSeconds > 0 ? "; tried again on every pass" : "");
      m_failing = true;
      return false;
    }
    if (m_failing) std::fprintf(stderr, "mbsensors: %s is written again\n", opt.outFile.c_str());
    m_failing = false;
    return true;
  }
  std::fputs(prefix.c_str(), stdout);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return true;
}

int RunOnePass(const Options& opt, const Pass& pass) {
  std::string warnings;
  const std::string text = Render(opt, pass, opt.outFile.empty() ? TerminalColumns() : 0, &warnings);
  std::fputs(warnings.c_str(), stderr);
  return PassWriter(opt).Write(text) ? kExitOk : kExitFailure;
}

}  // namespace mbsensors
