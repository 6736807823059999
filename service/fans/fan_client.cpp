// The fan requests' client side over the service's Unix socket.
#include "fan_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fans::wire {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as no timeout at all; with 0 it only looks
// and returns.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A send may take only part of the bytes, so the loop continues from `sent`. Each round, including
// one after a signal, asks MsLeft again, so the waits share one deadline instead of starting a new
// one. MSG_NOSIGNAL turns a closed peer into an error return where SIGPIPE would end the calling
// program.
bool SendAll(int fd, const std::vector<uint8_t>& bytes, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, MsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The counterpart of SendAll. A recv of 0 means the peer closed before `size` bytes came, which
// counts as failure; a size of 0 succeeds without waiting.
bool ReadExactly(int fd, uint8_t* into, size_t size, Clock::time_point deadline) {
  size_t got = 0;
  while (got < size) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, MsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = recv(fd, into + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Exchange AskFanControl(const std::string& socketPath, const Request& request, int deadlineMs) {
  Exchange out;
  sockaddr_un address{};
  // Equality is refused too, since the copy below includes the terminating zero.
  if (socketPath.size() >= sizeof address.sun_path) {
    out.error = "the service's socket path is too long: " + socketPath;
    return out;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    out.error = "no hardware service answers on " + socketPath + " (" + std::strerror(errno) + ")";
    if (fd >= 0) close(fd);
    return out;
  }
  out.connected = true;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
  uint8_t length[4];
  std::vector<uint8_t> body;
  bool ok = SendAll(fd, EncodeRequest(request), deadline) && ReadExactly(fd, length, 4, deadline);
  if (ok) {
    // The length comes least significant byte first: 2c 01 00 00 is 300. The top byte is cast
    // before its shift because a value of 128 or more would not fit a signed int.
    const uint32_t n = length[0] | length[1] << 8 | length[2] << 16 |
                       static_cast<uint32_t>(length[3]) << 24;
    // Checked before the resize, so a bad length cannot make the caller allocate up to 4 GiB.
    ok = n <= kMaxAnswerBody;
    if (ok) {
      body.resize(n);
      ok = ReadExactly(fd, body.data(), n, deadline);
    }
  }
  close(fd);
  if (ok) out.answer = ParseAnswer(body.data(), body.size());
  // A service from before fan control closes the connection of a fan request.
  if (!out.answer) out.error = "the service on " + socketPath + " gave no fan answer";
  return out;
}

std::string FanControlSocket() {
  // A variable set to the empty string counts as not set.
  if (const char* named = ::secure_getenv("MBSENSED_SOCKET"); named && *named) return named;
  return "/run/mbsensed/socket";
}

}  // namespace fans::wire
