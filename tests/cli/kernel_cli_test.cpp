// mbsensors on fixture sysfs trees (a private mount namespace; root): -f beside `sensors -f` on
// values at rounding boundaries, the chip names of `sensors CHIP...`, --bus-list, the CSV log of
// every chip, the driver kept quiet while the kernel's chips have readings, and the metric
// families beside node_exporter's hwmon collector on the same trees.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../readings/hwmon/sysfs_fixture.h"
#include "cli_process.h"

namespace {

std::string HwmonData(const std::string& name) {
  return std::string(MBS_TEST_DATA_DIR) + "/../readings/hwmon/" + name;
}
std::string TreeFile(const std::string& name) {
  const std::string own = std::string(MBS_TEST_DATA_DIR) + "/trees/" + name + ".tree";
  return std::filesystem::exists(own) ? own : HwmonData("trees/" + name + ".tree");
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class OnTrees : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = fixture::EnterPrivateSysfs();
    if (!reason.empty()) GTEST_SKIP() << reason;
    ASSERT_EQ(fixture::ClearTree(), "");
  }
  void Use(std::initializer_list<const char*> trees) {
    ASSERT_EQ(fixture::ClearTree(), "");
    for (const char* t : trees) ASSERT_EQ(fixture::AddTree(TreeFile(t)), "");
  }
  // mbsensors without the board's chip (or on `board`), with no sensors.conf statements.
  static std::string Ours(const std::string& board = "none.toml") {
    return "LC_ALL=C.UTF-8 env -u PYXDRV_SIM " + Quote(Mbsensors()) + " --board " +
           Quote(Board(board)) + " -c " + Quote(HwmonData("empty.conf"));
  }
  static std::string Theirs() { return "LC_ALL=C.UTF-8 sensors -c " + Quote(HwmonData("empty.conf")); }
};

// `sensors -f` converts with a single-precision 9/5, which decides the last digit of a value on a
// rounding boundary (0.25 °C is +32.4 °F, not +32.5); mbsensors prints the same bytes.
TEST_F(OnTrees, FahrenheitRoundsAsSensorsDoes) {
  Use({"fahrenheit"});
  for (const char* flags : {"-f", "-f -A", "-fA"}) {
    SCOPED_TRACE(flags);
    CommandResult ours = Shell(Ours() + " " + flags);
    CommandResult theirs = Shell(Theirs() + " " + flags);
    ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
    EXPECT_EQ(ours.exitCode, 0) << ours.err;
    EXPECT_EQ(ours.out, theirs.out);
  }
  struct Shown {
    const char* celsius;  // in the tree, millidegrees
    const char* text;     // as both print it
  };
  static const Shown kBoundaries[] = {
      {"250", "+32.4\u00B0F"},     {"750", "+33.3\u00B0F"},    {"36250", "+97.2\u00B0F"},
      {"63750", "+146.7\u00B0F"},  {"-250", "+31.6\u00B0F"},   {"-40250", "-40.4\u00B0F"},
      {"120750", "+249.3\u00B0F"}, {"-17750", "+0.1\u00B0F"},  {"105250", "+221.4\u00B0F"},
  };
  const std::string text = Shell(Ours() + " -f").out;
  for (const Shown& s : kBoundaries) EXPECT_NE(text.find(s.text), std::string::npos) << s.celsius << "\n" << text;
  // -u and -j convert the temperatures by the same factor.
  EXPECT_NE(Shell(Ours() + " -u -f").out.find("  temp1_input: 32.450\n"), std::string::npos);
}

// The board's block follows -f too: no degree Celsius is left anywhere in the text.
TEST_F(OnTrees, FahrenheitConvertsTheBoardsBlockToo) {
  Use({"fahrenheit"});
  CommandResult r = Shell(Ours("demo.toml") + " -f");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("CPU A Temp.:     +106 \u00B0F  (high = +176 \u00B0F, hyst = +167 \u00B0F)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("coretemp-isa-0000"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\u00B0C"), std::string::npos) << r.out;
}

struct ChipArgsCase {
  const char* args;
  int exitCode;  // both programs'
};

// `sensors CHIP...`: each name (wildcards as libsensors parses them) prints its chips in turn, -j
// one document per name; nothing named at all is exit 1.
TEST_F(OnTrees, ChipNamesAsSensorsTakesThem) {
  Use({"coretemp", "nct6775", "i2c"});
  static const ChipArgsCase kCases[] = {
      {"coretemp-isa-0000", 0},
      {"'coretemp-*'", 0},
      {"'*-isa-*'", 0},
      {"'*-i2c-1-*'", 0},
      {"'sht3x-i2c-*-44' 'coretemp-*' 'coretemp-isa-0000'", 0},  // a chip named twice, twice
      {"-u 'nct6775-*'", 0},
      {"-A -f 'coretemp-*'", 0},
      {"-j 'coretemp-*' 'lm78-*'", 0},
      {"-j 'lm78-*'", 1},
      {"'lm78-isa-*'", 1},
  };
  for (const ChipArgsCase& c : kCases) {
    SCOPED_TRACE(c.args);
    CommandResult ours = Shell(Ours() + " " + c.args);
    CommandResult theirs = Shell(Theirs() + " " + c.args);
    EXPECT_EQ(theirs.exitCode, c.exitCode) << theirs.err;
    EXPECT_EQ(ours.exitCode, c.exitCode) << ours.err;
    EXPECT_EQ(ours.out, theirs.out);
  }
  CommandResult none = Shell(Ours() + " 'lm78-*'");
  EXPECT_EQ(none.err, "mbsensors: no chip matches lm78-*\n");
  // A name libsensors cannot parse is bad usage, said before anything is opened.
  CommandResult bad = Shell(Ours() + " coretemp");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("CHIP coretemp: not a chip name"), std::string::npos) << bad.err;
  // The board's chip answers to its name in every form; the kernel's chips are then left out.
  // (The demo board's chip is not at nct6775's ISA base, where the kernel would serve it.)
  Use({"coretemp"});
  CommandResult board = Shell(Ours("demo.toml") + " mbsense-virtual-0");
  ASSERT_EQ(board.exitCode, 0) << board.err;
  EXPECT_EQ(board.out.rfind("Hardware: ", 0), 0u) << board.out;
  EXPECT_EQ(board.out.find("coretemp"), std::string::npos) << board.out;
  // The board's block and a kernel chip's, named in turn, are parted by a blank line.
  CommandResult both = Shell(Ours("demo.toml") + " mbsense-virtual-0 'coretemp-*'");
  EXPECT_NE(both.out.find("\n\ncoretemp-isa-0000\nAdapter: ISA adapter\n"), std::string::npos)
      << both.out;
  CommandResult json = Shell(Ours("demo.toml") + " --json 'coretemp-*'");
  EXPECT_EQ(JsonQuery(json.out, "(d['hardware'], [c['name'] for c in d['kernel_chips']])"),
            "(None, ['coretemp-isa-0000'])");
}

TEST_F(OnTrees, BusListAsSensorsPrintsIt) {
  Use({"i2c", "coretemp"});
  CommandResult ours = Shell(Ours() + " --bus-list");
  CommandResult theirs = Shell(Theirs() + " --bus-list");
  EXPECT_EQ(ours.exitCode, 0) << ours.err;
  EXPECT_EQ(ours.out, theirs.out);
  EXPECT_EQ(ours.out, "bus \"i2c-1\" \"SMBus I801 adapter at efa0\"\nbus \"i2c-2\" \"(null)\"\n");
}

struct LogCase {
  const char* name;
  const char* board;
  std::vector<const char*> trees;
  const char* flags;
  const char* header;  // the log's first line
  const char* row;     // the first row after its time stamp
};

// --log has a column per reading of every chip: the board's (by reading id), then the kernel's
// chips by name, each feature by its raw name, with the unit in the column's name.
TEST_F(OnTrees, TheLogHasAColumnPerReadingOfEveryChip) {
  static const LogCase kCases[] = {
      {"BoardOnly", "demo.toml", {}, "--no-kernel",
       "time,vcore_a_volts,vcore_b_volts,v3_3_volts,v5_volts,v12_volts,vbat_volts,temp1_celsius,"
       "temp2_celsius,temp3_celsius,fan1_rpm,fan2_rpm,fan3_rpm,intrusion_open",
       ",1.648,1.68,3.296,5.026,12.16,3.12,32,41,46,4591,4383,3443,0"},
      {"KernelOnly", "none.toml", {"coretemp"}, "",
       "time,coretemp-isa-0000.temp1_celsius,coretemp-isa-0000.temp2_celsius,"
       "coretemp-isa-0000.temp6_celsius",
       ",45,43,101"},
      {"Both", "demo.toml", {"coretemp"}, "-f",
       "time,vcore_a_volts,vcore_b_volts,v3_3_volts,v5_volts,v12_volts,vbat_volts,temp1_fahrenheit,"
       "temp2_fahrenheit,temp3_fahrenheit,fan1_rpm,fan2_rpm,fan3_rpm,intrusion_open,"
       "coretemp-isa-0000.temp1_fahrenheit,coretemp-isa-0000.temp2_fahrenheit,"
       "coretemp-isa-0000.temp6_fahrenheit",
       ",1.648,1.68,3.296,5.026,12.16,3.12,89.6,105.8,114.8,4591,4383,3443,0,113,109.4,213.8"},
      {"NamedChipsOnly", "demo.toml", {"coretemp", "nct6775"}, "'nct6775-*'",
       "time,nct6775-isa-0290.in0_volts,nct6775-isa-0290.in1_volts,nct6775-isa-0290.in2_volts,"
       "nct6775-isa-0290.in3_volts,nct6775-isa-0290.fan1_rpm,nct6775-isa-0290.fan2_rpm,"
       "nct6775-isa-0290.temp1_celsius,"
       "nct6775-isa-0290.temp2_celsius,nct6775-isa-0290.temp7_celsius,"
       "nct6775-isa-0290.cpu0_vid_volts,nct6775-isa-0290.intrusion0_alarm,"
       "nct6775-isa-0290.beep_enable_enabled",
       ",1.016,1.84,3.392,2.72,0,1102,34,41.5,38,1.238,1,0"},
  };
  for (const LogCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(fixture::ClearTree(), "");
    for (const char* t : c.trees) ASSERT_EQ(fixture::AddTree(TreeFile(t)), "");
    const std::string log = std::filesystem::temp_directory_path() /
                            ("mbsensors-log-" + std::to_string(getpid()) + ".csv");
    std::filesystem::remove(log);
    // One SIGINT ends the watch (no SIGCONT after it: see WatchFitsTheTerminal).
    CommandResult r = Shell("PYXDRV_SIM_CLOCK=virtual timeout --foreground --preserve-status -s INT 0.8 env " +
                            Ours(c.board) + " " + c.flags + " --watch 0.2 --log " + Quote(log));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(Slurp(log));
    std::filesystem::remove(log);
    std::string header, row;
    std::getline(lines, header);
    std::getline(lines, row);
    EXPECT_EQ(header, c.header);
    ASSERT_GE(row.size(), 20u) << row;
    EXPECT_EQ(row.substr(20), c.row);  // after "2027-01-04T15:10:14Z"
  }
}

struct QuietCase {
  const char* name;
  std::vector<const char*> trees;
  const char* flags;
  bool driverSpeaks;
};

// The driver's reasons for reaching no board chip are held back while the kernel's chips give
// readings, as `sensors` says nothing there; --verbose, or no readings at all, lets them out.
TEST_F(OnTrees, TheDriverIsQuietWhileTheKernelsChipsHaveReadings) {
  static const QuietCase kCases[] = {
      {"KernelChips", {"coretemp"}, "", false},
      {"KernelChipsJson", {"coretemp"}, "-j", false},
      {"Verbose", {"coretemp"}, "--verbose", true},
      {"NothingAtAll", {}, "", true},
  };
  for (const QuietCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(fixture::ClearTree(), "");
    for (const char* t : c.trees) ASSERT_EQ(fixture::AddTree(TreeFile(t)), "");
    // The simulated driver has something to say of a clock it does not know.
    CommandResult r = Shell("PYXDRV_SIM=" + Quote(Board("none.toml")) +
                            " PYXDRV_SIM_CLOCK=bogus " + Quote(Mbsensors()) + " -c " +
                            Quote(HwmonData("empty.conf")) + " " + c.flags);
    EXPECT_EQ(r.err.find("pyxdrv: PYXDRV_SIM_CLOCK=bogus") != std::string::npos, c.driverSpeaks)
        << r.err;
    if (!c.driverSpeaks) EXPECT_EQ(r.err, "");
  }
}

// Samples of the Prometheus text format: family -> {labels -> value}.
using Samples = std::map<std::string, std::map<std::string, double>>;
Samples ParseSamples(const std::string& text, const std::string& prefix) {
  Samples out;
  std::regex sample("^([a-z_]+)(\\{[^}]*\\})? (\\S+)$");
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (line.empty() || line[0] == '#' || !std::regex_match(line, m, sample)) continue;
    const std::string name = m[1];
    if (name.rfind(prefix, 0) != 0) continue;
    // Labels in name order: node_exporter sorts them.
    std::vector<std::string> labels;
    std::regex label("[a-z_]+=\"(\\\\.|[^\"\\\\])*\"");
    const std::string inside = m[2];
    for (std::sregex_iterator it(inside.begin(), inside.end(), label), end; it != end; ++it)
      labels.push_back(it->str());
    std::sort(labels.begin(), labels.end());
    std::string key;
    for (const std::string& l : labels) key += (key.empty() ? "" : ",") + l;
    out[name.substr(prefix.size())][key] = std::stod(m[3]);
  }
  return out;
}

// node_exporter's hwmon collector and mbsensors' metrics on the same trees: the families both
// have hold the same samples with the same values, and each family only one has is a known
// difference (documented in docs/cli.md).
TEST_F(OnTrees, MetricFamiliesMatchNodeExportersHwmonCollector) {
  // Named in node_exporter's way only: attributes libsensors does not read (pwm, fan targets,
  // humidity limits, update intervals), and alarms that node_exporter gives a unit.
  static const std::set<std::string> kOnlyNode = {
      "fan_target_rpm", "pwm", "pwm_enable", "update_interval_seconds", "fan_full_speed",
      "humidity_alarm", "humidity_max", "humidity_max_hyst", "humidity_min", "humidity_min_hyst",
      "temp_crit_alarm_celsius", "temp_max_alarm_celsius", "temp_min_alarm_celsius",
      "temp_crit_beep_celsius", "temp_max_beep_celsius"};
  static const std::set<std::string> kOnlyOurs = {"up", "temp_crit_alarm", "temp_max_alarm",
                                                  "temp_min_alarm"};
  const std::vector<std::vector<const char*>> kTreeSets = {
      {"coretemp", "k10temp", "nct6775", "nvme", "amdgpu", "acpitz", "nodevice", "i2c"},
      {"it87", "amd_energy", "faults", "unlisted"},
      {"via686a"},
      {"w83627hf"},
  };
  if (std::system("command -v prometheus-node-exporter >/dev/null") != 0)
    GTEST_SKIP() << "prometheus-node-exporter is not installed";
  size_t common = 0;
  for (const auto& trees : kTreeSets) {
    SCOPED_TRACE(trees[0]);
    ASSERT_EQ(fixture::ClearTree(), "");
    for (const char* t : trees) ASSERT_EQ(fixture::AddTree(TreeFile(t)), "");
    const int port = FreeLoopbackPort();
    const pid_t exporter = fork();
    ASSERT_GE(exporter, 0);
    if (exporter == 0) {
      const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
      execlp("prometheus-node-exporter", "prometheus-node-exporter", listen.c_str(),
             "--collector.disable-defaults", "--collector.hwmon", "--log.level=error",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    CommandResult scrape;
    for (int attempt = 0; attempt < 50; ++attempt) {  // up to ten seconds for it to listen
      scrape = Shell("curl -sf --max-time 2 http://127.0.0.1:" + std::to_string(port) + "/metrics");
      if (scrape.exitCode == 0) break;
      usleep(200 * 1000);
    }
    kill(exporter, SIGTERM);
    waitpid(exporter, nullptr, 0);
    ASSERT_EQ(scrape.exitCode, 0) << "node_exporter did not answer";
    CommandResult ours = Shell(Ours() + " --openmetrics");
    ASSERT_EQ(ours.exitCode, 0) << ours.err;
    const Samples node = ParseSamples(scrape.out, "node_hwmon_");
    const Samples mine = ParseSamples(ours.out, "mbsensors_");
    for (const auto& [family, samples] : node) {
      auto it = mine.find(family);
      if (it == mine.end()) {
        EXPECT_TRUE(kOnlyNode.count(family)) << family << " only in node_exporter's";
        continue;
      }
      ++common;
      for (const auto& [labels, value] : samples) {
        // node_exporter reads an ACPI zone's "temp" as sensor temp0 beside temp1, and gives
        // humidity in thousandths of its ratio.
        if (labels.find("sensor=\"temp0\"") != std::string::npos || family == "humidity") continue;
        auto sample = it->second.find(labels);
        ASSERT_NE(sample, it->second.end()) << family << labels << " not in ours";
        EXPECT_NEAR(sample->second, value, 1e-9 * std::max(1.0, std::abs(value))) << family << labels;
      }
    }
    for (const auto& [family, samples] : mine)
      if (!node.count(family)) EXPECT_TRUE(kOnlyOurs.count(family)) << family << " only in ours";
  }
  EXPECT_GE(common, 40u);
}

}  // namespace

namespace {

// A watch on a real terminal of 80 columns and 40 rows (a pseudo-terminal of that size), on a
// desktop's chips that take more rows than that: every redrawn screen fits.
TEST_F(OnTrees, TheWatchFitsAnEightyByFortyTerminal) {
  Use({"coretemp", "nct6775", "nvme", "amdgpu", "acpitz", "i2c"});
  const std::string script =
      "import os, pty, fcntl, termios, struct, signal, sys, time\n"
      "pid, fd = pty.fork()\n"
      "if pid == 0:\n"
      "    # The size is set on the terminal before the program starts.\n"
      "    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', 40, 80, 0, 0))\n"
      "    os.execvp(sys.argv[1], sys.argv[1:])\n"
      "out, end = b'', time.time() + 1.5\n"
      "while time.time() < end:\n"
      "    try:\n"
      "        out += os.read(fd, 65536)\n"
      "    except OSError:\n"
      "        break\n"
      "os.kill(pid, signal.SIGINT)\n"
      "os.waitpid(pid, 0)\n"
      "sys.stdout.write(out.decode('utf-8', 'replace'))\n";
  const std::string file = std::filesystem::temp_directory_path() /
                           ("mbsensors-pty-" + std::to_string(getpid()) + ".py");
  std::ofstream(file) << script;
  // The size is the terminal's own: LINES and COLUMNS are not set.
  CommandResult r = Shell("env -u LINES -u COLUMNS -u PYXDRV_SIM LC_ALL=C.UTF-8 python3 " +
                          Quote(file) + " " + Quote(Mbsensors()) + " --board " +
                          Quote(Board("none.toml")) + " -c " + Quote(HwmonData("empty.conf")) +
                          " --watch 0.3");
  std::filesystem::remove(file);
  const std::string clear = "\033[H\033[2J";
  size_t screens = 0;
  for (size_t at = r.out.find(clear); at != std::string::npos;) {
    const size_t next = r.out.find(clear, at + clear.size());
    const std::string screen = r.out.substr(at + clear.size(), next == std::string::npos ? std::string::npos : next - at - clear.size());
    at = next;
    if (next == std::string::npos && screen.find("\u2026 ") == std::string::npos) break;  // cut short
    ++screens;
    size_t rows = 0, width = 0, widest = 0;
    for (char c : screen) {
      if (c == '\n') {
        ++rows;
        width = 0;
      } else if (c != '\r' && (c & 0xC0) != 0x80) {
        widest = std::max(widest, ++width);
      }
    }
    EXPECT_LE(rows, 39u) << screen;  // the cursor ends on the 40th row: nothing scrolls
    EXPECT_LE(widest, 80u) << screen;
    EXPECT_NE(screen.find("more lines: a taller terminal"), std::string::npos) << screen;
  }
  EXPECT_GE(screens, 1u) << r.out;
}

}  // namespace
