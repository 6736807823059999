#include "server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mbsensed {
namespace {

constexpr size_t kReadChunk = 4096;
constexpr int kListenBacklog = 64;

void Log(const std::string& line) { std::fprintf(stderr, "mbsensed: %s\n", line.c_str()); }

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// True when a service answers at `path`.
bool SomeoneListens(const sockaddr_un& address) {
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool answered =
      connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return answered;
}

Peer PeerOf(int fd) {
  Peer peer;
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) {
    peer.pid = cred.pid;
    peer.uid = cred.uid;
    peer.gid = cred.gid;
  } else {
    // Without credentials the client is nobody in particular: readings only.
    peer.uid = static_cast<uid_t>(-1);
    peer.gid = static_cast<gid_t>(-1);
  }
  std::vector<gid_t> groups(32);
  for (int attempt = 0; attempt < 2; ++attempt) {
    socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
      groups.resize(bytes / sizeof(gid_t));
      peer.groups = std::move(groups);
      break;
    }
    if (errno != ERANGE) break;
    groups.resize(bytes / sizeof(gid_t) + 1);
  }
  return peer;
}

}  // namespace

int ListenAt(const std::string& path, std::string* error) {
  if (path.empty() || path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    *error = "socket path too long: " + path;
    return -1;
  }
  const sockaddr_un address = AddressOf(path);
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      *error = path + " exists and is not a socket";
      return -1;
    }
    if (SomeoneListens(address)) {
      *error = "another service already listens on " + path;
      return -1;
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      *error = "cannot remove the stale socket " + path + ": " + std::strerror(errno);
      return -1;
    }
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  // Created with mode 0666 directly; nothing else of the service creates files.
  const mode_t previous = umask(0111);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bindError = errno;
  umask(previous);
  if (bound != 0 || listen(fd, kListenBacklog) != 0) {
    *error = "cannot listen on " + path + ": " + std::strerror(bound != 0 ? bindError : errno);
    close(fd);
    return -1;
  }
  return fd;
}

void RunInProcess(mbsense::CallFrame& frame) {
  if (const mbsense::ExportInfo* info = mbsense::FindExport(frame.id)) info->invoke(frame);
}

Server::Server(int listenFd, Policy policy, CallRunner run)
    : m_listenFd(listenFd), m_policy(std::move(policy)), m_run(std::move(run)) {}

Server::~Server() {
  while (!m_clients.empty()) Close(m_clients.size() - 1);
}

void Server::Run(int stopFd) {
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({stopFd, POLLIN, 0});
    fds.push_back({m_listenFd, static_cast<short>(m_clients.size() < kMaxClients ? POLLIN : 0), 0});
    for (const auto& client : m_clients) {
      short events = 0;
      const size_t pending = client->out.size() - client->outSent;
      if (!client->closeWhenSent && pending < kMaxPendingAnswers) events |= POLLIN;
      if (pending > 0) events |= POLLOUT;
      fds.push_back({client->fd, events, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      Log(std::string("poll: ") + std::strerror(errno));
      return;
    }
    if (fds[0].revents != 0) return;
    // Clients from the back, so that closing one leaves the indexes of the others in place.
    for (size_t i = m_clients.size(); i-- > 0;) {
      const short revents = fds[i + 2].revents;
      if (revents == 0) continue;
      Client& client = *m_clients[i];
      bool keep = true;
      if (revents & POLLIN) keep = Read(client);
      if (keep && (revents & (POLLERR | POLLNVAL))) keep = false;
      if (keep && (revents & POLLHUP) && !(revents & POLLIN)) keep = false;
      if (keep && client.out.size() > client.outSent) keep = Write(client);
      if (keep && client.closeWhenSent && client.out.size() == client.outSent) keep = false;
      if (!keep) Close(i);
    }
    if (fds[1].revents & POLLIN) Accept();
  }
}

void Server::Accept() {
  for (;;) {
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        Log(std::string("accept: ") + std::strerror(errno));
      }
      return;
    }
    if (m_clients.size() >= kMaxClients) {
      close(fd);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->peer = PeerOf(fd);
    size_t sameUser = 0;
    for (const auto& other : m_clients) sameUser += other->peer.uid == client->peer.uid;
    if (client->peer.uid != 0 && sameUser >= kMaxClientsPerUser) {
      Log("refused a connection of uid " + std::to_string(client->peer.uid) + ": " +
          std::to_string(sameUser) + " already open");
      close(fd);
      continue;
    }
    m_clients.push_back(std::move(client));
  }
}

bool Server::Read(Client& client) {
  uint8_t chunk[kReadChunk];
  const ssize_t n = recv(client.fd, chunk, sizeof chunk, 0);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  client.in.insert(client.in.end(), chunk, chunk + n);
  return Serve(client);
}

bool Server::Serve(Client& client) {
  size_t offset = 0;
  bool keep = true;
  while (keep && !client.closeWhenSent) {
    if (m_extra) {
      ExtraResult extra = m_extra(client.peer, client.in.data() + offset, client.in.size() - offset);
      if (extra.what == ExtraResult::What::NeedMore) break;
      if (extra.what == ExtraResult::What::Answered) {
        offset += extra.consumed;
        client.out.insert(client.out.end(), extra.answer.begin(), extra.answer.end());
        continue;
      }
      if (extra.what == ExtraResult::What::Close) {
        Log("closed the connection of uid " + std::to_string(client.peer.uid) + ", pid " +
            std::to_string(client.peer.pid) + ": malformed fan request");
        keep = false;
        break;
      }
    }
    mbsense::wire::ParsedRequest parsed =
        mbsense::wire::ParseRequest(client.in.data() + offset, client.in.size() - offset);
    using mbsense::wire::ParseResult;
    if (parsed.result == ParseResult::NeedMore) break;
    if (parsed.result == ParseResult::Complete) {
      offset += parsed.consumed;
      Answer(client, parsed.frame);
      continue;
    }
    if (parsed.result == ParseResult::WrongVersion) {
      // Said once, so that a newer or older library can tell its user; then the client goes.
      const std::vector<uint8_t> answer = mbsense::wire::EncodeVersionNotServed();
      client.out.insert(client.out.end(), answer.begin(), answer.end());
      client.closeWhenSent = true;
      break;
    }
    Log("closed the connection of uid " + std::to_string(client.peer.uid) + ", pid " +
        std::to_string(client.peer.pid) +
        (parsed.result == ParseResult::TooLarge ? ": request over the size limit"
                                                : ": malformed request"));
    keep = false;
  }
  client.in.erase(client.in.begin(), client.in.begin() + static_cast<ptrdiff_t>(offset));
  return keep;
}

void Server::Answer(Client& client, mbsense::CallFrame& frame) {
  std::vector<uint8_t> answer;
  if (const std::optional<std::string> refusal = Refusal(m_policy, client.peer, frame)) {
    std::fprintf(stderr, "%s\n", refusal->c_str());
    answer = mbsense::wire::EncodeRefused(RefusedValue(frame.id), *refusal);
  } else {
    m_run(frame);
    answer = mbsense::wire::EncodeDone(frame);
  }
  client.out.insert(client.out.end(), answer.begin(), answer.end());
}

bool Server::Write(Client& client) {
  while (client.outSent < client.out.size()) {
    const ssize_t n = send(client.fd, client.out.data() + client.outSent,
                           client.out.size() - client.outSent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno == EINTR) continue;
      return false;
    }
    client.outSent += static_cast<size_t>(n);
  }
  if (client.outSent == client.out.size()) {
    client.out.clear();
    client.outSent = 0;
  }
  return true;
}

void Server::Close(size_t index) {
  close(m_clients[index]->fd);
  m_clients.erase(m_clients.begin() + static_cast<ptrdiff_t>(index));
}

}  // namespace mbsensed
