// The shared library as a program meets it: PYXDRV_SIM chooses the simulated board at first use,
// served by the simulator library beside the driver library; a board that does not load, or a
// simulator that cannot be found there, is said once and leaves absent hardware; a process with
// raised rights ignores PYXDRV_SIM. Each case runs the probe program in a fresh process; it
// refuses to run without PYXDRV_SIM, so no real port is touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tempdir.h"

extern char** environ;

namespace {

struct ProbeRun {
  int exitCode = -1;
  std::map<std::string, std::string> seen;  // "key value" lines of standard output
  std::vector<std::string> errors;          // lines of standard error
};

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ProbeRun RunProbe(const TempDir& dir, const std::vector<std::string>& settings,
                  const std::vector<std::string>& args = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("PYXDRV_", 0) != 0) env.emplace_back(*e);
  }
  env.insert(env.end(), settings.begin(), settings.end());
  std::vector<std::string> argv{PYXDRV_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());

  std::vector<char*> envp, argvp;
  for (std::string& s : env) envp.push_back(s.data());
  for (std::string& s : argv) argvp.push_back(s.data());
  envp.push_back(nullptr);
  argvp.push_back(nullptr);

  const std::string out = dir.File("probe.out"), err = dir.File("probe.err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ProbeRun run;
  const int spawned = posix_spawn(&pid, PYXDRV_PROBE, &actions, nullptr, argvp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << PYXDRV_PROBE;
  if (spawned != 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (const std::string& line : Lines(out)) {
    const size_t space = line.find(' ');
    run.seen[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  run.errors = Lines(err);
  return run;
}

constexpr const char* kBoard = R"(name = "probe board"
[machine]
platform_code = 7
cpu_signature = 0x68A
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
[bios.calls]
query_ax = 0x087F
query_bx = 0x0007
query_cx = 0x001F
[chip]
model = "winbond"
chip_id = 0x21
)";

struct BadBoardCase {
  const char* name;
  const char* file;      // written into the test's directory, unless nullptr
  const char* contents;
};

class BadSimulatedBoard : public ::testing::TestWithParam<BadBoardCase> {};

TEST_P(BadSimulatedBoard, IsSaidOnceAndTheDriverActsAsAbsentHardware) {
  TempDir dir;
  const std::string path = dir.File(GetParam().file);
  if (GetParam().contents != nullptr) dir.Write(GetParam().file, GetParam().contents);

  const ProbeRun run = RunProbe(dir, {"PYXDRV_SIM=" + path});
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0].rfind("pyxdrv: ", 0), 0u) << run.errors[0];
  EXPECT_NE(run.errors[0].find(path), std::string::npos) << run.errors[0];

  const std::map<std::string, std::string> absent{
      {"platform", "2"},   {"chip_id", "ff"},   {"inp", "ff"},
      {"inpw", "ffff"},    {"inpd", "ffffffff"}, {"smi", "a05f 0000 0000 00b2"},
      {"window", "null"},  {"cpuid", "0"},       {"seam_phys", "null"},
      {"seam_in", "ff"},   {"slept", ""},
  };
  EXPECT_EQ(run.seen, absent);
}

const BadBoardCase kBadBoards[] = {
    {"Missing", "missing.toml", nullptr},
    {"NotToml", "garbage.toml", "this is [not toml\n"},
    {"UnknownKey", "unknown.toml", "[machine]\nplatform_code = 2\nturbo = true\n"},
};

INSTANTIATE_TEST_SUITE_P(All, BadSimulatedBoard, ::testing::ValuesIn(kBadBoards),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimulatedBoard, ServesTheBoardNamedByPyxdrvSim) {
  TempDir dir;
  const std::string path = dir.Write("board.toml", kBoard);
  const ProbeRun run = RunProbe(dir, {"PYXDRV_SIM=" + path});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.errors.empty()) << run.errors[0];
  const std::map<std::string, std::string> served{
      {"platform", "7"},   {"chip_id", "21"},    {"inp", "ff"},
      {"inpw", "ffff"},    {"inpd", "ffffffff"}, {"smi", "087f 0007 001f 00b2"},
      {"window", "$QXR"},  {"cpuid", "68a"},     {"seam_phys", "mapped"},
      {"seam_in", "ff"},   {"slept", ""},
  };
  EXPECT_EQ(run.seen, served);
}

// An hour of sleep passes at once on the virtual clock; on real time it would hang the test.
TEST(SimulatedBoard, VirtualClockSleepsWithoutWaiting) {
  TempDir dir;
  const std::string path = dir.Write("board.toml", kBoard);
  const ProbeRun run =
      RunProbe(dir, {"PYXDRV_SIM=" + path, "PYXDRV_SIM_CLOCK=virtual"}, {"3600000"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.errors.empty());
  EXPECT_EQ(run.seen.count("slept"), 1u);
}

TEST(SimulatedBoard, UnknownClockSettingIsSaidOnceAndRealTimeKept) {
  TempDir dir;
  const std::string path = dir.Write("board.toml", kBoard);
  const ProbeRun run = RunProbe(dir, {"PYXDRV_SIM=" + path, "PYXDRV_SIM_CLOCK=fast"}, {"1"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, (std::vector<std::string>{
                            "pyxdrv: PYXDRV_SIM_CLOCK=fast is neither \"real\" nor \"virtual\"; "
                            "the simulated clock follows real time"}));
  EXPECT_EQ(run.seen.at("window"), "$QXR");
}

TEST(SimulatedBoard, ProbeRefusesToRunWithoutABoard) {
  TempDir dir;
  const ProbeRun run = RunProbe(dir, {"PYXDRV_SIM="});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.seen.empty());
}

const std::map<std::string, std::string> kAbsent{
    {"platform", "2"},   {"chip_id", "ff"},    {"inp", "ff"},
    {"inpw", "ffff"},    {"inpd", "ffffffff"}, {"smi", "a05f 0000 0000 00b2"},
    {"window", "null"},  {"cpuid", "0"},       {"seam_phys", "null"},
    {"seam_in", "ff"},   {"slept", ""},
};

// The simulator is looked for beside the driver library the process loaded, nowhere else: a copy
// of the driver library alone in a directory finds none, says so and serves absent hardware.
TEST(SimulatedBoard, SimulatorMissingBesideTheDriverIsSaidOnce) {
  TempDir dir;
  const std::string board = dir.Write("board.toml", kBoard);
  std::filesystem::copy_file(std::string(MBS_LIB_DIR) + "/libpyxdrv.so", dir.File("libpyxdrv.so"));
  const ProbeRun run = RunProbe(dir, {"PYXDRV_SIM=" + board, "LD_LIBRARY_PATH=" + dir.path()});
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0].rfind("pyxdrv: simulated board " + board + " not served: ", 0), 0u)
      << run.errors[0];
  EXPECT_NE(run.errors[0].find(dir.File("libpyxdrv_sim.so")), std::string::npos) << run.errors[0];
  EXPECT_EQ(run.seen, kAbsent);
}

// A set-group-ID copy of the probe, run by an unprivileged user, is what the kernel marks as
// secure execution (AT_SECURE); the driver must then ignore PYXDRV_SIM and say so once. The same
// copy without the bit is the control: it serves the board. Making the copy and changing user
// need root; the copy's user has no rights to ports, so the hardware backend it gets touches
// nothing (and the probe asks it for the platform code only).
struct SecureCase {
  const char* name;
  mode_t mode;
  const char* platform;
  bool ignoredSaid;
};

class SecureExecution : public ::testing::TestWithParam<SecureCase> {};

TEST_P(SecureExecution, DecidesWhetherPyxdrvSimIsHeard) {
  if (geteuid() != 0) GTEST_SKIP() << "making a set-group-ID program for another user needs root";
  TempDir dir;
  struct statvfs fs {};
  ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
  if ((fs.f_flag & ST_NOSUID) != 0) GTEST_SKIP() << dir.path() << " is mounted nosuid";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNoGroup = 65534;

  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string board = dir.Write("board.toml", kBoard);
  const std::string probe = dir.File("probe");
  std::filesystem::copy_file(PYXDRV_PROBE, probe);
  ASSERT_EQ(chown(probe.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(probe.c_str(), GetParam().mode), 0);
  const std::string out = dir.File("out"), err = dir.File("err");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0) _exit(120);
    if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) _exit(121);
    const std::string sim = "PYXDRV_SIM=" + board;
    char* const argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>("--platform"),
                          nullptr};
    char* const envp[] = {const_cast<char*>(sim.c_str()),
                          const_cast<char*>("PYXDRV_SIM_CLOCK=virtual"), nullptr};
    execve(probe.c_str(), argv, envp);
    _exit(122);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << ::testing::PrintToString(Lines(err));

  EXPECT_EQ(Lines(out), (std::vector<std::string>{std::string("platform ") + GetParam().platform}));
  const std::vector<std::string> said =
      GetParam().ignoredSaid
          ? std::vector<std::string>{"pyxdrv: running with raised privileges: PYXDRV_SIM, "
                                     "PYXDRV_SIM_CLOCK and PYXDRV_SIM_TRACE from the environment "
                                     "are ignored"}
          : std::vector<std::string>{};
  EXPECT_EQ(Lines(err), said);
}

INSTANTIATE_TEST_SUITE_P(All, SecureExecution,
                         ::testing::Values(SecureCase{"SetGroupId", 02755, "2", true},
                                           SecureCase{"Plain", 0755, "7", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
