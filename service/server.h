// The service's event loop: one listening Unix stream socket, any number of clients (up to a
// limit), poll(2), non-blocking sockets and a buffer per client in each direction. Requests are
// run one at a time in the order they are complete; a client that does not read its answers only
// fills its own buffer and is not read from again until it drains, so it never holds up others.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "policy.h"
#include "service_protocol.h"

namespace mbsensed {

// A listening socket at `path`, mode 0666 so that every local user may connect. A stale socket
// left by a service that ended is replaced; a path where a service still answers, or that is not a
// socket, is refused. Returns the descriptor or -1 with `error` set.
int ListenAt(const std::string& path, std::string* error);

// Runs the call on this process's library and gives the answer frame. Replaceable in tests.
using CallRunner = std::function<void(mbsense::CallFrame& frame)>;
void RunInProcess(mbsense::CallFrame& frame);

// Requests beyond the exports' calls (numbers from 256: the fan requests). Given the bytes at
// the front of a client's buffer, a handler says whether they are its kind of request and, when
// one is complete, how many bytes it took and the answer.
struct ExtraResult {
  enum class What { NotMine, NeedMore, Answered, Close };
  What what = What::NotMine;
  size_t consumed = 0;
  std::vector<uint8_t> answer;
};
using ExtraRequests = std::function<ExtraResult(const Peer& peer, const uint8_t* data, size_t size)>;

class Server {
 public:
  static constexpr size_t kMaxClients = 128;
  // Connections of one user at once beyond which the next is closed, so that no user can take
  // every place (root is not limited).
  static constexpr size_t kMaxClientsPerUser = 16;
  // Unsent answers a client may leave before the service stops reading its requests.
  static constexpr size_t kMaxPendingAnswers = 64 * 1024;

  Server(int listenFd, Policy policy, CallRunner run = RunInProcess);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void SetExtraRequests(ExtraRequests handler) { m_extra = std::move(handler); }

  // Serves until `stopFd` becomes readable or fails; then closes every client.
  void Run(int stopFd);

 private:
  struct Client {
    int fd = -1;
    Peer peer;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    size_t outSent = 0;
    bool closeWhenSent = false;  // stop reading; close once the answers are out
  };

  void Accept();
  // False when the client is to be closed now.
  bool Read(Client& client);
  bool Write(Client& client);
  bool Serve(Client& client);
  void Answer(Client& client, mbsense::CallFrame& frame);
  void Close(size_t index);

  int m_listenFd;
  Policy m_policy;
  CallRunner m_run;
  ExtraRequests m_extra;
  std::vector<std::unique_ptr<Client>> m_clients;
};

}  // namespace mbsensed
