// `mbsensors serve` from the program's side: the sources opened by main, served until stopped.
#pragma once

#include <string>

#include "command_line.h"
#include "serve.h"
#include "sources.h"

namespace mbsensors {

// Reads --listen and --cache; false with *error (the usage line) when they cannot be used.
bool ParseServeOptions(const Options& options, ServeOptions* serve, std::string* error);

// Returns the exit code of Serve.
int RunServe(const Options& options, const ServeOptions& serve, Sources* sources);

}  // namespace mbsensors
