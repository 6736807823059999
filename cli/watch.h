// --watch: a pass every SECONDS until Ctrl-C, SIGINT or SIGTERM, with the lowest and highest value
// seen of each reading, and the CSV log of --log.
#pragma once

#include <cstddef>
#include <string>

#include "command_line.h"
#include "sources.h"

namespace mbsensors {

// Returns the exit code: 0 when every pass was written, 3 when one lost its -o file or log row.
int RunWatch(const Options& options, Sources* sources);

// The screen of a watch redrawn in place on a terminal of `columns` x `rows`: a line wider than
// the terminal is cut with "…", and lines past the last row but one are left out, the last row
// saying how many (the screen would scroll, and the redraw would no longer start at its top).
// 0 for either leaves that side as it is.
std::string FitScreen(const std::string& text, size_t columns, size_t rows);

// Rows of the terminal on standard output: LINES when set, else the terminal's own; 0 unknown.
size_t TerminalRows();

}  // namespace mbsensors
