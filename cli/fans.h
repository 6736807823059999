// `mbsensors fans`: the fan outputs and their control, through the hardware service's fan
// requests (docs/fans.md): the table or JSON (schema mbsensors-fans/1), set, profile, reload,
// calibrate; and the fan controller's metric families for the metric writer.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>

#include "fan_protocol.h"

namespace mbsensors {

struct FansCommand {
  CLI::App* fans = nullptr;
  CLI::App* set = nullptr;
  CLI::App* profile = nullptr;
  CLI::App* reload = nullptr;
  CLI::App* calibrate = nullptr;
  bool json = false;
  std::string setId, duty, curve;
  bool firmware = false;
  std::string profileName, calibrateId;
};

// Adds `fans` and its subcommands to the program's parser.
std::unique_ptr<FansCommand> AddFansCommand(CLI::App& app);
// Runs the command the parser took; the program's exit status.
int RunFans(const FansCommand& command);

// The service's socket: MBSENSED_SOCKET (not in a process with raised rights), else the default.
std::string FanServiceSocket();
// One request and its answer; nothing, with *error, when the service cannot be asked.
std::optional<fans::wire::Answer> AskFanService(const std::string& socket, const fans::wire::Request& request,
                                                std::string* error);

// The table `mbsensors fans` prints, and its JSON document.
std::string FormatFansTable(const fans::wire::ListDocument& list);
std::string FormatFansJson(const fans::wire::ListDocument& list);
// The fan controller's families: per output its duty, target, mode, fail-safe and stall state
// and re-assertions. Empty when no service answers with fan control.
std::string FormatFanMetrics(const fans::wire::ListDocument& list);
std::string FanMetricsFromService();

struct Options;
// Whether this run reads a simulated board of its own (--board, PYXDRV_SIM) rather than the
// machine: then the machine's service and its fans are no part of the output.
bool SimulatedBoard(const Options& opt);
// `text` with the fan controller's families added when the readings are the machine's, before
// an OpenMetrics "# EOF", which stays last.
std::string WithFanMetrics(bool simulated, std::string text);

}  // namespace mbsensors
