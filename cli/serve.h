// `mbsensors serve`: the readings as a Prometheus exporter over HTTP. One thread answers every
// request, so the sensor library is called from one thread only, and a short cache lets a burst
// of scrapers share one pass over the hardware.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>


namespace mbsensors {

// Loopback only unless the administrator names another address: the readings say what runs in
// the machine and need not leave it.
inline constexpr int kServePort = 9587;
inline constexpr const char* kServeListen = "127.0.0.1:9587";

struct ListenAddress {
  sockaddr_storage addr{};
  socklen_t length = 0;
  std::string text;  // as given, for messages
};

// "127.0.0.1:9587", "[::1]:9587", "localhost:9587", "0.0.0.0:9587". The host is a numeric
// address (or "localhost"); nothing is looked up in DNS. Port 0 lets the kernel pick one.
std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string* error);

enum class Exposition { PrometheusText, OpenMetrics };

// The format an Accept header asks for: OpenMetrics when it names application/openmetrics-text
// with a quality at least that of the Prometheus text format, else the text format (the
// answer for no header, `*/*` and browsers).
Exposition NegotiateExposition(const char* accept);
const char* ContentType(Exposition exposition);
// The answer to a scrape from the metrics in the Prometheus text format.
std::string FormatExposition(const std::string& metrics, Exposition exposition);

// The metrics of the last pass over the hardware, taken again when older than maxAge.
class ScrapeCache {
 public:
  using Clock = std::chrono::steady_clock;
  ScrapeCache(std::function<std::string()> read, Clock::duration maxAge)
      : m_read(std::move(read)), m_maxAge(maxAge) {}
  const std::string& Get(Clock::time_point now);

 private:
  std::function<std::string()> m_read;
  Clock::duration m_maxAge;
  std::optional<Clock::time_point> m_takenAt;
  std::string m_metrics;
};

struct ServeOptions {
  ListenAddress listen;
  double cacheSeconds = 1.0;
};

// Serves until SIGTERM or SIGINT: `read` makes one pass over the hardware and returns its metrics
// in the Prometheus text format; `found` names the hardware on the landing page. Prints the
// address it listens on to standard output once it accepts connections. Returns the program's
// exit code: 0 when stopped by a signal, 3 when the address cannot be used.
int Serve(const ServeOptions& options, const std::string& found, std::function<std::string()> read);

}  // namespace mbsensors
