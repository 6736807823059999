// The route to mbsensed: one connection per process, made at the first call and again after the
// service went away (at most every kRetryInterval while it stays away). Each call is one request
// and one answer under the library's lock, a pass one request for many calls; either has one
// deadline for the whole exchange, however the service trickles its bytes. A service that lets a
// call pass its deadline is left alone for a while (longer each time), so that a stuck service
// costs a caller one deadline now and then rather than one on every call. What the service
// answers is believed only when the export can give it: values in the export's range, texts as
// printable lines.
#include "service_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
constexpr auto kDeadline = std::chrono::seconds(2);
constexpr auto kFirstStuckPause = std::chrono::seconds(2);
constexpr auto kLongestStuckPause = std::chrono::seconds(32);

// Answered: all sent or received; Stuck: the deadline passed or the answer cannot be read;
// Gone: the connection ended; Rejected: an answer the export cannot give, for this call alone;
// NotServed: the service does not know the request.
enum class Outcome { Answered, Gone, Stuck, Rejected, NotServed };

const char* TrustedEnv(const char* name) {
  const char* value = ::secure_getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count() + 1, 60000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

Outcome SendAll(int fd, const uint8_t* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return Outcome::Stuck;
      continue;
    }
    if (n <= 0) return Outcome::Gone;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return Outcome::Answered;
}

Outcome ReceiveAll(int fd, uint8_t* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLIN, deadline)) return Outcome::Stuck;
      continue;
    }
    if (n <= 0) return Outcome::Gone;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return Outcome::Answered;
}

// The refusal of a call, as the caller gets it: a value the export can return, a printable line.
bool TakeRefusal(const CallFrame& call, const wire::ParsedAnswer& answer, CallFrame& frame) {
  CallFrame refused = call;
  refused.returned = answer.returned;
  if (!wire::WithinExportRange(call, refused)) return false;
  frame.refused = true;
  frame.returned = answer.returned;
  const std::string line = wire::PrintableLine(answer.reason);
  SetLastRefusal(line.data(), line.size());
  return true;
}

class ServiceRoute final : public CallRoute {
 public:
  explicit ServiceRoute(std::string path) : m_path(std::move(path)) {}
  ~ServiceRoute() override { Disconnect(); }

  bool Deliver(CallFrame& frame) override {
    return Carry([&] { return ExchangeOne(frame); }) == Outcome::Answered;
  }

  void DeliverPass(std::span<CallFrame> calls, std::vector<bool>& delivered) override {
    std::fill(delivered.begin(), delivered.end(), false);
    for (size_t first = 0; first < calls.size(); first += wire::kMaxPassCalls) {
      const size_t count = std::min(calls.size() - first, wire::kMaxPassCalls);
      const std::span<CallFrame> part = calls.subspan(first, count);
      std::vector<bool> answered(count, false);
      Outcome outcome = Outcome::NotServed;
      if (!m_passNotServed && count > 1) {
        outcome = Carry([&] { return ExchangePass(part, answered); });
      }
      if (outcome == Outcome::NotServed) {
        // A service of version 1: one request per call.
        for (size_t i = 0; i < count; ++i) answered[i] = Deliver(part[i]);
      }
      for (size_t i = 0; i < count; ++i) delivered[first + i] = answered[i];
    }
  }

 private:
  // Connects where needed, runs the exchange, and once more on a fresh connection when a
  // connection that had served before turns out to be gone.
  template <typename Exchange>
  Outcome Carry(Exchange exchange) {
    // A child of fork shares the parent's connection: it makes its own.
    if (m_fd >= 0 && m_owner != getpid()) {
      close(m_fd);
      m_fd = -1;
    }
    const bool reused = m_fd >= 0;
    if (!reused && !Connect()) return Outcome::Gone;
    Outcome outcome = exchange();
    if (outcome == Outcome::Gone && reused) {
      // A connection that had served before may only have outlived a restart of the service.
      Disconnect();
      m_nextAttempt = {};
      outcome = Connect() ? exchange() : Outcome::Gone;
    }
    switch (outcome) {
      case Outcome::Answered:
      case Outcome::Rejected:
        m_stuckPause = Clock::duration::zero();
        return outcome;
      case Outcome::NotServed:
        return outcome;
      case Outcome::Stuck:
        m_stuckPause = m_stuckPause == Clock::duration::zero()
                           ? Clock::duration(kFirstStuckPause)
                           : std::min<Clock::duration>(m_stuckPause * 2, kLongestStuckPause);
        m_nextAttempt = Clock::now() + m_stuckPause;
        break;
      case Outcome::Gone:
        m_passNotServed = false;  // what comes back may be a newer service
        break;
    }
    Disconnect();
    return outcome;
  }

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

  // Sends the request and reads one answer body of at most `maxBody` bytes, all before one
  // deadline.
  Outcome Trade(const std::vector<uint8_t>& request, size_t maxBody, std::vector<uint8_t>& body) {
    const Clock::time_point deadline = Clock::now() + kDeadline;
    if (Outcome o = SendAll(m_fd, request.data(), request.size(), deadline); o != Outcome::Answered) {
      return o;
    }
    uint8_t prefix[wire::kLengthBytes];
    if (Outcome o = ReceiveAll(m_fd, prefix, sizeof prefix, deadline); o != Outcome::Answered) return o;
    const uint32_t length =
        prefix[0] | prefix[1] << 8 | prefix[2] << 16 | static_cast<uint32_t>(prefix[3]) << 24;
    // An answer this library cannot read is as good as none; the next call connects afresh.
    if (length > maxBody) return Outcome::Stuck;
    body.resize(length);
    return ReceiveAll(m_fd, body.data(), length, deadline);
  }

  void ReportVersion(uint16_t served) {
    if (m_versionReported) return;
    std::fprintf(stderr,
                 "libmbsense: the hardware service at %s speaks protocol version %u, this "
                 "library version %u; no hardware until they agree\n",
                 m_path.c_str(), served, wire::kVersion);
    m_versionReported = true;
  }

  Outcome ExchangeOne(CallFrame& frame) {
    std::vector<uint8_t> body;
    if (Outcome o = Trade(wire::EncodeRequest(frame), wire::kMaxAnswerBody, body); o != Outcome::Answered) {
      return o;
    }
    CallFrame answered = frame;
    const wire::ParsedAnswer answer = wire::ParseAnswer(body.data(), body.size(), answered);
    if (!answer.valid) return Outcome::Stuck;
    switch (answer.status) {
      case wire::Status::Done:
        if (!wire::WithinExportRange(frame, answered)) return Outcome::Rejected;
        frame = answered;
        return Outcome::Answered;
      case wire::Status::Refused:
        return TakeRefusal(frame, answer, frame) ? Outcome::Answered : Outcome::Rejected;
      case wire::Status::VersionNotServed:
        ReportVersion(answer.servedVersion);
        return Outcome::Stuck;
      case wire::Status::KindNotServed: return Outcome::Stuck;
    }
    return Outcome::Stuck;
  }

  Outcome ExchangePass(std::span<CallFrame> calls, std::vector<bool>& answered) {
    std::vector<CallFrame> frames(calls.begin(), calls.end());
    std::vector<uint8_t> body;
    if (Outcome o = Trade(wire::EncodePass(frames), wire::kMaxPassAnswerBody, body); o != Outcome::Answered) {
      return o;
    }
    const wire::ParsedPassAnswer pass = wire::ParsePassAnswer(body.data(), body.size(), frames);
    if (!pass.valid) return Outcome::Stuck;
    if (pass.status == wire::Status::VersionNotServed || pass.status == wire::Status::KindNotServed) {
      // An older service: it closes after a version it does not serve, so single calls go on a
      // new connection.
      m_passNotServed = true;
      if (pass.status == wire::Status::VersionNotServed) {
        Disconnect();
        m_nextAttempt = {};
      }
      return Outcome::NotServed;
    }
    for (size_t i = 0; i < calls.size(); ++i) {
      const wire::ParsedAnswer& answer = pass.answers[i];
      if (answer.status == wire::Status::Refused) {
        answered[i] = TakeRefusal(calls[i], answer, calls[i]);
        continue;
      }
      // A value the export cannot give fails this call alone.
      answered[i] = wire::WithinExportRange(calls[i], frames[i]);
      if (answered[i]) calls[i] = frames[i];
    }
    return Outcome::Answered;
  }

  std::string m_path;
  int m_fd = -1;
  pid_t m_owner = 0;
  Clock::time_point m_nextAttempt{};
  Clock::duration m_stuckPause = Clock::duration::zero();
  bool m_versionReported = false;
  bool m_passNotServed = false;  // the service answered a pass with "not served"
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
