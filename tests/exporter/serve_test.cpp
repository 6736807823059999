// The exporter: its address and format choices, the scrape cache, and `mbsensors serve` as a
// process answering HTTP on the demo board.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

TEST(ScrapeCache, ReadsAgainOnlyOnceTheLastPassIsOld) {
  using Clock = mbsensors::ScrapeCache::Clock;
  int passes = 0;
  mbsensors::ScrapeCache cache([&passes] { return "pass " + std::to_string(++passes); },
                               std::chrono::seconds(1));
  const Clock::time_point t0{};
  EXPECT_EQ(cache.Get(t0 + std::chrono::seconds(5)), "pass 1");
  EXPECT_EQ(cache.Get(t0 + std::chrono::milliseconds(5999)), "pass 1");
  EXPECT_EQ(cache.Get(t0 + std::chrono::seconds(6)), "pass 2");
  // A clock that goes backwards (it should not, it is steady) does not freeze the readings.
  EXPECT_EQ(cache.Get(t0 + std::chrono::seconds(1)), "pass 3");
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

// Nothing found is not an exporter down: it answers, and says there are no readings.
TEST(Serve, WithoutHardwareAnswersThatItHasNoReadings) {
  ExporterProcess exporter("none.toml", {"--no-kernel"});
  ASSERT_FALSE(exporter.url().empty());
  HttpReply reply = Fetch(exporter.url() + "/metrics");
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("\nmbsensors_up 0\n"), std::string::npos) << reply.body;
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
