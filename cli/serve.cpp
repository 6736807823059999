// The exporter's parts that need no HTTP server: the listen address, the format a scraper asks
// for, and the thread that keeps the last pass's metrics.
#include "serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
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

}  // namespace

std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string* error) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    *error = "--listen " + text + ": expected ADDRESS:PORT, such as 127.0.0.1:" +
             std::to_string(kServePort) + ", [::1]:" + std::to_string(kServePort) + " or :" +
             std::to_string(kServePort) + " (every address)";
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
  if (host.empty() && !bracketed) {
    // ":PORT", as node_exporter's --web.listen-address=:9100: every address of the host.
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_any;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    address.length = sizeof(sockaddr_in6);
    address.everyAddress = true;
  } else if (!bracketed && inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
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

MetricsRefresher::MetricsRefresher(std::function<std::string()> read, Clock::duration interval,
                                   Clock::duration stale)
    : m_read(std::move(read)),
      m_interval(interval),
      m_stale(stale),
      m_text(std::make_shared<const std::string>()) {}

MetricsRefresher::~MetricsRefresher() { Stop(); }

void MetricsRefresher::Start() {
  if (m_thread.joinable()) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_stop = false;
  if (m_interval == Clock::duration::zero()) m_served = m_asked = 0;
  const uint64_t before = m_passes;
  m_thread = std::thread([this] { Run(); });
  // The first pass is made whether or not anyone asked.
  if (m_interval == Clock::duration::zero()) ++m_asked;
  m_wake.notify_one();
  m_finished.wait(lock, [&] { return m_passes > before; });
}

void MetricsRefresher::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_finished.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

MetricsRefresher::Text MetricsRefresher::Latest() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_interval == Clock::duration::zero()) {
    if (m_stop) return m_text;
    const uint64_t ticket = ++m_asked;
    m_wake.notify_one();
    if (!m_finished.wait_for(lock, m_stale, [&] { return m_served >= ticket || m_stop; }))
      return nullptr;
    return m_text;
  }
  if (Clock::now() - m_finishedAt > m_interval + m_stale) return nullptr;
  return m_text;
}

MetricsRefresher::Clock::duration MetricsRefresher::Age() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Clock::now() - m_finishedAt;
}

uint64_t MetricsRefresher::Passes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_passes;
}

void MetricsRefresher::Run() {
  const bool onDemand = m_interval == Clock::duration::zero();
  Clock::time_point next = Clock::now();
  for (;;) {
    uint64_t answers = 0;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (onDemand)
        m_wake.wait(lock, [&] { return m_stop || m_asked > m_served; });
      else
        m_wake.wait_until(lock, next, [&] { return m_stop; });
      if (m_stop) return;
      answers = m_asked;  // every ticket handed out so far was asked before this pass starts
    }
    const Clock::time_point started = Clock::now();
    auto text = std::make_shared<const std::string>(m_read());
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_text = std::move(text);
      m_finishedAt = Clock::now();
      ++m_passes;
      m_served = answers;
    }
    m_finished.notify_all();
    // Passes keep to the interval from their start; one that took longer is followed at once,
    // never by a burst that catches up.
    next = std::max(started + m_interval, Clock::now());
  }
}

}  // namespace mbsensors
