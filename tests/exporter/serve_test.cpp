// The exporter: its address and format choices, the scrape cache, and `mbsensors serve` as a
// process answering HTTP on the demo board.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../system/test_util.h"
#include "exporter_process.h"
#include "serve.h"

namespace {

using mbsensors::Exposition;

struct ListenCase {
  const char* text;
  int family;  // 0: refused
  int port;
};

const ListenCase kListenCases[] = {
    {"127.0.0.1:9587", AF_INET, 9587},  {"localhost:80", AF_INET, 80},
    {"0.0.0.0:0", AF_INET, 0},          {"[::1]:9587", AF_INET6, 9587},
    {"[::]:65535", AF_INET6, 65535},    {"9587", 0, 0},
    {"127.0.0.1:", 0, 0},               {"127.0.0.1:65536", 0, 0},
    {"127.0.0.1:-1", 0, 0},             {"127.0.0.1:95x", 0, 0},
    {"::1:9587", 0, 0},                 {"example.org:9587", 0, 0},
    {"[127.0.0.1]:9587", 0, 0},         {"", 0, 0},
    {":9587", AF_INET6, 9587},          {":0", AF_INET6, 0},
    {":", 0, 0},                        {"[]:9587", 0, 0},
};

TEST(ListenAddress, TakesNumericAddressesOnly) {
  for (const ListenCase& c : kListenCases) {
    std::string error;
    auto address = mbsensors::ParseListenAddress(c.text, &error);
    if (c.family == 0) {
      EXPECT_FALSE(address) << c.text;
      EXPECT_NE(error.find("--listen"), std::string::npos) << c.text << ": " << error;
      continue;
    }
    ASSERT_TRUE(address) << c.text << ": " << error;
    EXPECT_EQ(address->addr.ss_family, c.family) << c.text;
    const uint16_t port = c.family == AF_INET
                              ? reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_port
                              : reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_port;
    EXPECT_EQ(ntohs(port), c.port) << c.text;
    // ":PORT" and only it is every address.
    EXPECT_EQ(address->everyAddress, c.text[0] == ':') << c.text;
  }
  // The default is loopback.
  std::string error;
  auto fallback = mbsensors::ParseListenAddress(mbsensors::kServeListen, &error);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(ntohl(reinterpret_cast<const sockaddr_in*>(&fallback->addr)->sin_addr.s_addr),
            INADDR_LOOPBACK);
}

struct AcceptCase {
  const char* accept;  // nullptr: no header
  Exposition expected;
};

const AcceptCase kAcceptCases[] = {
    {nullptr, Exposition::PrometheusText},
    {"*/*", Exposition::PrometheusText},
    {"text/html,application/xhtml+xml,*/*;q=0.8", Exposition::PrometheusText},
    {"text/plain;version=0.0.4", Exposition::PrometheusText},
    // What Prometheus itself sends.
    {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
     "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
     Exposition::OpenMetrics},
    {"Application/OpenMetrics-Text; version=\"1.0.0\"", Exposition::OpenMetrics},
    {"text/plain;q=0.9, application/openmetrics-text;q=0.5", Exposition::PrometheusText},
    {"application/openmetrics-text;q=0", Exposition::PrometheusText},
    {"application/openmetrics-text;q=banana", Exposition::PrometheusText},
    {"application/openmetrics-text;version=2.0.0", Exposition::PrometheusText},
    {"", Exposition::PrometheusText},
    {";;,,;q=", Exposition::PrometheusText},
};

TEST(Exposition, NegotiatedFromAccept) {
  for (const AcceptCase& c : kAcceptCases)
    EXPECT_EQ(mbsensors::NegotiateExposition(c.accept), c.expected) << (c.accept ? c.accept : "(none)");
}

// A pass that the test lets finish: the chip's slow register, on demand.
class HeldPasses {
 public:
  // Passes from the second on wait until Release.
  std::string Pass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const int n = ++m_started;
    m_changed.notify_all();
    if (n > 1) m_changed.wait(lock, [&] { return m_released; });
    return "pass " + std::to_string(n);
  }
  void AwaitStarted(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_started >= n; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }
  int Started() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_started = 0;
  bool m_released = false;
};

// A scrape takes the last finished pass while the next one is still at the chip.
TEST(MetricsRefresher, AScrapeNeverWaitsOnAPass) {
  HeldPasses passes;
  mbsensors::MetricsRefresher metrics([&] { return passes.Pass(); }, std::chrono::milliseconds(1));
  metrics.Start();  // returns with the first pass done
  EXPECT_EQ(*metrics.Latest(), "pass 1");
  passes.AwaitStarted(2);
  ASSERT_EQ(passes.Started(), 2);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(*metrics.Latest(), "pass 1");
  passes.Release();
  for (int i = 0; i < 1000 && metrics.Passes() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(*metrics.Latest(), "pass 1");
  metrics.Stop();
}

TEST(MetricsRefresher, PassesKeepToTheInterval) {
  std::atomic<int> passes{0};
  mbsensors::MetricsRefresher metrics([&] { return "pass " + std::to_string(++passes); },
                                      std::chrono::seconds(60));
  metrics.Start();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(*metrics.Latest(), "pass 1");
  metrics.Stop();
  EXPECT_EQ(passes, 1);
}

// Without a cache every scrape gets a pass that started after it asked; scrapes that ask while
// a pass runs share the next one, and stopping releases a scrape still waiting.
TEST(MetricsRefresher, WithoutACacheScrapesWaitForAFreshPass) {
  {
    std::atomic<int> passes{0};
    mbsensors::MetricsRefresher metrics([&] { return "pass " + std::to_string(++passes); },
                                        std::chrono::seconds(0));
    metrics.Start();
    EXPECT_EQ(*metrics.Latest(), "pass 2");
    EXPECT_EQ(*metrics.Latest(), "pass 3");
  }
  HeldPasses passes;
  mbsensors::MetricsRefresher metrics([&] { return passes.Pass(); }, std::chrono::seconds(0));
  metrics.Start();
  std::vector<std::thread> scrapers;
  std::vector<std::string> got(8);
  for (size_t i = 0; i < got.size(); ++i)
    scrapers.emplace_back([&, i] { got[i] = *metrics.Latest(); });
  passes.AwaitStarted(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the others ask meanwhile
  passes.Release();
  for (std::thread& t : scrapers) t.join();
  for (const std::string& g : got) EXPECT_TRUE(g == "pass 2" || g == "pass 3") << g;
  EXPECT_LE(passes.Started(), 3);

  HeldPasses held;
  mbsensors::MetricsRefresher stopped([&] { return held.Pass(); }, std::chrono::seconds(0));
  stopped.Start();
  std::thread waiting([&] { EXPECT_FALSE(stopped.Latest()->empty()); });
  held.AwaitStarted(2);
  std::thread stopping([&] { stopped.Stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  held.Release();  // the pass in progress ends; Stop does not wait for more
  stopping.join();
  waiting.join();
}

// A pass that does not end (the hardware stopped answering) is not hidden behind old readings:
// once they are older than the cache allows by the stale time, or a scrape without a cache has
// waited that long, the scrape gets none; readings come back with the next finished pass.
TEST(MetricsRefresher, ReadingsBehindAHungPassAreNotServedAsCurrent) {
  using std::chrono::milliseconds;
  for (const milliseconds interval : {milliseconds(1), milliseconds(0)}) {
    SCOPED_TRACE("interval " + std::to_string(interval.count()) + " ms");
    HeldPasses passes;
    mbsensors::MetricsRefresher metrics([&] { return passes.Pass(); }, interval, milliseconds(100));
    metrics.Start();
    if (interval.count() > 0) {
      passes.AwaitStarted(2);
      std::this_thread::sleep_for(milliseconds(250));
    }
    EXPECT_EQ(metrics.Latest(), nullptr);
    EXPECT_GE(metrics.Age(), milliseconds(100));
    passes.Release();
    for (int i = 0; i < 1000 && metrics.Passes() < 2; ++i)
      std::this_thread::sleep_for(milliseconds(10));
    ASSERT_NE(metrics.Latest(), nullptr);
    EXPECT_NE(*metrics.Latest(), "pass 1");
    metrics.Stop();
  }
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Serve, AnswersMetricsInBothFormatsAndTheLandingPage) {
  ExporterProcess exporter("demo.toml", {});
  ASSERT_FALSE(exporter.url().empty()) << "the exporter did not start";

  HttpReply text = Fetch(exporter.url() + "/metrics");
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.contentType, "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_NE(text.body.find("mbsensors_fan_rpm{sensor=\"CPU A Fan\",fan=\"1\"} "), std::string::npos)
      << text.body;
  EXPECT_EQ(text.body.find("# EOF"), std::string::npos);
  if (HaveTool("promtool")) {
    const std::string file = std::filesystem::temp_directory_path() /
                             ("exporter-" + std::to_string(getpid()) + ".prom");
    std::ofstream(file) << text.body << "\n";
    CommandResult check = Shell("promtool check metrics < " + Quote(file));
    std::filesystem::remove(file);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  }

  HttpReply open = Fetch(exporter.url() + "/metrics",
                         {"Accept: application/openmetrics-text;version=1.0.0,text/plain;q=0.5"});
  EXPECT_EQ(open.status, 200);
  EXPECT_EQ(open.contentType, "application/openmetrics-text; version=1.0.0; charset=utf-8");
  ASSERT_GE(open.body.size(), 6u);
  EXPECT_EQ(open.body.substr(open.body.size() - 6), "# EOF\n");
  EXPECT_EQ(open.body.substr(0, open.body.size() - 6), text.body);

  HttpReply landing = Fetch(exporter.url() + "/");
  EXPECT_EQ(landing.status, 200);
  EXPECT_NE(landing.body.find("href=\"metrics\""), std::string::npos);
  EXPECT_NE(landing.body.find("Winbond-family chip"), std::string::npos);

  EXPECT_EQ(Fetch(exporter.url() + "/metrics/../etc").status, 404);
  EXPECT_EQ(Fetch(exporter.url() + "/favicon.ico").status, 404);
  EXPECT_EQ(Fetch(exporter.url() + "/metrics", {}, "POST").status, 405);
  EXPECT_EQ(Fetch(exporter.url() + "/metrics", {}, "DELETE").status, 405);
  EXPECT_EQ(exporter.Stop(SIGTERM), 0);
}

// The board's access trace grows with every pass over the hardware: a burst of scrapes inside
// the cache time adds nothing to it, and without a cache every scrape is a pass.
TEST(Serve, ABurstOfScrapesSharesOnePass) {
  for (const char* cache : {"60", "0"}) {
    const std::string trace = std::filesystem::temp_directory_path() /
                              ("exporter-trace-" + std::to_string(getpid()));
    std::filesystem::remove(trace);
    ExporterProcess exporter("demo.toml", {"--cache", cache}, {"PYXDRV_SIM_TRACE=" + trace});
    ASSERT_FALSE(exporter.url().empty());
    ASSERT_EQ(Fetch(exporter.url() + "/metrics").status, 200);
    const size_t afterOne = ReadWhole(trace).size();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Fetch(exporter.url() + "/metrics").status, 200);
    const size_t afterSix = ReadWhole(trace).size();
    EXPECT_EQ(exporter.Stop(SIGINT), 0);
    std::filesystem::remove(trace);
    ASSERT_GT(afterOne, 0u);
    if (std::string(cache) == "60") EXPECT_EQ(afterSix, afterOne) << "--cache " << cache;
    else EXPECT_GT(afterSix, afterOne * 3) << "--cache " << cache;
  }
}

TEST(Serve, RefusesWhatItCannotUse) {
  // A port already taken: exit 3 with the reason.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string taken = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  CommandResult busy = RunOn("demo.toml", "serve --listen " + taken);
  close(fd);
  EXPECT_EQ(busy.exitCode, 3) << busy.err;
  EXPECT_NE(busy.err.find("cannot listen on " + taken + ": Address already in use"),
            std::string::npos) << busy.err;

  // Bad arguments are refused before anything listens, in one line each; no hardware is 1.
  for (const char* args : {"serve --listen nowhere", "serve --cache -1", "serve --cache 61",
                           "serve --json", "serve --watch 2", "serve extra"}) {
    CommandResult r = RunOn("demo.toml", args);
    EXPECT_EQ(r.exitCode, 2) << args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
  }
}

// The module is taken by its path only: the program's own tree, then the installed one; with
// raised rights the installed one alone. Never a bare name for the loader to search.
TEST(HttpModule, IsLoadedByItsPathOnly) {
  const std::vector<std::string> own = mbsensors::HttpModulePaths(false, "/opt/vardmon/bin");
  ASSERT_GE(own.size(), 2u);
  EXPECT_EQ(own.front().rfind("/opt/vardmon/bin/", 0), 0u) << own.front();
  const std::vector<std::string> raised = mbsensors::HttpModulePaths(true, "/tmp/planted/bin");
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised.front(), own.back());
  for (const std::string& path : own) {
    EXPECT_EQ(path.front(), '/') << path;
    EXPECT_NE(path.find("/mbsensors-http.so"), std::string::npos) << path;
  }

  // A copy of the program with no module beside it, nor one installed: exit 3, saying where it
  // looked, before it listens.
  systest::TempDir tmp;
  std::filesystem::create_directories(tmp / "bin");
  std::filesystem::copy_file(Mbsensors(), tmp / "bin/mbsensors");
  if (std::filesystem::exists(own.back())) GTEST_SKIP() << own.back() << " is installed";
  CommandResult r = Shell("env -u PYXDRV_SIM " + Quote(tmp / "bin/mbsensors") + " --board " +
                          Quote(Board("demo.toml")) + " serve --listen 127.0.0.1:0");
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("cannot load the HTTP server module: not found at " + tmp / "bin/"),
            std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("serving"), std::string::npos) << r.out;
}

// Nothing found is not an exporter down: it answers, and says there are no readings.
TEST(Serve, WithoutHardwareAnswersThatItHasNoReadings) {
  ExporterProcess exporter("none.toml", {"--no-kernel"});
  ASSERT_FALSE(exporter.url().empty());
  HttpReply reply = Fetch(exporter.url() + "/metrics");
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("\nmbsensors_up 0\n"), std::string::npos) << reply.body;
  EXPECT_EQ(exporter.Stop(SIGTERM), 0);
}

int PortOf(const std::string& url) { return std::atoi(url.substr(url.rfind(':') + 1).c_str()); }

bool HaveIpv6Loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// ":PORT" listens on every address, as node_exporter's ":9100" does: loopback over IPv4 and,
// where the host has it, IPv6 answer on the one socket.
TEST(Serve, ColonPortListensOnEveryAddress) {
  ExporterProcess exporter("demo.toml", {"--listen", ":0"});
  ASSERT_FALSE(exporter.url().empty());
  const std::string port = std::to_string(PortOf(exporter.url()));
  std::vector<std::string> urls{"http://127.0.0.1:" + port};
  if (HaveIpv6Loopback()) {
    EXPECT_EQ(exporter.url(), "http://[::]:" + port);
    urls.push_back("http://[::1]:" + port);
  }
  for (const std::string& url : urls) EXPECT_EQ(Fetch(url + "/metrics").status, 200) << url;
  EXPECT_EQ(exporter.Stop(SIGTERM), 0);
}

// A connection from `source` (any 127.0.0.0/8 address is this host's loopback) that sends the
// start of a request and then keeps it coming, a byte at a time.
struct Trickler {
  int fd = -1;
  std::string source;
  std::chrono::steady_clock::time_point closedAt{};
  bool closed = false;
};

int OpenTrickle(const std::string& source, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  const char start[] = "GET /metrics HTTP/1.1\r\nHost: exporter\r\n";
  send(fd, start, sizeof start - 1, MSG_NOSIGNAL);
  return fd;
}

// The exporter closed it: an end of file (after any answer it sent) or an error.
bool ClosedByPeer(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  }
}

// Slow clients: 20 connections from one address (more than one address may hold) and 20 from
// twenty addresses, each sending its request a byte at a time. Scrapes keep being answered the
// whole time, the connections beyond the per-address limit are refused at once, and every held
// one is cut at the request deadline though it never stopped sending.
TEST(Serve, TricklingClientsDoNotKeepScrapersOut) {
  using Clock = std::chrono::steady_clock;
  ExporterProcess exporter("demo.toml", {});
  ASSERT_FALSE(exporter.url().empty());
  const int port = PortOf(exporter.url());
  std::vector<Trickler> tricklers;
  for (int i = 0; i < 40; ++i) {
    Trickler t;
    t.source = i < 20 ? "127.0.0.2" : "127.0.1." + std::to_string(i - 19);
    t.fd = OpenTrickle(t.source, port);
    ASSERT_GE(t.fd, 0) << t.source << ": " << strerror(errno);
    tricklers.push_back(t);
  }
  const Clock::time_point opened = Clock::now();
  const auto deadline = std::chrono::seconds(mbsensors::kRequestDeadlineSeconds);
  int scrapes = 0, failed = 0;
  for (int round = 0; Clock::now() - opened < 2 * deadline + std::chrono::seconds(5); ++round) {
    size_t open = 0;
    for (Trickler& t : tricklers) {
      if (t.closed) continue;
      // A byte every round: never idle for the idle timeout, whatever a round takes.
      if (ClosedByPeer(t.fd) || send(t.fd, "X", 1, MSG_NOSIGNAL) != 1) {
        t.closed = true;
        t.closedAt = Clock::now();
        continue;
      }
      ++open;
    }
    if (open == 0) break;
    const HttpReply reply = Fetch(exporter.url() + "/metrics");
    ++scrapes;
    if (reply.status != 200 || reply.body.find("mbsensors_fan_rpm") == std::string::npos) ++failed;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_EQ(failed, 0) << "of " << scrapes << " scrapes";
  EXPECT_GE(scrapes, 5);
  int refusedAtOnce = 0, cutAtDeadline = 0;
  for (const Trickler& t : tricklers) {
    EXPECT_TRUE(t.closed) << t.source << ": still held after twice the deadline";
    const auto held = t.closedAt - opened;
    if (held < std::chrono::seconds(2)) ++refusedAtOnce;
    else if (held >= deadline - std::chrono::seconds(1)) ++cutAtDeadline;
    close(t.fd);
  }
  EXPECT_EQ(refusedAtOnce, static_cast<int>(20 - mbsensors::kConnectionsPerAddress));
  EXPECT_EQ(cutAtDeadline, static_cast<int>(20 + mbsensors::kConnectionsPerAddress));
  EXPECT_EQ(exporter.Stop(SIGTERM), 0);
  // Each kind of complaint (the refusals, the connections cut) is said once and counted at the
  // stop: not a line per connection.
  std::map<std::string, int> kinds;
  std::istringstream said(exporter.Errors());
  for (std::string line; std::getline(said, line);) ++kinds[line.substr(0, line.find(" ("))];
  for (const auto& [kind, lines] : kinds) EXPECT_LE(lines, 2) << kind;
}

bool Maps(pid_t pid, const std::string& library) {
  return ReadWhole("/proc/" + std::to_string(pid) + "/maps").find(library) != std::string::npos;
}

// The HTTP server library and what it brings are mapped by `serve` alone: the program does not
// link them, and a run of another form never loads them.
TEST(HttpModule, OnlyServeMapsTheHttpLibrary) {
  CommandResult ldd = Shell("ldd " + Quote(Mbsensors()));
  ASSERT_EQ(ldd.exitCode, 0) << ldd.err;
  for (const char* library : {"libmicrohttpd", "libgnutls"})
    EXPECT_EQ(ldd.out.find(library), std::string::npos) << ldd.out;

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t watch = fork();
  ASSERT_GE(watch, 0);
  if (watch == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    unsetenv("PYXDRV_SIM");
    execl(Mbsensors().c_str(), "mbsensors", "--board", Board("demo.toml").c_str(), "--openmetrics",
          "--watch", "0.2", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char first[256];
  ASSERT_GT(read(out[0], first, sizeof first), 0);  // a pass is done: everything is loaded
  EXPECT_TRUE(Maps(watch, "libmbsense.so"));
  EXPECT_FALSE(Maps(watch, "libmicrohttpd"));
  EXPECT_FALSE(Maps(watch, "mbsensors-http.so"));
  kill(watch, SIGINT);
  waitpid(watch, nullptr, 0);
  close(out[0]);

  ExporterProcess exporter("demo.toml", {});
  ASSERT_FALSE(exporter.url().empty());
  EXPECT_TRUE(Maps(exporter.pid(), "mbsensors-http.so"));
  EXPECT_TRUE(Maps(exporter.pid(), "libmicrohttpd"));
  EXPECT_EQ(exporter.Stop(SIGTERM), 0);
}

// The unit file as installed, checked by systemd's own verifier with the build's program.
TEST(ServeUnit, PassesSystemdVerify) {
  if (!HaveTool("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  const std::string dir = std::filesystem::temp_directory_path() /
                          ("exporter-unit-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string unit = ReadWhole(std::string(MBS_SOURCE_DIR) + "/cli/mbsensors-exporter.service.in");
  ASSERT_FALSE(unit.empty());
  const std::string key = "@MBS_EXPORTER_BINARY@";
  unit.replace(unit.find(key), key.size(), Mbsensors());
  // It runs as a throw-away unprivileged user, with no capability to raise.
  for (const char* line : {"\nDynamicUser=yes\n", "\nCapabilityBoundingSet=\n",
                           "\nNoNewPrivileges=yes\n", "\nExecStart=" })
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  std::ofstream(dir + "/mbsensors-exporter.service") << unit;
  CommandResult verify = Shell("cd " + Quote(dir) +
                               " && systemd-analyze verify --man=no mbsensors-exporter.service");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  EXPECT_EQ(verify.err, "") << verify.err;
}

}  // namespace
