// The command line of mbsensors, read and checked whole before anything else happens: loading
// the sensor library touches the hardware, so a command line that cannot be used touches nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "changes.h"
#include "chip_names.h"

namespace mbsensors {

struct Options {
  // Output forms: at most one of them; none is the text. --openmetrics is OpenMetrics 1.0,
  // --prometheus the Prometheus text format (node_exporter's textfile collector reads that one).
  bool json = false, openmetrics = false, prometheus = false;
  // The forms and switches of lm-sensors' `sensors`: -j, -u, -f, -A, -c, -s.
  bool sensorsJson = false, raw = false, fahrenheit = false, noAdapter = false, applySets = false;
  bool noKernel = false;
  std::string outFile, logFile, board, sensorsConfig;
  double watchSeconds = 0;  // 0: one pass
  std::vector<Change> changes;
  bool clearIntrusion = false;

  std::vector<ChipPattern> chips;  // CHIP...: only these chips; all when empty
  bool busList = false;            // --bus-list: the bus statements of `sensors --bus-list`
  bool verbose = false;            // --verbose: the driver's diagnostics even with readings

  bool serve = false;  // the `serve` subcommand, with its options as given (see ParseServeOptions)
  std::string listenText, cacheText;

  bool Changing() const { return !changes.empty() || clearIntrusion; }
  // A form that is one document (JSON) rather than lines.
  bool OneDocument() const { return json || sensorsJson; }
  bool Metrics() const { return openmetrics || prometheus; }
};

// Reads argv into *options. Returns the exit code when the program is to end here (--help and
// --version: 0; a command line that cannot be used: 2, its one line said on standard error),
// nullopt when it is to run.
std::optional<int> ParseCommandLine(int argc, char** argv, Options* options);

}  // namespace mbsensors
