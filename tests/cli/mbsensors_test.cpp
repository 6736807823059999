// mbsensors as a program on the simulated boards: exit codes, the hardware found on each road,
// and output that scripts and Prometheus accept.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli_process.h"

namespace {

struct RoadCase {
  const char* board;
  int chipKind;
};

const RoadCase kRoads[] = {
    {"demo.toml", 0x130},      {"demo-fanfail.toml", 0x130}, {"winbond10.toml", 0x110},
    {"winbond11.toml", 0x111}, {"winbond21.toml", 0x121},    {"winbond30.toml", 0x130},
    {"amd-smbus.toml", 0x130}, {"ite.toml", 0x290},          {"via.toml", 0x300},
    {"bios.toml", 0x400},
};

class OnEachRoad : public ::testing::TestWithParam<RoadCase> {};

TEST_P(OnEachRoad, TextJsonAndMetricsAgree) {
  const RoadCase& road = GetParam();
  CommandResult text = RunOn(road.board, "");
  ASSERT_EQ(text.exitCode, 0) << text.err;
  char kind[32];
  std::snprintf(kind, sizeof kind, "(chip kind 0x%X)", road.chipKind);
  EXPECT_NE(text.out.find(kind), std::string::npos) << text.out;

  CommandResult json = RunOn(road.board, "--json");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(JsonQuery(json.out, "d['schema']"), "mbsensors/1");
  EXPECT_EQ(JsonQuery(json.out, "d['hardware']['chip_kind']"), std::to_string(road.chipKind));
  // Every reading of the text form is in the JSON document, and each has a value in its unit.
  const std::string count = JsonQuery(json.out, "len(d['readings'])");
  EXPECT_GT(std::stoi(count), 0);
  EXPECT_EQ(JsonQuery(json.out, "all(isinstance(r['value'], (int, float)) for r in d['readings'])"),
            "True");
  for (const std::string& label :
       {std::string("CPU A Temp.:"), std::string("CPU A Fan:")}) {
    EXPECT_NE(text.out.find(label), std::string::npos) << label << "\n" << text.out;
  }

  // The Prometheus text format passes promtool's checks; OpenMetrics its own parser.
  CommandResult metrics = RunOn(road.board, "--prometheus");
  ASSERT_EQ(metrics.exitCode, 0) << metrics.err;
  const std::string file = std::filesystem::temp_directory_path() /
                           ("mbsensors-" + std::to_string(getpid()) + ".prom");
  std::ofstream(file) << metrics.out;
  CommandResult check = Shell("promtool check metrics < " + Quote(file));
  std::filesystem::remove(file);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err << metrics.out;
  EXPECT_EQ(metrics.out.find("# EOF"), std::string::npos);
  CommandResult open = RunOn(road.board, "--openmetrics");
  ASSERT_EQ(open.exitCode, 0) << open.err;
  EXPECT_EQ(OpenMetricsProblem(open.out), "") << open.out;
  EXPECT_EQ(open.out.substr(open.out.size() - 6), "# EOF\n");
}

INSTANTIATE_TEST_SUITE_P(All, OnEachRoad, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return TestName(info.param.board); });

TEST(Mbsensors, NoHardwareExitsOne) {
  // The kernel's hwmon chips of the machine running the test are left out: the board has none.
  CommandResult r = RunOn("none.toml", "--no-kernel");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no monitoring hardware found"), std::string::npos) << r.err;
}

struct UsageCase {
  const char* args;
  const char* said;  // part of the one line on standard error
};

// Each bad argument gets one line in the program's words that names the option and what it
// takes, never the parser's own phrases, and exit 2.
const UsageCase kUsageCases[] = {
    {"--bogus", "unexpected argument: --bogus"},
    {"--watch 1 2 3", "CHIP 2: not a chip name; such as coretemp-isa-0000, coretemp-*"},
    {"-f -f", "-f is given more than once"},
    {"-j --json", "--json and -j are two output forms"},
    {"-f --json", "-f and --json: that form gives temperatures in degrees Celsius"},
    {"--openmetrics -f", "-f and --openmetrics"},
    {"--clear-intrusion coretemp-*", "CHIP names choose what is shown"},
    {"coretemp-* --set temp2=70", "CHIP names choose what is shown"},
    {"--watch 1 --watch 2", "--watch is given more than once; it takes one SECONDS, a number from 0.1 to 86400"},
    {"--watch", "--watch takes SECONDS, a number from 0.1 to 86400"},
    {"--watch 0", "--watch 0: SECONDS is a number from 0.1 to 86400"},
    {"--watch abc", "--watch abc: SECONDS is a number from 0.1 to 86400"},
    {"--watch nan", "--watch nan: SECONDS"},
    {"--log x.csv", "--log FILE writes one row per pass of --watch SECONDS"},
    {"--json --openmetrics", "--json and --openmetrics are two output forms"},
    {"-o", "--output takes FILE"},
    {"--set temp2=300", "--set temp2=300: a temperature limit is a whole number of degrees"},
    {"--set fan1=100", "--set fan1=100: a fan low limit"},
    {"--set beep9=maybe", "--set beep9=maybe: a beep switch is on or off"},
    {"--board /nonexistent/board.toml", "--board /nonexistent/board.toml: No such file or directory"},
    {"--board", "--board takes FILE"},
};

TEST(Mbsensors, BadUsageSaysWhatInOneLineAndExitsTwo) {
  for (const UsageCase& c : kUsageCases) {
    CommandResult r = Shell(Quote(Mbsensors()) + " " + c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("mbsensors: ", 0), 0u) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << "\n" << r.err;
    for (const char* parserWords : {"required but received", "not in range", "Run with --help"})
      EXPECT_EQ(r.err.find(parserWords), std::string::npos) << c.args << "\n" << r.err;
  }
}

// The board's access trace of a whole run, as PYXDRV_SIM_TRACE writes it.
std::string TracedRun(const std::string& args, CommandResult* result) {
  const std::string trace = std::filesystem::temp_directory_path() /
                            ("mbsensors-trace-" + std::to_string(getpid()));
  std::filesystem::remove(trace);
  *result = Shell("PYXDRV_SIM_TRACE=" + Quote(trace) + " " + Quote(Mbsensors()) + " --board " +
                  Quote(Board("demo.toml")) + " " + args);
  std::ifstream in(trace);
  std::stringstream ss;
  ss << in.rdbuf();
  std::filesystem::remove(trace);
  return ss.str();
}

TEST(Mbsensors, ARefusedSetTouchesNothing) {
  for (const char* args : {"--set temp2=201", "--set fan1=2000 --set temp2=70", "--set beep9=2",
                           "--set temp2=70 --bogus"}) {
    CommandResult r;
    const std::string trace = TracedRun(args, &r);
    EXPECT_EQ(r.exitCode, 2) << args << r.err;
    // Not even the library's load-time writes: nothing reached the board.
    EXPECT_EQ(trace, "") << args;
  }
}

TEST(Mbsensors, SetWritesTheChipAndReportsWhatItHolds) {
  CommandResult r;
  const std::string trace = TracedRun("--set temp2=70 --set fan1=3200 --set beep9=on", &r);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("temp2: high limit 70 C, hysteresis 69 C"), std::string::npos) << r.out;
  // 3200 RPM cannot be held exactly at the chip's divisor: the figure read back is shown.
  EXPECT_NE(r.out.find("fan1: low limit "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("beep9: on"), std::string::npos) << r.out;
  EXPECT_NE(trace.find("out8 driver 0x0296"), std::string::npos);
}

struct NotTakenCase {
  const char* board;
  const char* args;
  const char* said;
};

// A change the hardware does not hold is said on standard error and exits 4; the changes that
// were taken are still listed on standard output.
const NotTakenCase kNotTakenCases[] = {
    {"bios.toml", "--set temp2=70", "temp2: the hardware kept its high limit 80 C"},
    {"bios.toml", "--set fan1=3200", "fan1: the hardware kept its low limit 2000 RPM"},
    {"via.toml", "--set beep9=on", "beep9: this hardware has no such beep switch"},
    {"ite.toml", "--set beep9=on --set beep17=on", "beep17: this hardware has no such beep switch"},
};

TEST(Mbsensors, ASetTheHardwareDoesNotTakeExitsFour) {
  for (const NotTakenCase& c : kNotTakenCases) {
    CommandResult r = RunOn(c.board, c.args);
    EXPECT_EQ(r.exitCode, 4) << c.board << " " << c.args << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.board << " " << c.args << "\n" << r.err;
  }
  CommandResult partly = RunOn("ite.toml", "--set beep9=on --set beep17=on");
  EXPECT_EQ(partly.out, "beep9: on\n");
  CommandResult taken = RunOn("demo.toml", "--set beep17=on --set fan1=3200");
  EXPECT_EQ(taken.exitCode, 0) << taken.err;
}

// The watch's lines fit the terminal's columns (COLUMNS, as shells export it), losing detail
// before values; without a width the full lines stay, for pipes and files. `timeout` stops the
// watch with one SIGINT and nothing else: in its own process group it would follow with a
// SIGCONT, which can land while the leak checker of a sanitizer build stops the exiting program's
// threads and leave it waiting for a stop that never comes.
TEST(Mbsensors, WatchFitsTheTerminal) {
  auto widest = [](const std::string& text) {
    size_t widest = 0, width = 0;
    for (char c : text) {
      if (c == '\n') width = 0;
      else if ((c & 0xC0) != 0x80) widest = std::max(widest, ++width);
    }
    return widest;
  };
  for (int columns : {80, 60, 40}) {
    CommandResult r = Shell("COLUMNS=" + std::to_string(columns) + " timeout --foreground --preserve-status -s INT 1 env -u PYXDRV_SIM " +
                            Quote(Mbsensors()) + " --board " + Quote(Board("demo.toml")) + " --watch 0.2");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LE(widest(r.out), static_cast<size_t>(columns)) << r.out;
    EXPECT_NE(r.out.find("4591 RPM"), std::string::npos) << r.out;
    if (columns >= 80) EXPECT_NE(r.out.find("[4591..4591]"), std::string::npos) << r.out;
  }
  CommandResult wide = Shell("timeout --foreground --preserve-status -s INT 1 env -u PYXDRV_SIM -u COLUMNS " + Quote(Mbsensors()) +
                             " --board " + Quote(Board("demo.toml")) + " --watch 0.2");
  EXPECT_GT(widest(wide.out), 80u);
  EXPECT_NE(wide.out.find("[seen 4591 RPM .. 4591 RPM]"), std::string::npos) << wide.out;
}

TEST(Mbsensors, HelpAndVersion) {
  CommandResult help = Shell(Quote(Mbsensors()) + " --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--openmetrics"), std::string::npos);
  CommandResult version = Shell(Quote(Mbsensors()) + " --version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.out.find("mbsensors 1.6.0"), std::string::npos);
  // -v as `sensors -v` has it, with libsensors' version.
  CommandResult v = Shell(Quote(Mbsensors()) + " -v");
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_EQ(v.out, version.out);
  EXPECT_NE(v.out.find(" with libsensors version 3."), std::string::npos) << v.out;
}

// The textfile collector set-up of the documentation, end to end: mbsensors writes the .prom file
// atomically, node_exporter serves it on loopback, and the metrics come back from /metrics.
TEST(Mbsensors, NodeExporterServesTheMetrics) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("mbsensors-textfile-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  CommandResult write = RunOn("demo.toml", "--prometheus -o " + Quote((dir / "mbsensors.prom").string()));
  ASSERT_EQ(write.exitCode, 0) << write.err;
  // Only the finished file is left: the temporary one was renamed over it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()), 1);

  const int port = FreeLoopbackPort();
  pid_t exporter = fork();
  ASSERT_GE(exporter, 0);
  if (exporter == 0) {
    const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
    const std::string textfile = "--collector.textfile.directory=" + dir.string();
    execlp("prometheus-node-exporter", "prometheus-node-exporter", listen.c_str(),
           "--collector.disable-defaults", "--collector.textfile", textfile.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  CommandResult scrape;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/metrics";
  for (int attempt = 0; attempt < 50; ++attempt) {  // up to ten seconds for it to listen
    scrape = Shell("curl -sf --max-time 2 " + Quote(url));
    if (scrape.exitCode == 0) break;
    usleep(200 * 1000);
  }
  kill(exporter, SIGTERM);
  waitpid(exporter, nullptr, 0);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(scrape.exitCode, 0) << "node_exporter did not answer on " << url;
  EXPECT_NE(scrape.out.find("mbsensors_fan_rpm{fan=\"1\",sensor=\"CPU A Fan\"}"), std::string::npos)
      << scrape.out.substr(0, 2000);
  EXPECT_NE(scrape.out.find("mbsensors_chip_info{kind=\"0x130\""), std::string::npos);
  EXPECT_NE(scrape.out.find("\nnode_textfile_scrape_error 0\n"), std::string::npos);
}

}  // namespace
