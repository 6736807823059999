// The route to mbsensed: one connection per process, made at the first call and again after the
// service went away (at most every kRetryInterval while it stays away). Each call is one request
// and one answer under the library's lock, with a deadline; a service that lets a call pass its
// deadline is left alone for a while (longer each time), so that a stuck service costs a caller
// one deadline now and then rather than one on every call.
#include "service_client.h"

#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "export_table.h"
#include "service_protocol.h"

namespace mbsense {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRetryInterval = std::chrono::milliseconds(250);
constexpr int kDeadlineSeconds = 2;
constexpr auto kFirstStuckPause = std::chrono::seconds(2);
constexpr auto kLongestStuckPause = std::chrono::seconds(32);

enum class Outcome { Answered, Gone, Stuck };

const char* TrustedEnv(const char* name) {
  if (getauxval(AT_SECURE) != 0) return nullptr;
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Answered: all sent or received; Stuck: the deadline passed; Gone: the connection ended.
Outcome SendAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Outcome::Stuck;
    if (n <= 0) return Outcome::Gone;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return Outcome::Answered;
}

Outcome ReceiveAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Outcome::Stuck;
    if (n <= 0) return Outcome::Gone;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return Outcome::Answered;
}

class ServiceRoute final : public CallRoute {
 public:
  explicit ServiceRoute(std::string path) : m_path(std::move(path)) {}
  ~ServiceRoute() override { Disconnect(); }

  bool Deliver(CallFrame& frame) override {
    // A child of fork shares the parent's connection: it makes its own.
    if (m_fd >= 0 && m_owner != getpid()) {
      close(m_fd);
      m_fd = -1;
    }
    const bool reused = m_fd >= 0;
    if (!reused && !Connect()) return false;
    Outcome outcome = Exchange(frame);
    if (outcome == Outcome::Gone && reused) {
      // A connection that had served before may only have outlived a restart of the service.
      Disconnect();
      m_nextAttempt = {};
      outcome = Connect() ? Exchange(frame) : Outcome::Gone;
    }
    if (outcome == Outcome::Answered) {
      m_stuckPause = Clock::duration::zero();
      return true;
    }
    Disconnect();
    if (outcome == Outcome::Stuck) {
      m_stuckPause = m_stuckPause == Clock::duration::zero()
                         ? Clock::duration(kFirstStuckPause)
                         : std::min<Clock::duration>(m_stuckPause * 2, kLongestStuckPause);
      m_nextAttempt = Clock::now() + m_stuckPause;
    }
    return false;
  }

 private:
  bool Connect() {
    const Clock::time_point now = Clock::now();
    if (now < m_nextAttempt) return false;
    m_nextAttempt = now + kRetryInterval;
    sockaddr_un address{};
    if (m_path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const timeval deadline{kDeadlineSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &deadline, sizeof deadline);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return false;
    }
    m_fd = fd;
    m_owner = getpid();
    return true;
  }

  void Disconnect() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

  Outcome Exchange(CallFrame& frame) {
    const std::vector<uint8_t> request = wire::EncodeRequest(frame);
    if (Outcome o = SendAll(m_fd, request.data(), request.size()); o != Outcome::Answered) return o;
    uint8_t prefix[wire::kLengthBytes];
    if (Outcome o = ReceiveAll(m_fd, prefix, sizeof prefix); o != Outcome::Answered) return o;
    const uint32_t length =
        prefix[0] | prefix[1] << 8 | prefix[2] << 16 | static_cast<uint32_t>(prefix[3]) << 24;
    // An answer this library cannot read is as good as none; the next call connects afresh.
    if (length > wire::kMaxAnswerBody) return Outcome::Stuck;
    uint8_t body[wire::kMaxAnswerBody];
    if (Outcome o = ReceiveAll(m_fd, body, length); o != Outcome::Answered) return o;
    const wire::ParsedAnswer answer = wire::ParseAnswer(body, length, frame);
    if (!answer.valid) return Outcome::Stuck;
    switch (answer.status) {
      case wire::Status::Done: return Outcome::Answered;
      case wire::Status::Refused:
        frame.refused = true;
        frame.returned = answer.returned;
        SetLastRefusal(answer.reason.data(), answer.reason.size());
        return Outcome::Answered;
      case wire::Status::VersionNotServed:
        if (!m_versionReported) {
          std::fprintf(stderr,
                       "libmbsense: the hardware service at %s speaks protocol version %u, this "
                       "library version %u; no hardware until they agree\n",
                       m_path.c_str(), answer.servedVersion, wire::kVersion);
          m_versionReported = true;
        }
        return Outcome::Stuck;
    }
    return Outcome::Stuck;
  }

  std::string m_path;
  int m_fd = -1;
  pid_t m_owner = 0;
  Clock::time_point m_nextAttempt{};
  Clock::duration m_stuckPause = Clock::duration::zero();
  bool m_versionReported = false;
};

std::unique_ptr<ServiceRoute>& Installed() {
  static auto* route = new std::unique_ptr<ServiceRoute>;
  return *route;
}

}  // namespace

std::string ServiceSocketToUse() {
  if (TrustedEnv("PYXDRV_SIM") != nullptr) return {};
  const char* named = TrustedEnv("MBSENSED_SOCKET");
  const std::string path = named != nullptr ? named : kServiceSocket;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  return path;
}

void UseService(const std::string& socketPath) {
  const std::lock_guard lock(ExportMutex());
  SetRoute(nullptr);
  Installed() = std::make_unique<ServiceRoute>(socketPath);
  SetRoute(Installed().get());
}

void StopUsingService() {
  const std::lock_guard lock(ExportMutex());
  SetRoute(nullptr);
  Installed().reset();
}

}  // namespace mbsense
