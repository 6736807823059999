// vardmon: the PC-health monitor program. --help and --version are answered first; everything
// else happens in the application object's start-up routine.
#include <cstdio>

#include "commandline.h"
#include "monitorapp.h"

monitor::MonitorApp theApp;

int main(int argc, char** argv) {
  if (const std::optional<int> code = monitor::AnswerInformationOptions(argc, argv, stdout)) {
    return std::fflush(stdout) == 0 ? *code : 1;
  }
  theApp.SetTrayRequested(monitor::TrayRequested(argc, argv));
  return theApp.Run(argc, argv);
}
