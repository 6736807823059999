// The application object: the instance start-up routine and the process's exit codes.
#pragma once

#include <functional>
#include <string>

namespace ui {

class Application {
 public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // main() returns this: sets up the toolkit (reusing one that exists), runs InitInstance, then
  // ExitInstance, whose value is the exit code (128 + the signal's number when SIGTERM or
  // SIGHUP ended the program; see termination.h). The program's windows run modally inside
  // InitInstance, so nothing is left to run after it.
  int Run(int argc, char** argv);

  static Application* Instance();

 protected:
  virtual bool InitInstance();
  // 0 by default: the normal end of the program.
  virtual int ExitInstance();

 private:
  int m_argc = 0;
};

// The program's title: captions of boxes that give none. The program file's name unless set.
std::string AppTitle();
void SetAppTitle(std::string title);

// How the desktop knows the program: the id of its desktop entry (docks, task switchers and
// notification services find its name and icon by it) and the icon theme's name for its icon. A
// window's icon is then the theme's when the installed theme has it, else the window's own
// artwork. Unset, windows show their own artwork.
void SetDesktopIdentity(const std::string& desktopEntryId, const std::string& themeIconName);
std::string ThemeIconName();

// Ends the process at once with exitCode: no window is closed and no toolkit shutdown runs; the
// process's exit handlers (the libraries' detach among them) still run.
[[noreturn]] void ExitProcess(int exitCode);
// Tests: a hook that ExitProcess calls first (it may throw to unwind instead of ending the
// process). Empty puts the real end back.
void SetExitProcessHook(std::function<void(int)> hook);

}  // namespace ui
