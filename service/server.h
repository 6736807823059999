// The service's event loop: one listening Unix stream socket, any number of clients (up to a
// limit), poll(2), non-blocking sockets and a buffer per client in each direction. Requests are
// served fairly: one export call at a time, the next always for the user who has used the chip
// least so far (by the time its calls took), and among one user's clients in turn; a pass request
// is served call by call the same way. Signals are looked at between any two calls, and a client
// that does not read its answers only fills its own buffer and is not read from again until it
// drains, so it never holds up others.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "policy.h"
#include "refusal_log.h"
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
// What the signal handlers tell the loop. `wakeFd` becomes readable when a signal came, so that
// a poll wakes up; the flags are read between calls.
struct SignalState {
  int wakeFd = -1;
  std::function<bool()> stopRequested;  // SIGTERM, SIGINT: end
  std::function<bool()> takeReload;     // SIGHUP: true once per signal
};

class Server {
 public:
  static constexpr size_t kMaxClients = 128;
  // Connections of one user at once beyond which the next is closed, so that no user can take
  // every place (root is not limited).
  static constexpr size_t kMaxClientsPerUser = 16;
  // Unsent answers a client may leave before the service stops serving and reading it.
  static constexpr size_t kMaxPendingAnswers = 64 * 1024;
  // Request bytes a client may have waiting beyond the one being served: a whole largest pass.
  static constexpr size_t kMaxPendingRequests = mbsense::wire::kLengthBytes + mbsense::wire::kMaxAnyRequestBody;
  // Connections taken from the listening queue per turn of the loop, so that a connect/close loop
  // cannot keep the loop from serving the clients already connected.
  static constexpr size_t kAcceptsPerTurn = 8;
  // How long the loop serves calls before it looks at the sockets again.
  static constexpr std::chrono::microseconds kServeSlice{2000};
  // What a call costs its user beyond the time it takes: answering it at all.
  static constexpr std::chrono::microseconds kCallBaseCost{20};

  // A reload of what can change while the service runs, on SIGHUP between two calls: it may change
// the policy served, and returns the line to log. The fan controller's configuration is to
// reload here too.
using ReloadHook = std::function<std::string(Policy& policy)>;
  Server(int listenFd, Policy policy, CallRunner run = RunInProcess,
         ReloadHook reload = nullptr);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void SetExtraRequests(ExtraRequests handler) { m_extra = std::move(handler); }

  // Serves until a stop is requested or the loop fails; then closes every client.
  void Run(const SignalState& signals);

 private:
  // The request a client is being served: its calls, run one per turn, and their outcomes.
  struct Job {
    mbsense::wire::RequestKind kind = mbsense::wire::RequestKind::Call;
    std::vector<mbsense::CallFrame> calls;
    std::vector<std::string> refusals;  // by call, for refused ones
    size_t next = 0;
  };

  struct Client {
    int fd = -1;
    Peer peer;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    size_t outSent = 0;
    bool hasJob = false;
    Job job;
    bool inputEnded = false;     // no more requests: end of file, or a request that ends it
    bool closeWhenSent = false;  // close once the answers queued so far are out
    uint64_t lastTurn = 0;       // when it was last served, for turns among one user's clients
  };

  // The share of one user: the chip time its calls took, against the others'.
  struct UserShare {
    std::chrono::nanoseconds used{0};
    bool waiting = false;  // it had a call ready at the last choice
  };

  void Reload();
  void Accept();
  bool Read(Client& client);
  bool Write(Client& client);
  // Takes the client's next request from its input when it has none; false when it is to go.
  bool TakeRequest(Client& client);
  // Serves calls for as long as a slice lasts or work remains; false when a stop came.
  bool ServeSlice(const SignalState& signals);
  Client* NextToServe();
  // Runs the client's next call, begun at `start`; returns when it ended.
  std::chrono::steady_clock::time_point RunOneCall(Client& client,
                                                   std::chrono::steady_clock::time_point start);
  void Finish(Client& client);
  bool Ready(const Client& client) const;
  void Close(size_t index);
  void CloseFinished();

  int m_listenFd;
  Policy m_policy;
  CallRunner m_run;
  ExtraRequests m_extra;
  ReloadHook m_reload;
  std::vector<std::unique_ptr<Client>> m_clients;
  std::map<uid_t, UserShare> m_shares;
  uint64_t m_turn = 0;
  RefusalLog m_log;
};

}  // namespace mbsensed
