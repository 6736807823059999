// `mbsensors serve`: the readings as a Prometheus exporter over HTTP. A thread of its own makes
// the passes over the hardware, so the sensor library is called from one thread only and a
// scrape takes the text of the last finished pass without waiting on the chip. The HTTP server
// (libmicrohttpd, with GnuTLS and the libraries it brings) lives in a module of its own, loaded
// only by `serve`: the program's other forms never map it.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mbsensors {

// Loopback only unless the administrator names another address: the readings say what runs in
// the machine and need not leave it.
inline constexpr int kServePort = 9587;
inline constexpr const char* kServeListen = "127.0.0.1:9587";

// What a connection may take: one exchange (its request read and its answer sent) is cut after
// kRequestDeadlineSeconds whatever it sends, counted from the connection's start or the end of
// its last answer; an idle connection is closed after kIdleSeconds; one address holds at most
// kConnectionsPerAddress connections, and all of them kConnectionLimit.
inline constexpr unsigned kRequestDeadlineSeconds = 10;
inline constexpr unsigned kIdleSeconds = 5;
inline constexpr unsigned kConnectionsPerAddress = 16;
inline constexpr unsigned kConnectionLimit = 256;
// A scrape is refused (503) rather than given readings this much older than the cache allows:
// the hardware has stopped answering. (Without a cache, a scrape waits for its pass until just
// before its request deadline.)
inline constexpr unsigned kStaleSeconds = 30;

struct ListenAddress {
  sockaddr_storage addr{};
  socklen_t length = 0;
  // ":PORT": every address, IPv6 and IPv4 on one socket (IPv4 alone where the host has no IPv6).
  bool everyAddress = false;
  std::string text;  // as given, for messages
};

// "127.0.0.1:9587", "[::1]:9587", "localhost:9587", "0.0.0.0:9587", ":9587". The host is a
// numeric address (or "localhost", or nothing for every address); nothing is looked up in DNS.
// Port 0 lets the kernel pick one.
std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string* error);

enum class Exposition { PrometheusText, OpenMetrics };

// The format an Accept header asks for: OpenMetrics when it names application/openmetrics-text
// with a quality at least that of the Prometheus text format, else the text format (the
// answer for no header, `*/*` and browsers).
Exposition NegotiateExposition(const char* accept);
const char* ContentType(Exposition exposition);
// The answer to a scrape from the metrics in the Prometheus text format.
std::string FormatExposition(const std::string& metrics, Exposition exposition);

// The metrics of the last finished pass over the hardware, made on a thread of its own. With an
// interval, a pass starts every interval (back to back when a pass takes longer) and Latest
// returns at once; with interval 0 there is no cache: Latest waits for a pass that starts after
// it asked, and the callers that ask meanwhile share it. Old readings are not passed off as
// current: when the hardware stops answering (a pass that does not end), Latest returns null
// once the last finished pass is `stale` older than the interval wants, or, without a cache,
// once it has waited `stale` for its pass.
class MetricsRefresher {
 public:
  using Clock = std::chrono::steady_clock;
  using Text = std::shared_ptr<const std::string>;

  MetricsRefresher(std::function<std::string()> read, Clock::duration interval,
                   Clock::duration stale = std::chrono::seconds(kStaleSeconds));
  MetricsRefresher(const MetricsRefresher&) = delete;
  MetricsRefresher& operator=(const MetricsRefresher&) = delete;
  ~MetricsRefresher();  // Stop()

  // Starts the thread and returns once its first pass is done, so that no scrape finds nothing.
  void Start();
  // Ends the thread after the pass in progress; a Latest still waiting gets the last text.
  void Stop();
  Text Latest();
  // How long ago the last pass finished.
  Clock::duration Age();
  uint64_t Passes();  // finished so far

 private:
  void Run();

  std::function<std::string()> m_read;
  const Clock::duration m_interval, m_stale;
  std::mutex m_mutex;
  Clock::time_point m_finishedAt;
  std::condition_variable m_wake, m_finished;
  Text m_text;
  uint64_t m_passes = 0;
  uint64_t m_asked = 0;   // interval 0: tickets handed out
  uint64_t m_served = 0;  // interval 0: tickets the last finished pass answers
  bool m_stop = false;
  std::thread m_thread;
};

struct ServeOptions {
  ListenAddress listen;
  double cacheSeconds = 1.0;
};

// Serves until SIGTERM or SIGINT: `read` makes one pass over the hardware and returns its metrics
// in the Prometheus text format; `found` names the hardware on the landing page. Prints the
// address it listens on to standard output once it accepts connections. Returns the program's
// exit code: 0 when stopped by a signal, 3 when the address cannot be used or the HTTP module
// cannot be loaded.
int Serve(const ServeOptions& options, const std::string& found, std::function<std::string()> read);

// Where Serve looks for the HTTP module, in order: the program's own tree (its private library
// directory, programDir/../<libdir>/vardmon, then programDir/../lib), then the installed one;
// with raised rights only the installed one. Never the loader's search path.
std::vector<std::string> HttpModulePaths(bool raisedRights, const std::string& programDir);

// The module's entry point, looked up by this name; the module and the program are built
// together, so they share these types.
using HttpServeFunction = int (*)(const ServeOptions& options, const std::string& found,
                                  MetricsRefresher& metrics);
inline constexpr const char* kHttpServeSymbol = "mbsensors_http_serve_v1";

}  // namespace mbsensors
