// The application object: toolkit set-up, the start-up routine, exit codes.
#include "application.h"

#include "termination.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace ui {
namespace {

Application* g_instance = nullptr;

std::string& Title() {
  static std::string title;
  return title;
}

std::function<void(int)>& ExitHook() {
  static std::function<void(int)> hook;
  return hook;
}

}  // namespace

Application::Application() { g_instance = this; }

Application::~Application() {
  if (g_instance == this) g_instance = nullptr;
}

Application* Application::Instance() { return g_instance; }

bool Application::InitInstance() { return true; }

int Application::ExitInstance() { return 0; }

int Application::Run(int argc, char** argv) {
  m_argc = argc;
  if (Title().empty() && argc > 0 && argv && argv[0])
    Title() = std::filesystem::path(argv[0]).filename().string();
  std::unique_ptr<QApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QApplication>(m_argc, argv);
  TerminationSignals termination;
  std::string error;
  if (!termination.Install(&error)) {
    std::fprintf(stderr, "%s: SIGTERM and SIGHUP will end the program at once: %s\n",
                 AppTitle().c_str(), error.c_str());
  }
  // Whatever InitInstance answers, the program's windows have run inside it: nothing is left to
  // run, and ExitInstance gives the exit code; after SIGTERM or SIGHUP the shell's code for the
  // signal, 128 + its number, once the program has ended as it ends otherwise.
  InitInstance();
  const int code = ExitInstance();
  if (const int signal = TerminationSignals::Received(); signal != 0) return 128 + signal;
  return code;
}

std::string AppTitle() {
  if (!Title().empty()) return Title();
  if (QCoreApplication::instance()) return QCoreApplication::applicationName().toStdString();
  return {};
}

void SetAppTitle(std::string title) { Title() = std::move(title); }

namespace {
std::string& ThemeIcon() {
  static std::string name;
  return name;
}
}  // namespace

void SetDesktopIdentity(const std::string& desktopEntryId, const std::string& themeIconName) {
  QGuiApplication::setDesktopFileName(QString::fromStdString(desktopEntryId));
  ThemeIcon() = themeIconName;
}

std::string ThemeIconName() { return ThemeIcon(); }

void ExitProcess(int exitCode) {
  if (std::function<void(int)> hook = ExitHook()) hook(exitCode);
  std::fflush(nullptr);
  // exit, not _exit: the libraries' detach runs as it does when a process ends; the toolkit and
  // the windows are left as they are.
  std::exit(exitCode);
}

void SetExitProcessHook(std::function<void(int)> hook) { ExitHook() = std::move(hook); }

}  // namespace ui
