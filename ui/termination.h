// Ending the program on SIGTERM and SIGHUP (a shutdown, a logout, `kill`) the way closing its
// windows ends it: every window that runs modally is cancelled, innermost first, so each
// DoModal returns and the program's own end runs (the pages stop, files are closed, the activation
// socket goes, the sensor library detaches). The signal handler only writes the signal's number
// to a pipe; the event loop reads it. A save that is under way when the signal comes finishes
// first, since nothing happens inside the handler.
#pragma once

#include <string>

namespace ui {

class TerminationSignals {
 public:
  TerminationSignals();
  // Puts the previous handlers back.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Handles SIGTERM and SIGHUP from now on; needs the toolkit's application object. False, with
  // *error set, when the pipe or a handler cannot be set up (the signals then end the process as
  // the system does by default).
  bool Install(std::string* error);

  // The signal that asked the program to end, or 0.
  static int Received();

 private:
  struct Impl;
  Impl* m_impl;
};

}  // namespace ui
