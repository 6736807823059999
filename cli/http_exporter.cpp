// The HTTP module of `mbsensors serve` (loaded by the program only for `serve`): libmicrohttpd
// answers on a small pool of threads from the text the refresher keeps, and every connection is
// held to a deadline, an idle timeout and a limit per address, so that neither a slow nor a
// crowding client keeps a scraper out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "serve.h"

namespace mbsensors {
namespace {

constexpr int kExitOk = 0, kExitFailure = 3;
// Answers are copies of a text in memory, so a few threads serve many scrapers at once.
constexpr unsigned kThreads = 4;

const char* kLandingPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>mbsensors exporter</title></head>\n"
    "<body><h1>mbsensors exporter</h1>\n<p>Monitoring hardware: %s</p>\n"
    "<p><a href=\"metrics\">Metrics</a></p>\n</body></html>\n";

std::string HtmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The request deadline. libmicrohttpd's own timeout counts idle time only, so a client that
// sends a byte now and then would keep its connection for ever: each connection's exchange is
// timed here, from the connection's start or the end of its last answer, and one that runs past
// the deadline has its socket shut down, which libmicrohttpd then sees as the client gone. The
// socket is reached through a duplicate of its descriptor, kept until libmicrohttpd closes the
// connection, so the number shut down is never one reused by a newer connection.
class Deadlines {
 public:
  using Clock = std::chrono::steady_clock;
  struct Exchange {
    int socket = -1;  // the duplicate
    Clock::time_point started;
  };

  explicit Deadlines(Clock::duration deadline) : m_deadline(deadline) {}
  ~Deadlines() { Stop(); }

  void Start() { m_thread = std::thread([this] { Run(); }); }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  Exchange* Opened(int socket) {
    auto* exchange = new Exchange;
    exchange->socket = fcntl(socket, F_DUPFD_CLOEXEC, 0);
    exchange->started = Clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open.insert(exchange);
    return exchange;
  }
  void Answered(Exchange* exchange) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_open.count(exchange)) exchange->started = Clock::now();
  }
  void Closed(Exchange* exchange) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open.erase(exchange);
    }
    if (exchange->socket >= 0) close(exchange->socket);
    delete exchange;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
      const Clock::time_point now = Clock::now();
      Clock::time_point next = now + m_deadline;
      for (Exchange* exchange : m_open) {
        const Clock::time_point due = exchange->started + m_deadline;
        if (due <= now) {
          if (exchange->socket >= 0) shutdown(exchange->socket, SHUT_RDWR);
          exchange->started = Clock::time_point::max() - m_deadline;  // shut once
        } else {
          next = std::min(next, due);
        }
      }
      // A quarter of a second late at most: the deadline is a bound, not a timer.
      m_wake.wait_until(lock, std::min(next, now + std::chrono::milliseconds(250)));
    }
  }

  const Clock::duration m_deadline;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::set<Exchange*> m_open;
  bool m_stop = false;
  std::thread m_thread;
};

// libmicrohttpd's complaints, each kind said at most once a minute with a count of the others:
// a client that connects and drops in a loop, or crowds past the limits, must not fill the
// journal with a line per connection.
class ServerLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kInterval = std::chrono::seconds(60);

  void Say(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    Kind& kind = m_kinds[format];  // the format names the kind: the same call site
    kind.last = line;
    if (kind.said && now - kind.saidAt < kInterval) {
      ++kind.held;
      return;
    }
    Print(line, kind, now);
  }
  // At the stop: what was held since each kind was last said.
  void Flush() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [format, kind] : m_kinds)
      if (kind.held > 0) Print(kind.last, kind, Clock::now(), true);
  }

 private:
  struct Kind {
    bool said = false;
    Clock::time_point saidAt;
    unsigned long held = 0;
    std::string last;
  };
  void Print(const std::string& line, Kind& kind, Clock::time_point now, bool heldOnly = false) {
    std::string text = "mbsensors: http: " + line;
    if (kind.held > 0) {
      const long seconds = static_cast<long>(
          std::chrono::duration_cast<std::chrono::seconds>(now - kind.saidAt).count());
      text += heldOnly ? " (" + std::to_string(kind.held) + " times in the last " +
                             std::to_string(seconds) + " s)"
                       : " (and " + std::to_string(kind.held) + " more like it in the last " +
                             std::to_string(seconds) + " s)";
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    kind.said = true;
    kind.saidAt = now;
    kind.held = 0;
  }

  std::mutex m_mutex;
  std::map<const char*, Kind> m_kinds;
};

struct Server {
  MetricsRefresher& metrics;
  std::string found;
  Deadlines deadlines;
  ServerLog log;
};

void FreeText(void* text) { delete static_cast<MetricsRefresher::Text*>(text); }

MHD_Result Queue(MHD_Connection* connection, unsigned status, MHD_Response* response,
                 const char* contentType, const char* allow = nullptr) {
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
  if (allow) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
  MHD_Result result = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return result;
}

MHD_Result Reply(MHD_Connection* connection, unsigned status, const std::string& body,
                 const char* contentType, const char* allow = nullptr) {
  return Queue(connection, status,
               MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                               MHD_RESPMEM_MUST_COPY),
               contentType, allow);
}

MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*uploadData*/, size_t* uploadDataSize,
                  void** /*requestState*/) {
  Server& server = *static_cast<Server*>(cls);
  const std::string path = url ? url : "";
  const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 ||
                   std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
  // A request body is never read: it is dropped with the answer.
  *uploadDataSize = 0;
  if (path != "/" && path != "/metrics")
    return Reply(connection, MHD_HTTP_NOT_FOUND, "Not found: try /metrics\n", "text/plain; charset=utf-8");
  if (!get)
    return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD are served\n",
                 "text/plain; charset=utf-8", "GET, HEAD");
  if (path == "/") {
    char page[1024];
    std::snprintf(page, sizeof page, kLandingPage, HtmlEscape(server.found).c_str());
    return Reply(connection, MHD_HTTP_OK, page, "text/html; charset=utf-8");
  }
  const Exposition exposition = NegotiateExposition(
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT));
  MetricsRefresher::Text metrics = server.metrics.Latest();
  if (!metrics) {
    // Readings this old would be taken for current ones; failing the scrape marks the target
    // down, which is what it is.
    const long seconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(server.metrics.Age()).count());
    return Reply(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                 "The hardware has not answered: the last pass over it finished " +
                     std::to_string(seconds) + " s ago\n",
                 "text/plain; charset=utf-8");
  }
  if (exposition == Exposition::OpenMetrics)
    metrics = std::make_shared<const std::string>(FormatExposition(*metrics, exposition));
  // The answer is sent from the shared text itself, which it keeps alive until it is sent.
  auto* kept = new MetricsRefresher::Text(metrics);
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      metrics->size(), const_cast<char*>(metrics->data()), &FreeText, kept);
  if (!response) delete kept;
  return Queue(connection, MHD_HTTP_OK, response, ContentType(exposition));
}

void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                  MHD_ConnectionNotificationCode code) {
  Deadlines& deadlines = static_cast<Server*>(cls)->deadlines;
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    *socketContext = deadlines.Opened(info ? info->connect_fd : -1);
  } else if (code == MHD_CONNECTION_NOTIFY_CLOSED && *socketContext) {
    deadlines.Closed(static_cast<Deadlines::Exchange*>(*socketContext));
    *socketContext = nullptr;
  }
}

void OnRequestDone(void* cls, MHD_Connection* connection, void** /*requestState*/,
                   MHD_RequestTerminationCode /*why*/) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  if (info && info->socket_context)
    static_cast<Server*>(cls)->deadlines.Answered(
        static_cast<Deadlines::Exchange*>(info->socket_context));
}

void LogServerError(void* cls, const char* format, va_list args) {
  static_cast<ServerLog*>(cls)->Say(format, args);
}

int BindAndListen(int family, const sockaddr* addr, socklen_t length, bool v6Only, int* err) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  int on = 1, v6 = v6Only ? 1 : 0;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6, sizeof v6);
  if (bind(fd, addr, length) != 0 || listen(fd, 256) != 0) {
    *err = errno;
    close(fd);
    return -1;
  }
  return fd;
}

// The listening socket is made here rather than by libmicrohttpd so that a failure says why.
int Listen(const ListenAddress& address, std::string* error) {
  int err = 0;
  int fd = BindAndListen(address.addr.ss_family, reinterpret_cast<const sockaddr*>(&address.addr),
                         address.length, !address.everyAddress, &err);
  if (fd < 0 && address.everyAddress && (err == EAFNOSUPPORT || err == EADDRNOTAVAIL)) {
    // A host without IPv6: every IPv4 address.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = reinterpret_cast<const sockaddr_in6*>(&address.addr)->sin6_port;
    fd = BindAndListen(AF_INET, reinterpret_cast<const sockaddr*>(&any), sizeof any, false, &err);
  }
  if (fd < 0) *error = std::strerror(err);
  return fd;
}

std::string BoundAddress(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  char host[INET6_ADDRSTRLEN] = "?";
  if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&addr);
  inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
}

int ServeHttp(const ServeOptions& options, const std::string& found, MetricsRefresher& metrics) {
  std::string error;
  const int fd = Listen(options.listen, &error);
  if (fd < 0) {
    std::fprintf(stderr, "mbsensors: cannot listen on %s: %s\n", options.listen.text.c_str(),
                 error.c_str());
    return kExitFailure;
  }
  Server server{metrics, found, Deadlines(std::chrono::seconds(kRequestDeadlineSeconds)), {}};
  metrics.Start();  // the first pass, before the first scrape can come
  server.deadlines.Start();

  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, &Answer, &server,
      MHD_OPTION_EXTERNAL_LOGGER, &LogServerError, &server.log,
      MHD_OPTION_LISTEN_SOCKET, fd,
      MHD_OPTION_THREAD_POOL_SIZE, kThreads,
      MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerAddress,
      MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
      MHD_OPTION_NOTIFY_CONNECTION, &OnConnection, &server,
      MHD_OPTION_NOTIFY_COMPLETED, &OnRequestDone, &server,
      MHD_OPTION_END);
  if (!daemon) {
    std::fprintf(stderr, "mbsensors: cannot start the HTTP server on %s\n",
                 options.listen.text.c_str());
    close(fd);
    return kExitFailure;
  }
  std::printf("mbsensors: serving http://%s/metrics\n", BoundAddress(fd).c_str());
  std::fflush(stdout);

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  int signal = 0;
  while (sigwait(&stopSignals, &signal) != 0) {
  }
  MHD_stop_daemon(daemon);  // closes the listening socket and every connection
  server.log.Flush();
  server.deadlines.Stop();
  metrics.Stop();
  return kExitOk;
}

}  // namespace
}  // namespace mbsensors

extern "C" __attribute__((visibility("default"))) int mbsensors_http_serve_v1(
    const mbsensors::ServeOptions& options, const std::string& found,
    mbsensors::MetricsRefresher& metrics) {
  return mbsensors::ServeHttp(options, found, metrics);
}
