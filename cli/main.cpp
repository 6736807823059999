// mbsensors: the motherboard's sensors on the command line, through the sensor library's exports,
// and the kernel's hwmon chips through libsensors. The command line is read whole first; then the
// sources are opened, and the run is one of: -s, the changes, one pass, --watch, serve.
#include <cstdio>
#include <cstdlib>

#include "change_run.h"
#include "command_line.h"
#include "chip_names.h"
#include "exit_codes.h"
#include "held_stderr.h"
#include "one_pass.h"
#include "output_files.h"
#include "raised_rights.h"
#include "serve_run.h"
#include "sources.h"
#include "watch.h"

using namespace mbsensors;

int main(int argc, char** argv) {
  if (sys::RaisedRights()) sys::KeepOnlyTrustedEnvironment();
  Options opt;
  if (std::optional<int> exitCode = ParseCommandLine(argc, argv, &opt)) return *exitCode;
  ServeOptions serve;
  if (std::string error; opt.serve && !ParseServeOptions(opt, &serve, &error)) {
    std::fprintf(stderr, "mbsensors: %s\n", error.c_str());
    return kExitUsage;
  }

  if (!opt.board.empty()) setenv("PYXDRV_SIM", opt.board.c_str(), 1);
  // The driver's diagnostics are held while the library loads (see HeldStderr); shown below.
  HeldStderr driverSaid;
  // Started with raised rights, the program lets the sensor library attach (by its installed
  // path) while it has them, and gives them up before it reads any file or listens anywhere;
  // OpenBoard below finds the library loaded.
  if (sys::RaisedRights()) {
    readings::Exports attached;
    std::string why;
    readings::OpenSensorLibrary(&attached, &why);
    if (const std::string problem = sys::DropRaisedRights(); !problem.empty()) {
      std::fputs(driverSaid.Release().c_str(), stderr);
      std::fprintf(stderr, "mbsensors: started with raised rights, refusing to run: %s\n",
                   problem.c_str());
      return kExitFailure;
    }
  }

  std::string driverLines = driverSaid.Release();
  // A file that must not be written (a device, a FIFO, another user's linked file) is refused
  // before anything is read, as a bad argument is.
  for (const std::string& why : {opt.outFile.empty() ? std::string() : OutputFileRefusal(opt.outFile),
                                 opt.logFile.empty() ? std::string() : LogFileRefusal(opt.logFile)})
    if (!why.empty()) {
      std::fprintf(stderr, "mbsensors: %s\n", why.c_str());
      return kExitUsage;
    }
  // libsensors' own complaints (a configuration statement it cannot parse) are not held.
  Sources sources;
  sources.unlisted = opt.Metrics() || opt.serve;
  sources.stableIds = opt.Metrics() || opt.serve || opt.json;
  if (std::optional<int> exitCode = OpenKernel(opt, &sources)) return *exitCode;
  if (opt.busList) {
    std::fputs(BusList(sources.ReadKernel()).c_str(), stdout);
    return kExitOk;
  }
  if (opt.applySets) {
    std::vector<std::string> failures = sources.hwmon->ApplySets();
    for (const std::string& f : failures) std::fprintf(stderr, "mbsensors: %s\n", f.c_str());
    return failures.empty() ? kExitOk : kExitFailure;
  }

  {
    HeldStderr loading;
    OpenBoard(&sources);
    driverLines += loading.Release();
  }
  // Where a change is asked of the board, or the board was named, why it is not there is news.
  if (opt.Changing() || opt.verbose || !opt.board.empty()) std::fputs(driverLines.c_str(), stderr);
  if (opt.Changing()) {
    if (!sources.haveBoard) {
      std::fprintf(stderr, "mbsensors: %s\n", sources.boardMissing.c_str());
      return kExitNoHardware;
    }
    return RunChanges(sources.lib, opt.changes, opt.clearIntrusion);
  }

  Pass pass;
  pass.kernelChips = sources.ReadKernel();
  PreferKernelDriver(pass.kernelChips, &sources);
  const bool nothing = !sources.haveBoard && pass.kernelChips.empty();
  // With no readings at all, the driver's reasons are the first thing the user needs.
  if (nothing && !(opt.Changing() || opt.verbose || !opt.board.empty()))
    std::fputs(driverLines.c_str(), stderr);
  if (opt.serve) return RunServe(opt, serve, &sources);
  if (nothing) {
    // Nothing anywhere: say so; the machine-readable forms still get a document that says it
    // ("hardware": null, mbsensors_up 0), so that a scrape sees a value rather than no file.
    std::fprintf(stderr, "mbsensors: %s%s\n", sources.boardMissing.c_str(),
                 opt.noKernel ? "" : "; no kernel hwmon chips either");
    if (opt.json || opt.Metrics() || opt.sensorsJson) RunOnePass(opt, pass);
    return kExitNoHardware;
  }
  if (opt.watchSeconds > 0) return RunWatch(opt, &sources);
  sources.ReadBoard();
  if (sources.haveBoard) pass.board = &sources.board;
  const int exitCode = RunOnePass(opt, pass);
  if (!AnyChipNamed(opt, pass)) {
    std::string names;
    for (const ChipPattern& p : opt.chips) names += " " + p.Text();
    std::fprintf(stderr, "mbsensors: no chip matches%s\n", names.c_str());
    return kExitNoHardware;
  }
  return exitCode;
}
