// --watch: a pass every SECONDS until Ctrl-C, SIGINT or SIGTERM, with the lowest and highest value
// seen of each reading, and the CSV log of --log.
#pragma once

#include "command_line.h"
#include "sources.h"

namespace mbsensors {

// Returns the exit code: 0 when every pass was written, 3 when one lost its -o file or log row.
int RunWatch(const Options& options, Sources* sources);

}  // namespace mbsensors
