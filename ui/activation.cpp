// The activation signal on a Unix stream socket watched by the event loop: one short request
// line, one short answer line. Plain sockets and a socket notifier of Qt Core, so that the window
// program maps no network library for it.
#include "activation.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>

namespace ui {

namespace {

constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "done\n";
constexpr std::size_t kRequestLength = sizeof kRequest - 1;
constexpr std::size_t kAnswerLength = sizeof kAnswer - 1;
// A caller that says nothing in this time is dropped, so a stuck client holds no resources.
constexpr int kRequestTimeoutMs = 2000;
constexpr int kBacklog = 8;

// The user id of the process at the other end of a connected local socket, or -1.
long PeerUid(int descriptor) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return -1;
  return static_cast<long>(credentials.uid);
}

// The address of `path`; false when the path does not fit a socket address.
bool AddressOf(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string ErrnoText(const std::string& path, const char* what, int error) {
  return path + ": " + what + ": " + std::strerror(error);
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd watched{fd, events, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready > 0) return (watched.revents & (events | POLLHUP | POLLERR)) != 0;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

struct ActivationListener::Impl {
  // One connected caller: what it has said so far, dropped when it says anything else, goes
  // away or keeps quiet past the request timeout.
  struct Caller {
    int fd = -1;
    std::string said;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QTimer> timeout;
  };

  int listening = -1;
  std::string path;
  std::unique_ptr<QSocketNotifier> incoming;
  std::list<Caller> callers;
  std::function<void()> handler;

  ~Impl() { Close(); }

  void Close() {
    while (!callers.empty()) Drop(callers.begin(), false);
    incoming.reset();
    if (listening >= 0) {
      ::close(listening);
      ::unlink(path.c_str());
      listening = -1;
    }
  }

  // From the caller's own notifier or timer, whose slot is running, those two go later;
  // otherwise (the listener closing) now, since no event loop may run again to delete them.
  void Drop(std::list<Caller>::iterator caller, bool fromItsSlot = true) {
    caller->readable->setEnabled(false);
    caller->timeout->stop();
    if (fromItsSlot) {
      caller->readable.release()->deleteLater();
      caller->timeout.release()->deleteLater();
    }
    ::close(caller->fd);
    callers.erase(caller);
  }

  void Accept() {
    for (;;) {
      const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;  // none left (EAGAIN), or the caller went before it was taken
      }
      if (PeerUid(fd) != static_cast<long>(::getuid())) {
        ::close(fd);
        continue;
      }
      callers.push_back(Caller{fd, {}, {}, {}});
      auto caller = std::prev(callers.end());
      caller->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
      QObject::connect(caller->readable.get(), &QSocketNotifier::activated,
                       caller->readable.get(), [this, caller] { Read(caller); });
      caller->timeout = std::make_unique<QTimer>();
      caller->timeout->setSingleShot(true);
      QObject::connect(caller->timeout.get(), &QTimer::timeout, caller->timeout.get(),
                       [this, caller] { Drop(caller); });
      caller->timeout->start(kRequestTimeoutMs);
    }
  }

  void Read(std::list<Caller>::iterator caller) {
    char buffer[kRequestLength];
    const std::size_t wanted = kRequestLength - caller->said.size();
    const ssize_t got = ::recv(caller->fd, buffer, wanted, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) {
      Drop(caller);
      return;
    }
    caller->said.append(buffer, static_cast<std::size_t>(got));
    if (caller->said.size() < kRequestLength) return;
    if (caller->said != kRequest) {
      Drop(caller);
      return;
    }
    if (handler) handler();
    // Five bytes into an empty socket buffer: sent whole or the caller is gone.
    (void)!::send(caller->fd, kAnswer, kAnswerLength, MSG_NOSIGNAL);
    Drop(caller);
  }
};

ActivationListener::ActivationListener() : m_impl(std::make_unique<Impl>()) {}

ActivationListener::~ActivationListener() = default;

bool ActivationListener::Listen(const std::string& socketPath, std::string* error) {
  m_impl->Close();
  sockaddr_un address;
  if (!AddressOf(socketPath, &address)) {
    if (error) *error = socketPath + ": too long for a socket path";
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (error) *error = ErrnoText(socketPath, "socket", errno);
    return false;
  }
  // A copy that ended left its socket file; the caller holds the single-instance guard.
  ::unlink(socketPath.c_str());
  // Only the owner may connect; each caller's user id is checked besides, also for one that
  // connects before the mode is set.
  const char* failed = nullptr;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    failed = "bind";
  } else if (::chmod(socketPath.c_str(), S_IRUSR | S_IWUSR) != 0) {
    failed = "chmod";
  } else if (::listen(fd, kBacklog) != 0) {
    failed = "listen";
  }
  if (failed) {
    const int cause = errno;
    if (error) *error = ErrnoText(socketPath, failed, cause);
    ::close(fd);
    if (std::strcmp(failed, "bind") != 0) ::unlink(socketPath.c_str());
    return false;
  }
  m_impl->listening = fd;
  m_impl->path = socketPath;
  m_impl->incoming = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(m_impl->incoming.get(), &QSocketNotifier::activated, m_impl->incoming.get(),
                   [impl = m_impl.get()] { impl->Accept(); });
  return true;
}

void ActivationListener::SetHandler(std::function<void()> handler) {
  m_impl->handler = std::move(handler);
}

bool RequestActivation(const std::string& socketPath, int timeoutMs) {
  sockaddr_un address;
  if (!AddressOf(socketPath, &address)) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool answered = false;
  int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (connected != 0 && (errno == EAGAIN || errno == EINPROGRESS) &&
      WaitFor(fd, POLLOUT, deadline)) {
    int failure = 0;
    socklen_t length = sizeof failure;
    connected = (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0)
                    ? 0
                    : -1;
  }
  if (connected == 0 && ::send(fd, kRequest, kRequestLength, MSG_NOSIGNAL) ==
                            static_cast<ssize_t>(kRequestLength)) {
    std::string answer;
    while (answer.size() < kAnswerLength && WaitFor(fd, POLLIN, deadline)) {
      char buffer[kAnswerLength];
      const ssize_t got = ::recv(fd, buffer, kAnswerLength - answer.size(), 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    answered = answer == kAnswer;
  }
  ::close(fd);
  return answered;
}

}  // namespace ui
