// Holding standard error in an anonymous file, at the descriptor level, so that what a library
// writes with write(2) is held as well as what goes through stdio.
#include "held_stderr.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace mbsensors {

HeldStderr::HeldStderr() {
  std::fflush(stderr);
  m_held = memfd_create("mbsensors-stderr", MFD_CLOEXEC);
  if (m_held < 0) return;  // nothing held: the lines go straight out, as without this
  m_saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (m_saved < 0 || dup2(m_held, STDERR_FILENO) < 0) {
    if (m_saved >= 0) close(m_saved);
    close(m_held);
    m_saved = m_held = -1;
  }
}

HeldStderr::~HeldStderr() { Release(); }

std::string HeldStderr::Release() {
  if (m_held < 0) return {};
  std::fflush(stderr);
  dup2(m_saved, STDERR_FILENO);
  close(m_saved);
  std::string text;
  char buf[4096];
  ssize_t n;
  off_t at = 0;
  while ((n = pread(m_held, buf, sizeof buf, at)) > 0) {
    text.append(buf, static_cast<size_t>(n));
    at += n;
  }
  close(m_held);
  m_saved = m_held = -1;
  return text;
}

}  // namespace mbsensors
