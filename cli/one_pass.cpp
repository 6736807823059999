// Rendering and writing one pass.
#include "one_pass.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "board_chip.h"
#include "chip_names.h"
#include "exit_codes.h"
#include "fans.h"
#include "output_files.h"
#include "sensors_format.h"

namespace mbsensors {

size_t TerminalColumns() {
  if (const char* columns = ::secure_getenv("COLUMNS")) {
    char* rest = nullptr;
    long n = std::strtol(columns, &rest, 10);
    if (rest != columns && *rest == '\0' && n > 0 && n < 10000) return static_cast<size_t>(n);
  }
  winsize ws{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
    return ws.ws_col;
  return 0;
}

namespace {

// The chips one `sensors` block (or -j document) shows: the board's chip and the kernel's.
struct ChipGroup {
  const readings::Snapshot* board = nullptr;
  std::vector<kernel::Chip> kernelChips;
};

// Whether the board's chip is shown: named by `pattern`, or else by any chip name given.
bool BoardNamed(const Options& opt, const Pass& pass, const ChipPattern* pattern) {
  if (!pass.board) return false;
  if (pattern) return pattern->Matches(kernel::kBoardChipName);
  return opt.chips.empty() ||
         std::any_of(opt.chips.begin(), opt.chips.end(),
                     [](const ChipPattern& p) { return p.Matches(kernel::kBoardChipName); });
}

// One group per chip name given (a chip named twice is shown twice, as `sensors` shows it), or
// one group of every chip.
std::vector<ChipGroup> Groups(const Options& opt, const Pass& pass) {
  if (opt.chips.empty()) return {{pass.board, pass.kernelChips}};
  std::vector<ChipGroup> groups;
  for (const ChipPattern& p : opt.chips)
    groups.push_back({BoardNamed(opt, pass, &p) ? pass.board : nullptr,
                      ChipsMatching(pass.kernelChips, {p})});
  return groups;
}

}  // namespace

bool AnyChipNamed(const Options& opt, const Pass& pass) {
  if (opt.chips.empty()) return true;
  for (const ChipPattern& p : opt.chips)
    if ((pass.board && p.Matches(kernel::kBoardChipName)) ||
        !ChipsMatching(pass.kernelChips, {p}).empty())
      return true;
  return false;
}

const readings::Snapshot* NamedBoard(const Options& opt, const Pass& pass) {
  return BoardNamed(opt, pass, nullptr) ? pass.board : nullptr;
}

std::string Render(const Options& opt, const Pass& pass, size_t width, std::string* warnings) {
  const SensorsFormat form{opt.fahrenheit, opt.noAdapter};
  if (opt.Metrics() || opt.json) {
    // One document of every chip named.
    const readings::Snapshot* board = NamedBoard(opt, pass);
    const std::vector<kernel::Chip> kernelChips = ChipsMatching(pass.kernelChips, opt.chips);
    if (opt.json) return FormatJson(board, kernelChips, IsoTimeNow());
    return WithFanMetrics(SimulatedBoard(opt),
                          opt.openmetrics ? FormatOpenMetrics(board, kernelChips) : FormatMetrics(board, kernelChips));
  }
  std::string text;
  const std::vector<ChipGroup> groups = Groups(opt, pass);
  for (size_t i = 0; i < groups.size(); ++i) {
    const ChipGroup& g = groups[i];
    if (opt.sensorsJson || opt.raw) {
      std::vector<kernel::Chip> chips = kernel::AllChips(g.board, g.kernelChips, nullptr);
      text += opt.raw ? FormatSensorsRaw(chips, form, warnings)
                      : FormatSensorsJson(chips, form, warnings);
      continue;
    }
    // The board's block is parted from what follows by a blank line, as a chip's block is.
    if (g.board) text += FormatText(*g.board, pass.boardSeen, width, opt.fahrenheit);
    if (g.board && (!g.kernelChips.empty() || i + 1 < groups.size())) text += "\n";
    text += FormatSensorsText(g.kernelChips, form, warnings, pass.kernelSeen);
  }
  return text;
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
