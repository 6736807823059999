// The exporter's passes: both sources read at each scrape the cache lets through.
#include "serve_run.h"

#include <cstdio>

#include "fans.h"
#include "format.h"
#include "serve.h"
#include "usage.h"

namespace mbsensors {

bool ParseServeOptions(const Options& opt, ServeOptions* serve, std::string* error) {
  auto listen = ParseListenAddress(opt.listenText, error);
  if (!listen) return false;
  serve->listen = *listen;
  return ParseSeconds("--cache", opt.cacheText, 0, 60, &serve->cacheSeconds, error);
}

int RunServe(const Options& opt, const ServeOptions& serve, Sources* sources) {
  std::vector<kernel::Chip> kernelChips = sources->ReadKernel();
  // With nothing found the exporter still answers, with mbsensors_up 0: a kernel chip can appear
  // later (its driver loaded), and an alert can tell "no readings" from "exporter down".
  if (!sources->haveBoard && kernelChips.empty())
    std::fprintf(stderr, "mbsensors: %s%s; serving mbsensors_up 0\n", sources->boardMissing.c_str(),
                 opt.noKernel ? "" : ", no kernel hwmon chips either");
  const std::string found = sources->haveBoard
                                ? sources->board.hardware.chipName
                                : std::to_string(kernelChips.size()) + " kernel hwmon chips";
  const bool simulated = SimulatedBoard(opt);
  return Serve(serve, found, [sources, simulated] {
    sources->ReadBoard();
    return WithFanMetrics(simulated, FormatMetrics(sources->haveBoard ? &sources->board : nullptr,
                                                   sources->ReadKernel()));
  });
}

}  // namespace mbsensors
