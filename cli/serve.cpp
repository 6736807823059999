// The HTTP exporter: libmicrohttpd answers on one internal thread; this file chooses the format,
// keeps the cache and turns the signals into a clean stop.
#include "serve.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mbsensors {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One media range of an Accept header: its type and the quality the client gives it.
struct MediaRange {
  std::string type;
  std::string version;
  double quality = 1.0;
};

MediaRange ParseMediaRange(const std::string& text) {
  MediaRange range;
  size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = Trim(text.substr(start, end - start));
    if (first) {
      range.type = Lower(part);
      first = false;
    } else if (size_t eq = part.find('='); eq != std::string::npos) {
      const std::string key = Lower(Trim(part.substr(0, eq)));
      std::string value = Trim(part.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      if (key == "q") {
        char* rest = nullptr;
        double q = std::strtod(value.c_str(), &rest);
        // A malformed quality counts as 0: the range is not acceptable rather than preferred.
        range.quality = (rest && *rest == '\0' && q >= 0 && q <= 1) ? q : 0;
      } else if (key == "version") {
        range.version = value;
      }
    }
    start = end + 1;
  }
  return range;
}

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

struct Server {
  ScrapeCache cache;
  std::string found;
};

MHD_Result Reply(MHD_Connection* connection, unsigned status, const std::string& body,
                 const char* contentType, const char* allow = nullptr) {
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
  if (allow) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
  MHD_Result result = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return result;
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
  const std::string& metrics = server.cache.Get(ScrapeCache::Clock::now());
  return Reply(connection, MHD_HTTP_OK, FormatExposition(metrics, exposition), ContentType(exposition));
}

void LogServerError(void*, const char* format, va_list args) {
  std::fputs("mbsensors: http: ", stderr);
  std::vfprintf(stderr, format, args);
}

// The listening socket is made here rather than by libmicrohttpd so that a failure says why.
int Listen(const ListenAddress& address, std::string* error) {
  const int family = address.addr.ss_family;
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::strerror(errno);
    return -1;
  }
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.length) != 0 ||
      listen(fd, 64) != 0) {
    *error = std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

std::string BoundAddress(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&addr);
  inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
  port = ntohs(a->sin_port);
  return std::string(host) + ":" + std::to_string(port);
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string* error) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    *error = "--listen " + text + ": expected ADDRESS:PORT, such as 127.0.0.1:" +
             std::to_string(kServePort) + " or [::1]:" + std::to_string(kServePort);
    return std::nullopt;
  }
  std::string host = text.substr(0, colon);
  const std::string portText = text.substr(colon + 1);
  bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  char* rest = nullptr;
  long port = portText.empty() ? -1 : std::strtol(portText.c_str(), &rest, 10);
  if (port < 0 || port > 65535 || !rest || *rest != '\0' ||
      !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    *error = "--listen " + text + ": the port is a number from 0 to 65535";
    return std::nullopt;
  }
  ListenAddress address;
  address.text = text;
  if (host == "localhost") host = "127.0.0.1";
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.addr);
  if (!bracketed && inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    address.length = sizeof(sockaddr_in);
  } else if (bracketed && inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    address.length = sizeof(sockaddr_in6);
  } else {
    *error = "--listen " + text +
             ": the address is a numeric IPv4 address, an IPv6 address in brackets or localhost";
    return std::nullopt;
  }
  return address;
}

Exposition NegotiateExposition(const char* accept) {
  if (!accept) return Exposition::PrometheusText;
  double openMetrics = 0, text = 0;
  const std::string header = accept;
  size_t start = 0;
  while (start <= header.size()) {
    size_t end = header.find(',', start);
    if (end == std::string::npos) end = header.size();
    const MediaRange range = ParseMediaRange(header.substr(start, end - start));
    if (range.type == "application/openmetrics-text" &&
        (range.version.empty() || range.version == "1.0.0" || range.version == "0.0.1"))
      openMetrics = std::max(openMetrics, range.quality);
    else if (range.type == "text/plain" || range.type == "text/*" || range.type == "*/*")
      text = std::max(text, range.quality);
    start = end + 1;
  }
  return openMetrics > 0 && openMetrics >= text ? Exposition::OpenMetrics : Exposition::PrometheusText;
}

const char* ContentType(Exposition exposition) {
  return exposition == Exposition::OpenMetrics
             ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
             : "text/plain; version=0.0.4; charset=utf-8";
}

std::string FormatExposition(const std::string& metrics, Exposition exposition) {
  std::string text = metrics;
  // The same families and samples; OpenMetrics marks the end so that a cut answer is detected.
  if (exposition == Exposition::OpenMetrics) text += "# EOF\n";
  return text;
}

const std::string& ScrapeCache::Get(Clock::time_point now) {
  if (!m_takenAt || now - *m_takenAt >= m_maxAge || now < *m_takenAt) {
    m_metrics = m_read();
    m_takenAt = now;
  }
  return m_metrics;
}

int Serve(const ServeOptions& options, const std::string& found, std::function<std::string()> read) {
  constexpr int kExitOk = 0, kExitFailure = 3;
  // Blocked before the server's thread starts, so that it inherits the mask and the signals
  // reach sigwait below, never the thread in the middle of a reply.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::string error;
  const int fd = Listen(options.listen, &error);
  if (fd < 0) {
    std::fprintf(stderr, "mbsensors: cannot listen on %s: %s\n", options.listen.text.c_str(),
                 error.c_str());
    return kExitFailure;
  }
  const auto maxAge = std::chrono::duration_cast<ScrapeCache::Clock::duration>(
      std::chrono::duration<double>(options.cacheSeconds));
  Server server{ScrapeCache(std::move(read), maxAge), found};

  // One internal thread, a cap on connections and an idle timeout: a slow or idle client costs
  // one slot for ten seconds at most and never holds up a scrape.
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, &Answer, &server,
      MHD_OPTION_EXTERNAL_LOGGER, &LogServerError, nullptr, MHD_OPTION_LISTEN_SOCKET, fd,
      MHD_OPTION_CONNECTION_LIMIT, 32u, MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_END);
  if (!daemon) {
    std::fprintf(stderr, "mbsensors: cannot start the HTTP server on %s\n",
                 options.listen.text.c_str());
    close(fd);
    return kExitFailure;
  }
  std::printf("mbsensors: serving http://%s/metrics\n", BoundAddress(fd).c_str());
  std::fflush(stdout);

  int signal = 0;
  while (sigwait(&stopSignals, &signal) != 0) {
  }
  MHD_stop_daemon(daemon);  // closes the listening socket too
  return kExitOk;
}

}  // namespace mbsensors
