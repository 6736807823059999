// The monitoring set-up that ships beside the exporter: the alerting rules checked and unit
// tested by promtool, the dashboard's metric names against what the exporter serves for the
// board's chip and for the kernel's chips of fixture trees, and a real Prometheus server
// scraping the exporter on a simulated board and on a machine of kernel chips alone.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "exporter_process.h"
#include "sysfs_fixture.h"

namespace {

const std::string kMonitoring = std::string(MBS_SOURCE_DIR) + "/monitoring";
const std::string kTrees = std::string(MBS_SOURCE_DIR) + "/tests/readings/hwmon/trees/";
constexpr int kRules = 9;

// Puts the fixture trees over the private namespace's /sys: "" on success, else why not.
std::string KernelChips(const std::vector<std::string>& trees) {
  std::string why = fixture::EnterPrivateSysfs();
  if (why.empty()) why = fixture::ClearTree();
  for (const std::string& tree : trees)
    if (why.empty()) why = fixture::AddTree(tree);
  return why;
}

// The families of a /metrics answer.
std::set<std::string> Families(const std::string& served) {
  std::set<std::string> families;
  const std::regex type("# TYPE (mbsensors_[a-z_]+) ");
  for (std::sregex_iterator it(served.begin(), served.end(), type), end; it != end; ++it)
    families.insert((*it)[1]);
  return families;
}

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
  EXPECT_NE(check.out.find("SUCCESS: " + std::to_string(kRules) + " rules found"), std::string::npos)
      << check.out;
  CommandResult test = Shell("cd " + Quote(kMonitoring + "/prometheus") +
                             " && promtool test rules mbsensors-rules-test.yml");
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
}

// Every mbsensors_* name the dashboard and the rules query is a family the exporter serves,
// for the board's chip or for a kernel chip (fixture trees with every flag the rules read), and
// every family pattern of the rules matches a served family: a renamed metric would leave an
// empty panel or an alert that can never fire.
TEST(Dashboard, IsJsonAndQueriesOnlyServedMetrics) {
  const std::string dashboard = kMonitoring + "/grafana/mbsensors-dashboard.json";
  CommandResult exprs = Shell(
      "python3 -c " +
      Quote("import json,sys\n"
            "d=json.load(open(sys.argv[1]))\n"
            "assert d['panels'], 'no panels'\n"
            "for p in d['panels']:\n"
            "  assert p.get('targets'), p['title']\n"
            "  for t in p['targets']: print(t['expr'])\n"
            "for v in d['templating']['list']:\n"
            "  if v['type'] == 'query': print(v['query']['query'])\n") +
      " " + Quote(dashboard));
  ASSERT_EQ(exprs.exitCode, 0) << exprs.err;
  // The names the dashboard's and the rules' expressions query: comments and quoted strings
  // left out, the family patterns (`__name__=~"..."`) apart.
  std::string queried;
  std::vector<std::string> patterns;
  const std::regex pattern("__name__=~\"([^\"]*)\"");
  std::istringstream lines(exprs.out + ReadWhole(kMonitoring + "/prometheus/mbsensors-rules.yml"));
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line[first] == '#') continue;
    for (std::sregex_iterator it(line.begin(), line.end(), pattern), end; it != end; ++it)
      patterns.push_back((*it)[1]);
    queried += std::regex_replace(line, std::regex("\"[^\"]*\""), "\"\"") + "\n";
  }

  ExporterProcess board("demo.toml", {});
  ASSERT_FALSE(board.url().empty());
  std::set<std::string> families = Families(Fetch(board.url() + "/metrics").body);
  board.Stop(SIGTERM);
  ASSERT_GT(families.size(), 5u);

  const std::string why = KernelChips({kTrees + "coretemp.tree", kTrees + "nct6775.tree",
                                       kTrees + "amdgpu.tree", kTrees + "faults.tree",
                                       kTrees + "i2c.tree", MBS_TEST_DATA_DIR "/trees/alarms.tree"});
  if (!why.empty()) GTEST_SKIP() << why;
  ExporterProcess kernel("none.toml", {});
  ASSERT_FALSE(kernel.url().empty());
  const std::set<std::string> kernelFamilies = Families(Fetch(kernel.url() + "/metrics").body);
  kernel.Stop(SIGTERM);
  ASSERT_TRUE(kernelFamilies.count("mbsensors_temp_celsius")) << "no kernel chip served";
  families.insert(kernelFamilies.begin(), kernelFamilies.end());

  const std::regex name("mbsensors_[a-z_]+");
  int names = 0;
  for (std::sregex_iterator it(queried.begin(), queried.end(), name), end; it != end; ++it) {
    ++names;
    EXPECT_TRUE(families.count(it->str())) << it->str() << " is queried but not served";
  }
  EXPECT_GT(names, 30);
  ASSERT_FALSE(patterns.empty());
  for (const std::string& p : patterns) {
    const std::regex family(p);
    EXPECT_TRUE(std::any_of(families.begin(), families.end(),
                            [&](const std::string& f) { return std::regex_match(f, family); }))
        << p << " matches no served family";
  }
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

// A Prometheus server of the test's own on a free loopback port, scraping one exporter every
// second with the shipped rules loaded; stopped (and its log shown on a failure) when it goes.
class PrometheusServer {
 public:
  explicit PrometheusServer(const std::string& target) {
    m_dir = std::filesystem::temp_directory_path() /
            ("prometheus-" + std::to_string(getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir / "data");
    std::ofstream(m_dir / "prometheus.yml")
        << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
        << "rule_files:\n  - " << kMonitoring << "/prometheus/mbsensors-rules.yml\n"
        << "scrape_configs:\n  - job_name: mbsensors\n    static_configs:\n"
        << "      - targets: ['" << target << "']\n";
    const int port = FreeLoopbackPort();
    m_pid = fork();
    if (m_pid == 0) {
      const std::string config = "--config.file=" + (m_dir / "prometheus.yml").string();
      const std::string data = "--storage.tsdb.path=" + (m_dir / "data").string();
      const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
      const std::string log = (m_dir / "prometheus.log").string();
      if (!freopen(log.c_str(), "w", stderr)) _exit(126);
      execlp("prometheus", "prometheus", config.c_str(), data.c_str(), listen.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    m_api = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/";
  }
  ~PrometheusServer() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (::testing::Test::HasFailure()) std::cerr << ReadWhole((m_dir / "prometheus.log").string());
    std::filesystem::remove_all(m_dir);
  }
  const std::string& api() const { return m_api; }

 private:
  std::filesystem::path m_dir;
  pid_t m_pid = -1;
  std::string m_api;
};

// Prometheus scrapes the exporter on the board whose CPU A fan stops eight seconds after it
// starts (on the real clock here): its query API returns the samples, every rule evaluates,
// and the fan-stopped alert goes pending on the exporter's own labels.
TEST(PrometheusServer, ScrapesTheExporterAndEvaluatesTheRules) {
  if (!HaveTool("prometheus")) GTEST_SKIP() << "prometheus (Debian prometheus) is not installed";
  ExporterProcess exporter("demo-fanfail.toml", {}, {"PYXDRV_SIM_CLOCK=real"});
  ASSERT_FALSE(exporter.url().empty());
  {
    PrometheusServer server(exporter.hostPort());
    const std::string& api = server.api();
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
             "len(d['data']['groups'][0]['rules']) == " + std::to_string(kRules) + " and "
             "all(r['health'] == 'ok' for r in d['data']['groups'][0]['rules'])", 10);
    const std::string alerts = AwaitApi(
        api + "alerts",
        "any(a['labels']['alertname'] == 'MbsensorsFanStopped' and "
        "a['labels']['sensor'] == 'CPU A Fan' for a in d['data']['alerts'])", 30);
    EXPECT_EQ(alerts.find("MbsensorsTemperatureOverLimit"), std::string::npos) << alerts;
  }
  EXPECT_EQ(exporter.Stop(SIGTERM), 0);
}

// A machine whose sensors are all kernel chips (the board simulated as absent): a processor
// core at 101 °C against its critical 100 °C, its driver's crit_alarm set. Prometheus scrapes
// the exporter and the critical-temperature alert fires for that core alone, named by chip,
// sensor and label; the cores below their limits stay quiet.
TEST(PrometheusServer, FiresTheTemperatureRuleForAKernelChip) {
  if (!HaveTool("prometheus")) GTEST_SKIP() << "prometheus (Debian prometheus) is not installed";
  const std::string why = KernelChips({kTrees + "coretemp.tree"});
  if (!why.empty()) GTEST_SKIP() << why;
  ExporterProcess exporter("none.toml", {});
  ASSERT_FALSE(exporter.url().empty());
  {
    PrometheusServer server(exporter.hostPort());
    const std::string alerts = AwaitApi(
        server.api() + "alerts",
        "any(a['labels']['alertname'] == 'MbsensorsTemperatureCritical' and "
        "a['state'] == 'firing' for a in d['data']['alerts'])", 30);
    const std::string firing = AwaitApi(
        server.api() + "query?query=ALERTS%7Balertstate%3D%22firing%22%7D",
        "len(d['data']['result']) >= 1", 10);
    EXPECT_NE(firing.find("\"chip\":\"platform_coretemp_0\""), std::string::npos) << firing;
    EXPECT_NE(firing.find("\"sensor\":\"temp6\""), std::string::npos) << firing;
    EXPECT_NE(firing.find("\"label\":\"Core 4\""), std::string::npos) << firing;
    EXPECT_EQ(firing.find("\"sensor\":\"temp2\""), std::string::npos) << firing;
    EXPECT_EQ(firing.find("MbsensorsNoReadings"), std::string::npos) << firing;

    // Every panel's query is valid PromQL, and the kernel temperature panel has this chip.
    CommandResult panels = Shell(
        "python3 -c " +
        Quote("import json,sys,urllib.parse,urllib.request\n"
              "d=json.load(open(sys.argv[1]))\n"
              "bad=0\n"
              "for p in d['panels']:\n"
              "  for t in p['targets']:\n"
              "    q=t['expr'].replace('$instance','.*')\n"
              "    u=sys.argv[2]+'query?'+urllib.parse.urlencode({'query':q})\n"
              "    try:\n"
              "      r=json.load(urllib.request.urlopen(u,timeout=5))\n"
              "    except Exception as e:\n"
              "      print(p['title'],q,e); bad+=1; continue\n"
              "    if p['title'].startswith('Temperatures of') and t['refId']=='C':\n"
              "      print('kernel temperatures', len(r['data']['result']))\n"
              "sys.exit(bad)\n") +
        " " + Quote(kMonitoring + "/grafana/mbsensors-dashboard.json") + " " + Quote(server.api()));
    EXPECT_EQ(panels.exitCode, 0) << panels.out << panels.err;
    EXPECT_NE(panels.out.find("kernel temperatures 3"), std::string::npos) << panels.out;
  }
  EXPECT_EQ(exporter.Stop(SIGTERM), 0);
}

}  // namespace
