// vardmon: the PC-health monitor program. --help and --version are answered first; everything
// else happens in the application object's start-up routine.
#include <cstdio>
#include <string>

#include "commandline.h"
#include "monitorapp.h"
#include "raised_rights.h"

monitor::MonitorApp theApp;

int main(int argc, char** argv) {
  // Started with raised rights, the program has the sensor library attached already (the loader
  // ran its attach), so it gives the rights up before the toolkit exists, and the toolkit sees
  // none of the plugin paths, styles and themes the environment could name.
  if (sys::RaisedRights()) {
    std::string problem = sys::ProgramDirectoryProblem();
    if (problem.empty()) {
      sys::KeepOnlyTrustedEnvironment();
      problem = sys::DropRaisedRights();
    }
    if (!problem.empty()) {
      std::fprintf(stderr, "vardmon: started with raised rights, refusing to run: %s\n",
                   problem.c_str());
      return 1;
    }
  }
  if (const std::optional<int> code = monitor::AnswerInformationOptions(argc, argv, stdout)) {
    return std::fflush(stdout) == 0 ? *code : 1;
  }
  theApp.SetTrayRequested(monitor::TrayRequested(argc, argv));
  return theApp.Run(argc, argv);
}
