#include "server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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

Server::Server(int listenFd, Policy policy, CallRunner run, ReloadHook reload)
    : m_listenFd(listenFd),
      m_policy(std::move(policy)),
      m_run(std::move(run)),
      m_reload(std::move(reload)) {}

Server::~Server() {
  while (!m_clients.empty()) Close(m_clients.size() - 1);
}

namespace {

bool Asked(const std::function<bool()>& flag) { return flag && flag(); }

void DrainWake(int fd) {
  char bytes[64];
  while (fd >= 0 && read(fd, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

void Server::Run(const SignalState& signals) {
  std::vector<pollfd> fds;
  for (;;) {
    if (Asked(signals.stopRequested)) return;
    if (Asked(signals.takeReload)) Reload();
    fds.clear();
    fds.push_back({signals.wakeFd, POLLIN, 0});
    fds.push_back({m_listenFd, static_cast<short>(m_clients.size() < kMaxClients ? POLLIN : 0), 0});
    bool work = false;
    for (const auto& client : m_clients) {
      short events = 0;
      const size_t pending = client->out.size() - client->outSent;
      if (!client->inputEnded && !client->closeWhenSent && pending < kMaxPendingAnswers &&
          client->in.size() < kMaxPendingRequests) {
        events |= POLLIN;
      }
      if (pending > 0) events |= POLLOUT;
      work = work || Ready(*client);
      fds.push_back({client->fd, events, 0});
    }
    int timeout = -1;
    if (work) {
      timeout = 0;
    } else if (const auto flush = m_log.NextFlush()) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
          *flush - RefusalLog::Clock::now());
      timeout = static_cast<int>(std::max<int64_t>(0, wait.count()) + 1);
    }
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      Log(std::string("poll: ") + std::strerror(errno));
      return;
    }
    if (fds[0].revents != 0) DrainWake(signals.wakeFd);
    if (Asked(signals.stopRequested)) return;
    // The clients polled are the first fds.size() - 2 of the list; Accept adds after them.
    const size_t polled = fds.size() - 2;
    for (size_t i = 0; i < polled; ++i) {
      const short revents = fds[i + 2].revents;
      if (revents == 0) continue;
      Client& client = *m_clients[i];
      if (revents & POLLIN) Read(client);
      if (revents & (POLLERR | POLLNVAL)) client.closeWhenSent = true, client.out.clear(), client.outSent = 0;
      // Hung up with nothing left to read: nobody is there for the answers.
      if ((revents & POLLHUP) && !(revents & POLLIN)) {
        client.inputEnded = true;
        client.closeWhenSent = true;
        client.hasJob = false;
        client.out.clear();
        client.outSent = 0;
      }
      if (client.out.size() > client.outSent && !Write(client)) {
        client.closeWhenSent = true;
        client.hasJob = false;
        client.out.clear();
        client.outSent = 0;
      }
    }
    if (fds[1].revents & POLLIN) Accept();
    if (!ServeSlice(signals)) return;
    CloseFinished();
    m_log.Flush(RefusalLog::Clock::now());
  }
}

void Server::Reload() {
  Log(m_reload ? m_reload(m_policy) : std::string("SIGHUP: nothing to reload"));
}

void Server::Accept() {
  for (size_t taken = 0; taken < kAcceptsPerTurn && m_clients.size() < kMaxClients; ++taken) {
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        Log(std::string("accept: ") + std::strerror(errno));
      }
      return;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->peer = PeerOf(fd);
    size_t sameUser = 0;
    for (const auto& other : m_clients) sameUser += other->peer.uid == client->peer.uid;
    if (client->peer.uid != 0 && sameUser >= kMaxClientsPerUser) {
      m_log.Note(client->peer.uid, "refused connections",
                 "refused a connection of uid " + std::to_string(client->peer.uid) + ": " +
                     std::to_string(sameUser) + " already open",
                 RefusalLog::Clock::now());
      close(fd);
      continue;
    }
    m_clients.push_back(std::move(client));
  }
}

bool Server::Read(Client& client) {
  uint8_t chunk[kReadChunk];
  const size_t room = kMaxPendingRequests > client.in.size() ? kMaxPendingRequests - client.in.size() : 0;
  if (room == 0) return true;
  const ssize_t n = recv(client.fd, chunk, std::min(sizeof chunk, room), 0);
  if (n == 0) {
    client.inputEnded = true;
  } else if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      client.inputEnded = true;
      client.closeWhenSent = true;
    }
  } else {
    client.in.insert(client.in.end(), chunk, chunk + n);
  }
  return TakeRequest(client);
}

bool Server::TakeRequest(Client& client) {
  using mbsense::wire::ParseResult;
  while (!client.hasJob && !client.closeWhenSent) {
    if (m_extra) {
      // The fan requests are answered at once: they run no export of their own choosing.
      ExtraResult extra = m_extra(client.peer, client.in.data(), client.in.size());
      if (extra.what == ExtraResult::What::NeedMore) {
        if (client.inputEnded) client.closeWhenSent = true;
        return true;
      }
      if (extra.what == ExtraResult::What::Answered) {
        client.in.erase(client.in.begin(), client.in.begin() + static_cast<ptrdiff_t>(extra.consumed));
        client.out.insert(client.out.end(), extra.answer.begin(), extra.answer.end());
        continue;
      }
      if (extra.what == ExtraResult::What::Close) {
        m_log.Note(client.peer.uid, "closed connections",
                   "closed the connection of uid " + std::to_string(client.peer.uid) + ", pid " +
                       std::to_string(client.peer.pid) + ": malformed fan request",
                   RefusalLog::Clock::now());
        client.closeWhenSent = true;
        client.in.clear();
        return true;
      }
    }
    mbsense::wire::ParsedRequest parsed =
        mbsense::wire::ParseRequest(client.in.data(), client.in.size());
    const auto consume = [&client](size_t n) {
      client.in.erase(client.in.begin(), client.in.begin() + static_cast<ptrdiff_t>(n));
    };
    switch (parsed.result) {
      case ParseResult::NeedMore:
        // A request cut off by the end of the connection is no request.
        if (client.inputEnded) client.closeWhenSent = true;
        return true;
      case ParseResult::Complete:
        consume(parsed.consumed);
        client.job = Job{};
        client.job.kind = parsed.kind;
        if (parsed.kind == mbsense::wire::RequestKind::Pass) {
          client.job.calls = std::move(parsed.calls);
        } else {
          client.job.calls.push_back(parsed.frame);
        }
        client.job.refusals.resize(client.job.calls.size());
        client.hasJob = true;
        return true;
      case ParseResult::UnknownKind: {
        // Said, and the connection stays: a newer client may ask for something else instead.
        consume(parsed.consumed);
        const std::vector<uint8_t> answer = mbsense::wire::EncodeKindNotServed();
        client.out.insert(client.out.end(), answer.begin(), answer.end());
        continue;
      }
      case ParseResult::WrongVersion: {
        // Said once, so that a newer or older library can tell its user; then the client goes.
        const std::vector<uint8_t> answer = mbsense::wire::EncodeVersionNotServed();
        client.out.insert(client.out.end(), answer.begin(), answer.end());
        client.closeWhenSent = true;
        client.in.clear();
        return true;
      }
      case ParseResult::TooLarge:
      case ParseResult::Malformed:
        // The answers to the requests before it still go out; then the connection ends.
        m_log.Note(client.peer.uid, "closed connections",
                   "closed the connection of uid " + std::to_string(client.peer.uid) + ", pid " +
                       std::to_string(client.peer.pid) +
                       (parsed.result == ParseResult::TooLarge ? ": request over the size limit"
                                                               : ": malformed request"),
                   RefusalLog::Clock::now());
        client.closeWhenSent = true;
        client.in.clear();
        return true;
    }
  }
  return true;
}

bool Server::Ready(const Client& client) const {
  return client.hasJob && !client.closeWhenSent &&
         client.out.size() - client.outSent < kMaxPendingAnswers;
}

Server::Client* Server::NextToServe() {
  // A user that starts asking again after a pause starts level with the least served of those
  // who kept asking: a pause earns no credit.
  std::chrono::nanoseconds floor = std::chrono::nanoseconds::max();
  bool anyReady = false;
  for (const auto& client : m_clients) {
    if (!Ready(*client)) continue;
    anyReady = true;
    const UserShare& share = m_shares[client->peer.uid];
    if (share.waiting) floor = std::min(floor, share.used);
  }
  if (!anyReady) {
    for (auto& [uid, share] : m_shares) share.waiting = false;
    return nullptr;
  }
  for (auto& [uid, share] : m_shares) share.waiting = false;
  Client* best = nullptr;
  for (const auto& client : m_clients) {
    if (!Ready(*client)) continue;
    UserShare& share = m_shares[client->peer.uid];
    if (!share.waiting && floor != std::chrono::nanoseconds::max()) share.used = std::max(share.used, floor);
    share.waiting = true;
  }
  for (const auto& client : m_clients) {
    if (!Ready(*client)) continue;
    if (best == nullptr) {
      best = client.get();
      continue;
    }
    const auto used = m_shares[client->peer.uid].used;
    const auto bestUsed = m_shares[best->peer.uid].used;
    if (used < bestUsed || (used == bestUsed && client->lastTurn < best->lastTurn)) best = client.get();
  }
  return best;
}

bool Server::ServeSlice(const SignalState& signals) {
  const auto start = std::chrono::steady_clock::now();
  // One clock reading per call: the end of one call is the start of the next.
  auto now = start;
  for (;;) {
    if (Asked(signals.stopRequested)) return false;
    if (Asked(signals.takeReload)) Reload();
    Client* client = NextToServe();
    if (client == nullptr) return true;
    now = RunOneCall(*client, now);
    if (now - start >= kServeSlice) return true;
  }
}

std::chrono::steady_clock::time_point Server::RunOneCall(Client& client,
                                                         std::chrono::steady_clock::time_point start) {
  Job& job = client.job;
  mbsense::CallFrame& frame = job.calls[job.next];
  if (std::optional<std::string> refusal = Refusal(m_policy, client.peer, frame)) {
    m_log.Note(client.peer.uid, "refused calls", *refusal, start);
    frame.refused = true;
    frame.returned = RefusedValue(frame.id);
    job.refusals[job.next] = std::move(*refusal);
  } else {
    m_run(frame);
  }
  const auto end = std::chrono::steady_clock::now();
  m_shares[client.peer.uid].used +=
      std::chrono::duration_cast<std::chrono::nanoseconds>(end - start) + kCallBaseCost;
  client.lastTurn = ++m_turn;
  if (++job.next < job.calls.size()) return end;
  Finish(client);
  return end;
}

void Server::Finish(Client& client) {
  Job& job = client.job;
  std::vector<uint8_t> answer;
  switch (job.kind) {
    case mbsense::wire::RequestKind::Call: {
      const mbsense::CallFrame& frame = job.calls.front();
      answer = frame.refused ? mbsense::wire::EncodeRefused(frame.returned, job.refusals.front())
                             : mbsense::wire::EncodeDone(frame);
      break;
    }
    case mbsense::wire::RequestKind::Pass:
      answer = mbsense::wire::EncodePassAnswer(job.calls, job.refusals);
      break;
  }
  client.out.insert(client.out.end(), answer.begin(), answer.end());
  client.hasJob = false;
  client.job = Job{};
  // Sent at once where the socket takes it: the next request may already be waiting for it.
  if (!Write(client)) {
    client.closeWhenSent = true;
    client.out.clear();
    client.outSent = 0;
    return;
  }
  TakeRequest(client);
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

void Server::CloseFinished() {
  for (size_t i = m_clients.size(); i-- > 0;) {
    const Client& client = *m_clients[i];
    const bool drained = client.out.size() == client.outSent;
    const bool done = client.closeWhenSent ||
                      (client.inputEnded && !client.hasJob && client.in.empty());
    if (done && drained) Close(i);
  }
}

void Server::Close(size_t index) {
  const uid_t uid = m_clients[index]->peer.uid;
  close(m_clients[index]->fd);
  m_clients.erase(m_clients.begin() + static_cast<ptrdiff_t>(index));
  for (const auto& other : m_clients) {
    if (other->peer.uid == uid) return;
  }
  m_shares.erase(uid);
}

}  // namespace mbsensed
