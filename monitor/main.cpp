// vardmon: the PC-health monitor program. Everything happens in the application object's
// start-up routine.
#include "monitorapp.h"

monitor::MonitorApp theApp;

int main(int argc, char** argv) { return theApp.Run(argc, argv); }
