// vardmon: the PC-health monitor program. The command line is read first, before anything
// touches the hardware: --help and --version print and end, an unknown option is refused. Only
// then is the sensor library opened, whose attach runs the moment it is loaded; everything else
// happens in the application object's start-up routine.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commandline.h"
#include "launch.h"
#include "monitorapp.h"
#include "programinfo.h"
#include "raised_rights.h"
#include "sensorlibrary.h"

monitor::MonitorApp theApp;

namespace monitor {

// The program opens its sensor library itself (OpenProgramSensorLibrary), so it links none;
// this stands in for the linked one that monitorcore would bind otherwise.
const readings::Exports& LinkedSensorLibrary() {
  std::fprintf(stderr, "%s: the sensor library was called before it was opened\n", kProgramName);
  std::abort();
}

}  // namespace monitor

int main(int argc, char** argv) {
  // Started with raised rights, the program trusts nothing of its environment; the rights are
  // kept only for the library's attach and given up before the toolkit exists, so the toolkit
  // sees none of the plugin paths, styles and themes the environment could name.
  const bool raised = sys::RaisedRights();
  if (raised) {
    std::string problem = sys::ProgramDirectoryProblem();
    if (problem.empty()) sys::KeepOnlyTrustedEnvironment();
    if (!problem.empty()) {
      std::fprintf(stderr, "vardmon: started with raised rights, refusing to run: %s\n",
                   problem.c_str());
      return 1;
    }
  }
  const monitor::CommandLine commandLine = monitor::ParseCommandLine(argc, argv);
  if (const std::optional<int> code = monitor::AnswerCommandLine(commandLine, stdout, stderr)) {
    return std::fflush(stdout) == 0 ? *code : 1;
  }
  // The program does not run without its library: as the loader would refuse it, but saying so.
  std::string error;
  if (!monitor::OpenProgramSensorLibrary(MBS_VARDMON_SENSOR_LIBRARY, &error)) {
    std::fprintf(stderr, "%s: %s\n", monitor::kProgramName, error.c_str());
    return 1;
  }
  if (raised) {
    if (const std::string problem = sys::DropRaisedRights(); !problem.empty()) {
      std::fprintf(stderr, "vardmon: started with raised rights, refusing to run: %s\n",
                   problem.c_str());
      return 1;
    }
  }
  theApp.SetTrayRequested(commandLine.tray);
  theApp.SetCompanionProgram(
      sys::InstalledProgramPath(MBS_VARDMON_COMPANION, MBS_VARDMON_COMPANION_BESIDE));
  return theApp.Run(argc, argv);
}
