// The monitoring set-up that ships beside the exporter: the alerting rules checked and unit
// tested by promtool, the dashboard's metric names against what the exporter serves, and a real
// Prometheus server scraping the exporter on a simulated board.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "exporter_process.h"

namespace {

const std::string kMonitoring = std::string(MBS_SOURCE_DIR) + "/monitoring";

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(AlertRules, PassPromtoolCheckAndTheirUnitTests) {
  if (!HaveTool("promtool")) GTEST_SKIP() << "promtool (Debian prometheus) is not installed";
  CommandResult check = Shell("promtool check rules " + Quote(kMonitoring + "/prometheus/mbsensors-rules.yml"));
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("SUCCESS: 6 rules found"), std::string::npos) << check.out;
  CommandResult test = Shell("cd " + Quote(kMonitoring + "/prometheus") +
                             " && promtool test rules mbsensors-rules-test.yml");
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
}

// Every mbsensors_* name the dashboard and the rules query is a family the exporter serves:
// a renamed metric would leave an empty panel or an alert that can never fire.
TEST(Dashboard, IsJsonAndQueriesOnlyServedMetrics) {
  const std::string dashboard = kMonitoring + "/grafana/mbsensors-dashboard.json";
  CommandResult exprs = Shell(
      "python3 -c " +
      Quote("import json,sys\n"
            "d=json.load(open(sys.argv[1]))\n"
            "assert d['panels'], 'no panels'\n"
            "for p in d['panels']:\n"
            "  assert p.get('targets'), p['title']\n"
            "  for t in p['targets']: print(t['expr'])\n") +
      " " + Quote(dashboard));
  ASSERT_EQ(exprs.exitCode, 0) << exprs.err;
  const std::string rules = ReadWhole(kMonitoring + "/prometheus/mbsensors-rules.yml");

  ExporterProcess exporter("demo.toml", {});
  ASSERT_FALSE(exporter.url().empty());
  const std::string served = Fetch(exporter.url() + "/metrics").body;
  exporter.Stop(SIGTERM);
  std::set<std::string> families;
  const std::regex type("# TYPE (mbsensors_[a-z_]+) ");
  for (std::sregex_iterator it(served.begin(), served.end(), type), end; it != end; ++it)
    families.insert((*it)[1]);
  ASSERT_GT(families.size(), 5u) << served;

  const std::regex name("mbsensors_[a-z_]+");
  int queried = 0;
  for (const std::string* text : {static_cast<const std::string*>(&exprs.out), &rules}) {
    for (std::sregex_iterator it(text->begin(), text->end(), name), end; it != end; ++it) {
      const std::string metric = it->str();
      ++queried;
      EXPECT_TRUE(families.count(metric)) << metric << " is queried but not served";
    }
  }
  EXPECT_GT(queried, 10);
}

// A loopback port that nothing listens on right now.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Asks the server's HTTP API, up to `seconds`, until the Python expression over the answer's
// JSON (`d`) is true; returns the last answer.
std::string AwaitApi(const std::string& url, const std::string& condition, int seconds) {
  std::string body;
  for (int i = 0; i < seconds * 4; ++i) {
    CommandResult r = Shell("curl -sf --max-time 2 " + Quote(url));
    if (r.exitCode == 0) {
      body = r.out;
      const std::string file = std::filesystem::temp_directory_path() /
                               ("prometheus-api-" + std::to_string(getpid()));
      std::ofstream(file) << body;
      CommandResult ok = Shell("python3 -c " +
                               Quote("import json,sys\nd=json.load(open(sys.argv[1]))\n"
                                     "sys.exit(0 if (" + condition + ") else 1)") +
                               " " + Quote(file));
      std::filesystem::remove(file);
      if (ok.exitCode == 0) return body;
    }
    usleep(250 * 1000);
  }
  ADD_FAILURE() << "no answer from " << url << " with " << condition << ": " << body;
  return body;
}

// Prometheus scrapes the exporter on the board whose CPU A fan stops eight seconds after it
// starts (on the real clock here): its query API returns the samples, every rule evaluates,
// and the fan-stopped alert goes pending on the exporter's own labels.
TEST(PrometheusServer, ScrapesTheExporterAndEvaluatesTheRules) {
  if (!HaveTool("prometheus")) GTEST_SKIP() << "prometheus (Debian prometheus) is not installed";
  ExporterProcess exporter("demo-fanfail.toml", {}, {"PYXDRV_SIM_CLOCK=real"});
  ASSERT_FALSE(exporter.url().empty());

  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("prometheus-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "data");
  std::ofstream(dir / "prometheus.yml")
      << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
      << "rule_files:\n  - " << kMonitoring << "/prometheus/mbsensors-rules.yml\n"
      << "scrape_configs:\n  - job_name: mbsensors\n    static_configs:\n"
      << "      - targets: ['" << exporter.hostPort() << "']\n";
  const int port = FreeLoopbackPort();
  pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    const std::string config = "--config.file=" + (dir / "prometheus.yml").string();
    const std::string data = "--storage.tsdb.path=" + (dir / "data").string();
    const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
    const std::string log = (dir / "prometheus.log").string();
    freopen(log.c_str(), "w", stderr);
    execlp("prometheus", "prometheus", config.c_str(), data.c_str(), listen.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string api = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/";

  const std::string fans = AwaitApi(api + "query?query=mbsensors_fan_rpm",
                                    "len(d['data']['result']) == 3", 30);
  EXPECT_NE(fans.find("\"sensor\":\"CPU A Fan\""), std::string::npos) << fans;
  EXPECT_NE(fans.find("\"job\":\"mbsensors\""), std::string::npos) << fans;
  AwaitApi(api + "query?query=up%7Bjob%3D%22mbsensors%22%7D",
           "d['data']['result'][0]['value'][1] == '1'", 10);
  AwaitApi(api + "query?query=mbsensors_temperature_high_celsius",
           "len(d['data']['result']) == 3 and "
           "all(float(r['value'][1]) > 0 for r in d['data']['result'])", 10);
  AwaitApi(api + "rules",
           "len(d['data']['groups'][0]['rules']) == 6 and "
           "all(r['health'] == 'ok' for r in d['data']['groups'][0]['rules'])", 10);
  const std::string alerts = AwaitApi(
      api + "alerts",
      "any(a['labels']['alertname'] == 'MbsensorsFanStopped' and "
      "a['labels']['sensor'] == 'CPU A Fan' for a in d['data']['alerts'])", 30);
  EXPECT_EQ(alerts.find("MbsensorsTemperatureOverLimit"), std::string::npos) << alerts;

  kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);
  EXPECT_EQ(exporter.Stop(SIGTERM), 0);
  if (HasFailure()) std::cerr << ReadWhole((dir / "prometheus.log").string());
  std::filesystem::remove_all(dir);
}

}  // namespace
