// The systemd unit of the service, read as systemd reads it: its capability settings must give
// the started process what attach needs under its securebits, and its sandbox must leave nothing
// writable but the service's runtime directories. Where setpriv runs (root), the unit's
// capability settings are applied to a process as systemd would, and to mbsensed itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "service_process.h"

namespace {

// The keys of a unit file's [Service] section; a key given twice keeps every value, in order.
std::multimap<std::string, std::string> ServiceSection(const std::string& path) {
  std::multimap<std::string, std::string> keys;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      section = line;
      continue;
    }
    const size_t eq = line.find('=');
    if (section == "[Service]" && eq != std::string::npos) {
      keys.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
  }
  return keys;
}

std::set<std::string> Words(const std::multimap<std::string, std::string>& keys, const std::string& key) {
  std::set<std::string> words;
  const auto [from, to] = keys.equal_range(key);
  for (auto it = from; it != to; ++it) {
    std::istringstream in(it->second);
    for (std::string word; in >> word;) words.insert(word);
  }
  return words;
}

std::string Value(const std::multimap<std::string, std::string>& keys, const std::string& key) {
  const auto it = keys.find(key);
  return it == keys.end() ? std::string() : it->second;
}

// What mbsensed uses before it gives everything up: ioperm and /dev/mem, its own user, and
// the emptying of its bounding set.
const std::set<std::string> kNeeded = {"CAP_SYS_RAWIO", "CAP_SETUID", "CAP_SETGID", "CAP_SETPCAP"};

const std::string kUnit = MBS_BUILD_DIR "/systemd/mbsensed.service";

struct UnitRule {
  const char* name;
  bool (*holds)(const std::multimap<std::string, std::string>& unit, std::string* why);
};

const UnitRule kRules[] = {
    {"the bounding set holds every capability used, and no other",
     [](const auto& unit, std::string* why) {
       const auto bounding = Words(unit, "CapabilityBoundingSet");
       *why = "CapabilityBoundingSet=" + Value(unit, "CapabilityBoundingSet");
       return bounding == kNeeded;
     }},
    // With noroot, uid 0 is granted nothing at exec: only the ambient set reaches the process.
    {"under noroot securebits every capability used is ambient",
     [](const auto& unit, std::string* why) {
       const auto bits = Words(unit, "SecureBits");
       const bool noroot = bits.count("noroot") || bits.count("noroot-locked");
       const auto ambient = Words(unit, "AmbientCapabilities");
       *why = "SecureBits=" + Value(unit, "SecureBits") +
              ", AmbientCapabilities=" + Value(unit, "AmbientCapabilities");
       return !noroot || std::includes(ambient.begin(), ambient.end(), kNeeded.begin(), kNeeded.end());
     }},
    {"the ambient set is within the bounding set",
     [](const auto& unit, std::string* why) {
       const auto ambient = Words(unit, "AmbientCapabilities");
       const auto bounding = Words(unit, "CapabilityBoundingSet");
       *why = "AmbientCapabilities=" + Value(unit, "AmbientCapabilities");
       return std::includes(bounding.begin(), bounding.end(), ambient.begin(), ambient.end());
     }},
    {"it starts as root (the lock, /dev/mem) and names the user it becomes",
     [](const auto& unit, std::string* why) {
       *why = "User=" + Value(unit, "User") + ", ExecStart=" + Value(unit, "ExecStart");
       return Value(unit, "User").empty() && Value(unit, "ExecStart").find(" --user ") != std::string::npos;
     }},
    {"nothing outside its runtime and state directories is writable, but the devices' fan outputs",
     [](const auto& unit, std::string* why) {
       *why = "ProtectSystem=" + Value(unit, "ProtectSystem") + ", ProtectHome=" +
              Value(unit, "ProtectHome") + ", ReadWritePaths=" + Value(unit, "ReadWritePaths") +
              ", StateDirectory=" + Value(unit, "StateDirectory");
       const auto runtime = Words(unit, "RuntimeDirectory");
       // The kernel's pwmN files sit below /sys/devices, which ProtectKernelTunables makes
       // read-only; the fan controller writes them (docs/fans.md).
       const auto writable = Words(unit, "ReadWritePaths");
       return Value(unit, "ProtectSystem") == "strict" && Value(unit, "ProtectHome") == "yes" &&
              Value(unit, "PrivateTmp") == "yes" &&
              (writable.empty() || (writable.size() == 1 && writable.count("-/sys/devices"))) &&
              Words(unit, "StateDirectory") == std::set<std::string>{"mbsensed"} &&
              runtime.count("mbsensed") && runtime.count("pyxdrv");
     }},
    {"the system calls it needs pass the filter",
     [](const auto& unit, std::string* why) {
       const auto filter = Words(unit, "SystemCallFilter");
       *why = "SystemCallFilter=" + Value(unit, "SystemCallFilter");
       // ioperm is in @raw-io; setresuid, setgroups and capset in @system-service.
       return filter.count("@raw-io") && filter.count("@system-service");
     }},
    {"SIGHUP is its reload and a failure restarts it",
     [](const auto& unit, std::string* why) {
       *why = "ExecReload=" + Value(unit, "ExecReload") + ", Restart=" + Value(unit, "Restart");
       return Value(unit, "ExecReload").find("-HUP") != std::string::npos &&
              Value(unit, "Restart") == "on-failure";
     }},
    {"only /dev/mem, for reading, among the devices",
     [](const auto& unit, std::string* why) {
       *why = "DevicePolicy=" + Value(unit, "DevicePolicy") + ", DeviceAllow=" + Value(unit, "DeviceAllow");
       return Value(unit, "DevicePolicy") == "closed" && Value(unit, "DeviceAllow") == "/dev/mem r";
     }},
};

class UnitFile : public ::testing::TestWithParam<UnitRule> {};

TEST_P(UnitFile, Holds) {
  const auto unit = ServiceSection(kUnit);
  ASSERT_FALSE(unit.empty()) << "no [Service] section in " << kUnit;
  std::string why;
  EXPECT_TRUE(GetParam().holds(unit, &why)) << GetParam().name << ": " << why;
}

INSTANTIATE_TEST_SUITE_P(Rules, UnitFile, ::testing::ValuesIn(kRules), [](const auto& info) {
  std::string name;
  bool upper = true;
  for (const char* c = info.param.name; *c; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
});

// The unit's capability settings in setpriv's words: securebits, inheritable and ambient sets,
// bounding set.
std::vector<std::string> SetprivArgs(const std::multimap<std::string, std::string>& unit) {
  auto caps = [](const std::set<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
      std::string lower = name.substr(4);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      list += (list.empty() ? "+" : ",+") + lower;
    }
    return list;
  };
  const auto ambient = Words(unit, "AmbientCapabilities");
  std::string bits;
  for (const std::string& bit : Words(unit, "SecureBits")) {
    std::string word = bit;
    std::replace(word.begin(), word.end(), '-', '_');
    bits += (bits.empty() ? "+" : ",+") + word;
  }
  std::vector<std::string> args = {"setpriv"};
  if (!bits.empty()) args.push_back("--securebits=" + bits);
  if (!ambient.empty()) {
    args.push_back("--inh-caps=" + caps(ambient));
    args.push_back("--ambient-caps=" + caps(ambient));
  }
  args.push_back("--bounding-set=-all," + caps(Words(unit, "CapabilityBoundingSet")));
  args.push_back("--");
  return args;
}

// Root with setpriv, and the capabilities to hand on in this process's own bounding set (a
// container may lack CAP_SYS_RAWIO).
bool CanEmulate() {
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0) return false;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapBnd:", 0) != 0) continue;
    const unsigned long long bounding = std::strtoull(line.c_str() + 7, nullptr, 16);
    for (int bit : {6, 7, 8, 17}) {
      if (!(bounding >> bit & 1)) return false;
    }
    return true;
  }
  return false;
}

// Starts `args` under the unit's capability settings, its standard error to `errPath`.
pid_t StartUnderUnit(std::vector<std::string> args, const std::string& errPath, int outFd = -1) {
  std::vector<std::string> all = SetprivArgs(ServiceSection(kUnit));
  all.insert(all.end(), args.begin(), args.end());
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err >= 0) dup2(err, STDERR_FILENO);
    if (outFd >= 0) dup2(outFd, STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The process the unit starts holds what attach needs in its effective set: CAP_SYS_RAWIO
// (bit 17) for ioperm and /dev/mem, and the three it gives up the rest with.
TEST(UnitCapabilities, TheStartedProcessHoldsWhatAttachNeeds) {
  if (!CanEmulate()) GTEST_SKIP() << "needs root, setpriv and the unit's capabilities in this process's bounding set";
  servicetest::TempDir dir;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = StartUnderUnit({"sed", "-n", "s/^CapEff:[[:space:]]*//p", "/proc/self/status"},
                                     dir.File("err"), pipeFds[1]);
  close(pipeFds[1]);
  std::string line;
  char buffer[128];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) line.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(dir.File("err"));
  const unsigned long long effective = std::strtoull(line.c_str(), nullptr, 16);
  for (const auto& [name, bit] : {std::pair{"CAP_SYS_RAWIO", 17}, std::pair{"CAP_SETUID", 7},
                                  std::pair{"CAP_SETGID", 6}, std::pair{"CAP_SETPCAP", 8}}) {
    EXPECT_TRUE(effective >> bit & 1) << name << " missing: CapEff " << line;
  }
}

// mbsensed started under the unit's settings becomes its user and serves with nothing left.
TEST(UnitCapabilities, TheServiceUnderThemServesAsItsUserWithNoCapability) {
  if (!CanEmulate()) GTEST_SKIP() << "needs root, setpriv and the unit's capabilities in this process's bounding set";
  servicetest::TempDir dir(0755);
  const std::string board = servicetest::WriteSteadyBoard(dir);
  const std::string log = dir.File("log");
  const pid_t pid = StartUnderUnit({MBS_BIN_DIR "/mbsensed", "--socket", dir.File("socket"), "--board",
                                    board, "--virtual-clock", "--user", "65534"},
                                   log);
  ASSERT_GT(pid, 0);
  std::string text;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    text = Slurp(log);
    if (text.find("serving the") != std::string::npos || text.find("not serving") != std::string::npos) break;
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    usleep(10000);
  }
  const std::string status = Slurp("/proc/" + std::to_string(pid) + "/status");
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  EXPECT_NE(text.find("serving as"), std::string::npos) << text;
  EXPECT_NE(status.find("Uid:\t65534\t65534\t65534"), std::string::npos) << status;
  for (const char* set : {"CapEff:\t0000000000000000", "CapPrm:\t0000000000000000",
                          "CapAmb:\t0000000000000000", "CapBnd:\t0000000000000000"}) {
    EXPECT_NE(status.find(set), std::string::npos) << set << " in\n" << status;
  }
}

}  // namespace
