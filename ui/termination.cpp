#include "termination.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "core_p.h"

namespace ui {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_received = 0;

extern "C" void OnTerminationSignal(int signo) {
  const int saved = errno;
  if (g_received == 0) g_received = signo;
  const char byte = static_cast<char>(signo);
  // Non-blocking: with the pipe full a byte is on its way already.
  (void)!write(g_pipe[1], &byte, 1);
  errno = saved;
}

// Cancels the innermost modal window; the next round of the timer takes the one below it, once
// that window's DoModal has returned. A window that opens during the end (a message box shown
// on the way out) is cancelled the same way.
void CancelModalWindows() {
  if (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    return;
  }
  // A sheet hidden to the tray is no active modal window, yet it still runs.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* frame = qobject_cast<detail::FrameDialog*>(window);
    if (frame && frame->isHidden() && frame->onReject) {
      frame->reject();
      return;
    }
  }
}

}  // namespace

struct TerminationSignals::Impl {
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QTimer> canceller;
  struct sigaction previous[std::size(kSignals)] = {};
  bool installed = false;
};

TerminationSignals::TerminationSignals() : m_impl(new Impl) {}

TerminationSignals::~TerminationSignals() {
  if (m_impl->installed) {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &m_impl->previous[i], nullptr);
    m_impl->notifier.reset();
    m_impl->canceller.reset();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
  }
  delete m_impl;
}

bool TerminationSignals::Install(std::string* error) {
  if (m_impl->installed) return true;
  if (g_pipe[0] >= 0) {
    *error = "termination signals are handled already";
    return false;
  }
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  g_received = 0;
  m_impl->canceller = std::make_unique<QTimer>();
  m_impl->canceller->setInterval(20);
  QObject::connect(m_impl->canceller.get(), &QTimer::timeout, [] { CancelModalWindows(); });
  m_impl->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  QTimer* canceller = m_impl->canceller.get();
  QObject::connect(m_impl->notifier.get(), &QSocketNotifier::activated, [canceller] {
    char bytes[16];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    CancelModalWindows();
    canceller->start();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (sigaction(kSignals[i], &action, &m_impl->previous[i]) != 0) {
      *error = std::string("sigaction: ") + std::strerror(errno);
      for (size_t j = 0; j < i; ++j) sigaction(kSignals[j], &m_impl->previous[j], nullptr);
      m_impl->notifier.reset();
      m_impl->canceller.reset();
      close(g_pipe[0]);
      close(g_pipe[1]);
      g_pipe[0] = g_pipe[1] = -1;
      return false;
    }
  }
  m_impl->installed = true;
  return true;
}

int TerminationSignals::Received() { return g_received; }

}  // namespace ui
