#include "fanclient.h"

#include <poll.h>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace monitor {
namespace {

constexpr const char* kDefaultSocket = "/run/mbsensed/socket";
// As the sensor library waits for the service: a stuck service costs the worker this, no more.
constexpr int kPatienceMs = 2000;

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool ReadExactly(int fd, uint8_t* into, size_t size) {
  size_t got = 0;
  while (got < size) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kPatienceMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = recv(fd, into + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

FanReplyKind KindOf(fans::wire::Status status) {
  switch (status) {
    case fans::wire::Status::Done: return FanReplyKind::Done;
    case fans::wire::Status::Refused: return FanReplyKind::Refused;
    case fans::wire::Status::NotRunning:
    case fans::wire::Status::VersionNotServed:
    case fans::wire::Status::KindNotServed: return FanReplyKind::NotRunning;
    case fans::wire::Status::Failed: break;
  }
  return FanReplyKind::Failed;
}

}  // namespace

std::string FanServiceSocket() {
  if (getauxval(AT_SECURE) == 0)
    if (const char* named = std::getenv("MBSENSED_SOCKET"); named && *named) return named;
  return kDefaultSocket;
}

FanReply AskFanService(const std::string& socketPath, const fans::wire::Request& request) {
  sockaddr_un address{};
  if (socketPath.size() >= sizeof address.sun_path)
    return {FanReplyKind::NoService, "the service's socket path is too long: " + socketPath};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const std::string why = std::strerror(errno);
    if (fd >= 0) close(fd);
    return {FanReplyKind::NoService, "no hardware service answers on " + socketPath + " (" + why + ")"};
  }
  uint8_t length[4];
  std::vector<uint8_t> body;
  bool ok = SendAll(fd, fans::wire::EncodeRequest(request)) && ReadExactly(fd, length, 4);
  if (ok) {
    const uint32_t n = length[0] | length[1] << 8 | length[2] << 16 | static_cast<uint32_t>(length[3]) << 24;
    ok = n <= fans::wire::kMaxAnswerBody;
    if (ok) {
      body.resize(n);
      ok = ReadExactly(fd, body.data(), n);
    }
  }
  close(fd);
  const std::optional<fans::wire::Answer> answer =
      ok ? fans::wire::ParseAnswer(body.data(), body.size()) : std::nullopt;
  // A service from before fan control closes the connection of a fan request.
  if (!answer) return {FanReplyKind::NotRunning, "the service on " + socketPath + " gave no fan answer: it has no fan control"};
  std::string text = answer->text;
  if (request.kind != fans::wire::Kind::List)
    while (!text.empty() && text.back() == '\n') text.pop_back();
  return {KindOf(answer->status), std::move(text)};
}

FanListReply ListFans(const std::string& socket) {
  FanListReply out;
  out.reply = AskFanService(socket, {fans::wire::Kind::List, {}});
  if (out.reply.kind != FanReplyKind::Done) return out;
  fans::wire::ListDocument list;
  std::string error;
  if (!fans::wire::ParseList(out.reply.text, &list, &error)) {
    out.reply = {FanReplyKind::Failed, "the service's list of fans cannot be read: " + error};
    return out;
  }
  out.list = std::move(list);
  return out;
}

}  // namespace monitor
