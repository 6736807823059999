// The options of mbsensors and the checks that need nothing but the command line.
#include "command_line.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <sensors/sensors.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exit_codes.h"
#include "fans.h"
#include "mbs_version.h"
#include "serve.h"
#include "usage.h"

namespace mbsensors {
namespace {

int Usage(const std::string& message) {
  std::fprintf(stderr, "mbsensors: %s\n", message.c_str());
  return kExitUsage;
}

}  // namespace

std::optional<int> ParseCommandLine(int argc, char** argv, Options* options) {
  Options& opt = *options;
  std::string usageError;
  std::string watchText;
  opt.listenText = kServeListen;
  opt.cacheText = "1";
  std::vector<std::string> sets;
  CLI::App app{"Shows the motherboard's voltages, temperatures, fans and alarms.", "mbsensors"};
  // -v as `sensors -v` has it: the program's version and libsensors'.
  app.set_version_flag("-v,--version", std::string("mbsensors ") + MBS_VERSION_STRING +
                                           " with libsensors version " + libsensors_version);
  auto* json = app.add_flag("--json", opt.json, "one JSON document (schema mbsensors/1)");
  auto* metrics = app.add_flag("--openmetrics", opt.openmetrics,
                               "the metrics in OpenMetrics 1.0, ending in # EOF");
  auto* prometheus = app.add_flag("--prometheus", opt.prometheus,
                                  "the metrics in the Prometheus text format, for node_exporter's "
                                  "textfile collector");
  auto* sensorsJson = app.add_flag("-j", opt.sensorsJson,
                                   "JSON in the layout of `sensors -j`: chip, label, subfeature");
  auto* raw = app.add_flag("-u", opt.raw, "raw subfeatures, as `sensors -u` prints them");
  app.add_flag("-f,--fahrenheit", opt.fahrenheit, "temperatures in degrees Fahrenheit");
  app.add_flag("-A,--no-adapter", opt.noAdapter, "no adapter line for each chip");
  app.add_option("-c,--config-file", opt.sensorsConfig,
                 "the kernel sensors' configuration instead of /etc/sensors3.conf and /etc/sensors.d")
      ->type_name("FILE");
  app.add_flag("-s", opt.applySets,
               "run the set statements of the kernel sensors' configuration (root)");
  app.add_flag("--no-kernel", opt.noKernel, "leave out the kernel's hwmon chips");
  app.add_flag("--bus-list", opt.busList, "the bus statements for sensors.conf, as `sensors --bus-list`");
  app.add_flag("--verbose", opt.verbose,
               "say the driver's diagnostics (no port access, no BIOS area) even when there are readings");
  std::vector<std::string> chipNames;
  app.add_option("CHIP", chipNames,
                 "only these chips: coretemp-isa-0000, coretemp-*, *-isa-*, mbsense-virtual-0")
      ->type_name("NAME")
      ->take_all();
  json->excludes(metrics)->excludes(prometheus)->excludes(sensorsJson)->excludes(raw);
  metrics->excludes(prometheus)->excludes(sensorsJson)->excludes(raw);
  prometheus->excludes(sensorsJson)->excludes(raw);
  sensorsJson->excludes(raw);
  app.add_option("-o,--output", opt.outFile,
                 "write the output to FILE atomically (temporary file and rename)")
      ->type_name("FILE");
  app.add_option("--watch", watchText,
                 "repeat every SECONDS (0.1 to 86400) until interrupted, with minimum and maximum")
      ->type_name("SECONDS");
  app.add_option("--log", opt.logFile, "with --watch: append one CSV row per pass to FILE")
      ->type_name("FILE");
  CLI::Option* setOption = app.add_option("--set", sets, "change the hardware: " + ChangeSyntax() + "; may be repeated")
      ->type_name("NAME=VALUE")
      ->take_all();
  app.add_flag("--clear-intrusion", opt.clearIntrusion, "clear the chassis-intrusion latch");
  app.add_option("--board", opt.board, "run on a simulated board (the same as PYXDRV_SIM=FILE)")
      ->type_name("FILE");
  CLI::App* serve = app.add_subcommand(
      "serve", "serve the readings over HTTP for Prometheus (/metrics) until stopped");
  serve->add_option("--listen", opt.listenText,
                    std::string("ADDRESS:PORT to listen on (default ") + kServeListen +
                        ", loopback only)")
      ->type_name("ADDRESS:PORT");
  serve->add_option("--cache", opt.cacheText,
                    "SECONDS (0 to 60, default 1) a reading serves further scrapes")
      ->type_name("SECONDS");
  serve->fallthrough();  // --board and the other program options after `serve` belong to it
  const std::unique_ptr<FansCommand> fans = AddFansCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    return Usage(UsageMessage(e, app.remaining()));
  }
  // The fans are the service's: no library, no readings of this process. The command runs here.
  if (fans->fans->parsed()) return RunFans(*fans);

  // An option given twice is an error, flags too: which of two values was meant cannot be told.
  // Only --set and the chip names are lists.
  for (const CLI::App* part : {static_cast<const CLI::App*>(&app), static_cast<const CLI::App*>(serve)})
    for (const CLI::Option* o : part->get_options())
      if (o->count() > 1 && o != setOption && o->nonpositional())
        return Usage(o->get_name(false, true).substr(0, o->get_name(false, true).find(',')) +
                     " is given more than once");
  if (!watchText.empty() &&
      !ParseSeconds("--watch", watchText, 0.1, 86400, &opt.watchSeconds, &usageError))
    return Usage(usageError);
  if (!opt.logFile.empty() && watchText.empty())
    return Usage("--log FILE writes one row per pass of --watch SECONDS: give --watch too");
  if (!opt.board.empty() && access(opt.board.c_str(), R_OK) != 0)
    return Usage("--board " + opt.board + ": " + std::strerror(errno) +
                 " (a board file such as boards/demo.toml)");
  // The mbsensors/1 document and the metrics give temperatures in degrees Celsius whatever the
  // terminal's user prefers: their readers rely on the unit.
  if (opt.fahrenheit && (opt.json || opt.Metrics() || serve->parsed()))
    return Usage(std::string("-f and ") +
                 (opt.json ? "--json" : opt.openmetrics ? "--openmetrics" : opt.prometheus ? "--prometheus" : "serve") +
                 ": that form gives temperatures in degrees Celsius; -f is for the text, -u and -j");
  opt.serve = serve->parsed();
  if (opt.serve) {
    if (opt.json || opt.Metrics() || opt.sensorsJson || opt.raw || opt.applySets ||
        !opt.outFile.empty() || !watchText.empty() || !opt.logFile.empty() || !sets.empty() ||
        opt.clearIntrusion)
      return Usage("serve takes only --listen, --cache, --board, --no-kernel and -c FILE");
  }
  for (const std::string& name : chipNames) {
    std::optional<ChipPattern> p = ChipPattern::Parse(name);
    if (!p)
      return Usage("CHIP " + name +
                   ": not a chip name; such as coretemp-isa-0000, coretemp-*, *-isa-* or *-i2c-1-*");
    opt.chips.push_back(*p);
  }
  for (const std::string& s : sets) {
    Change c{};
    if (!ParseChange(s, &c, &usageError)) return Usage(usageError);
    opt.changes.push_back(c);
  }
  if (!opt.chips.empty() && (opt.Changing() || opt.applySets || opt.serve))
    return Usage("CHIP names choose what is shown: not with --set, --clear-intrusion, -s or serve");
  // Started with raised rights (set-user-ID or set-group-ID), the caller's own configuration
  // file would be read, and its set statements written, with rights the caller does not have.
  if (getauxval(AT_SECURE) != 0 && (!opt.sensorsConfig.empty() || opt.applySets))
    return Usage("running with raised privileges: -c and -s are refused");
  if (opt.applySets && (opt.Changing() || opt.noKernel))
    return Usage("-s runs the kernel sensors' set statements alone");
  return std::nullopt;
}

}  // namespace mbsensors
