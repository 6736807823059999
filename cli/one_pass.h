// One pass over the sources put in the form the options ask for, and written to standard output
// or the -o file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "command_line.h"
#include "format.h"
#include "hwmon_model.h"
#include "sensor_history.h"
#include "snapshot.h"

namespace mbsensors {

// What one pass found: the board's chip (absent when the library reaches none) and the kernel's.
struct Pass {
  const readings::Snapshot* board = nullptr;
  std::vector<kernel::Chip> kernelChips;
  const Extremes* boardSeen = nullptr;               // while watching: lowest and highest seen
  const kernel::SensorHistory* kernelSeen = nullptr;
};

// Columns of the terminal the text goes to: COLUMNS when set (as shells export it), else the
// terminal's own size; 0 (no limit) for a pipe or a file.
size_t TerminalColumns();

// Whether the chip names given (CHIP... on the command line) name any chip of the pass; true
// when none was given.
bool AnyChipNamed(const Options& options, const Pass& pass);

// The board's chip of the pass when it is shown: there, and named by a chip name given (or none
// given).
const readings::Snapshot* NamedBoard(const Options& options, const Pass& pass);

// The pass in the options' form, of the chips named (all when none was): the `sensors` forms
// one block (one -j document) per name given, as `sensors` prints them; --json and
// --openmetrics and --prometheus one document of them all. What `sensors` would say on standard error (a subfeature that
// could not be read) goes to *warnings. `width` (0: no limit) is the board block's width.
std::string Render(const Options& options, const Pass& pass, size_t width, std::string* warnings);

// Writes rendered passes: to the -o file, replaced whole, or to standard output. A failed write
// of the file is said once until a write succeeds again, so a watch that keeps going does not
// flood the journal.
class PassWriter {
 public:
  explicit PassWriter(const Options& options) : m_options(options) {}
  // False when the -o file could not be written. `prefix` goes before the text on standard
  // output only (the watch's screen clear or time line).
  bool Write(const std::string& text, const std::string& prefix = "");

 private:
  const Options& m_options;
  bool m_failing = false;
};

// One pass, as a run without --watch makes it: the exit code.
int RunOnePass(const Options& options, const Pass& pass);

}  // namespace mbsensors
