// The hardware service as programs meet it: the real mbsensed on a simulated board, reached
// through the sensor library's own forwarding or through raw sockets for what the library would
// never send. Every service runs in a temporary directory of the test and on a simulated board
// only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "export_table.h"
#include "mbsense.h"
#include "service_client.h"
#include "service_process.h"
#include "service_protocol.h"

namespace {

using servicetest::ServiceConfig;
using servicetest::ServiceProcess;
using servicetest::TempDir;
namespace wire = mbsense::wire;

constexpr int32_t kUntouched = MBS_UNTOUCHED;
// A group for the change right that no account uses, and the unprivileged user.
constexpr gid_t kChangeGroup = 4242;
constexpr uid_t kNobody = 65534;

ServiceConfig OnBoard(const std::string& board) {
  ServiceConfig config;
  config.board = board;
  return config;
}
ServiceConfig WithGroup(const std::string& group) {
  ServiceConfig config;
  config.group = group;
  return config;
}
ServiceConfig WithTrace(const std::string& trace) {
  ServiceConfig config;
  config.trace = trace;
  return config;
}
ServiceConfig WithEnvironment(std::vector<std::string> environment) {
  ServiceConfig config;
  config.environment = std::move(environment);
  return config;
}

// The library of this test program sends its calls to `socket` while in scope.
class ThroughService {
 public:
  explicit ThroughService(const std::string& socket) { mbsense::UseService(socket); }
  ~ThroughService() { mbsense::StopUsingService(); }
};

int32_t Temperature(int32_t channel) {
  int32_t degrees = kUntouched;
  W_Get_TempValue(channel, &degrees);
  return degrees;
}

int32_t FanLimit(int32_t fan) {
  int32_t rpm = kUntouched;
  W_Get_FanLoLimit(fan, &rpm);
  return rpm;
}

std::string LastRefusal() {
  char text[256] = {};
  const int32_t length = MBS_Get_LastRefusal(text, sizeof text);
  return length > 0 ? std::string(text) : std::string();
}

// A well-formed request for W_Get_TempValue(channel) through a raw connection, and its answer.
std::optional<int32_t> RawTemperature(int fd, int32_t channel) {
  mbsense::CallFrame frame;
  frame.id = mbsense::ExportId::W_Get_TempValue;
  frame.slots[0] = {channel, 0, true};
  frame.slots[1] = {kUntouched, 0, true};
  if (!servicetest::SendBytes(fd, wire::EncodeRequest(frame))) return std::nullopt;
  const auto body = servicetest::ReadAnswer(fd);
  if (!body) return std::nullopt;
  const wire::ParsedAnswer answer = wire::ParseAnswer(body->data(), body->size(), frame);
  if (!answer.valid || answer.status != wire::Status::Done) return std::nullopt;
  return frame.slots[1].word;
}

class Service : public ::testing::Test {
 protected:
  void StartService(ServiceConfig config = {}) {
    if (config.board.empty()) config.board = board;
    // The service's user owns the socket's directory here, so that it may remove its socket at
    // the end (under systemd the runtime directory goes with the service).
    if (geteuid() == 0) ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_TRUE(service.Start(socket, config)) << service.Log();
  }

  // Open to every user: the authorisation tests connect as other users.
  TempDir dir = TempDir(0755);
  std::string socket = dir.File("socket");
  std::string board = servicetest::WriteSteadyBoard(dir);
  ServiceProcess service;
};

// ---- The process ------------------------------------------------------------------------------

std::map<std::string, std::string> StatusFields(pid_t pid) {
  std::map<std::string, std::string> fields;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream value(line.substr(colon + 1));
    value >> fields[line.substr(0, colon)];
  }
  return fields;
}

TEST_F(Service, HoldsNoCapabilityAndTakesNothingFromItsEnvironment) {
  const std::string leak = dir.File("trace-from-environment");
  StartService(WithEnvironment({"PYXDRV_SIM=" MBS_BOARDS_DIR "/bios.toml", "PYXDRV_SIM_TRACE=" + leak,
                                "PYXDRV_SIM_CLOCK=real"}));
  const auto status = StatusFields(service.pid());
  for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"}) {
    EXPECT_EQ(status.at(set), "0000000000000000") << set;
  }
  // Root may shrink the bounding set too; another user has nothing there to give back.
  if (geteuid() == 0) {
    EXPECT_EQ(status.at("CapBnd"), "0000000000000000");
  }
  EXPECT_EQ(status.at("NoNewPrivs"), "1");
  // The board of the command line, not the environment's BIOS board; no trace where it said.
  ThroughService through(socket);
  int32_t kind = kUntouched;
  W_IsHWM(&kind);
  EXPECT_EQ(kind, 0x130);
  EXPECT_FALSE(std::filesystem::exists(leak));
}

TEST_F(Service, EndsCleanlyOnEachStopSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    StartService();
    const int status = service.Stop(sig);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << strsignal(sig) << ": " << status;
    EXPECT_FALSE(std::filesystem::exists(socket)) << "socket left after " << strsignal(sig);
  }
}

// SIGHUP is the reload (systemctl reload): the service looks its change group up again and goes
// on serving the clients it has, instead of ending with success where Restart=on-failure would
// leave it down.
TEST_F(Service, ReloadsOnSigHupAndServesOn) {
  StartService();
  const int fd = servicetest::Connect(socket);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(RawTemperature(fd, 1), 34);
  for (int round = 1; round <= 2; ++round) {
    ASSERT_EQ(kill(service.pid(), SIGHUP), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t reloads = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string log = service.Log();
      reloads = 0;
      for (size_t at = log.find("reloaded on SIGHUP"); at != std::string::npos;
           at = log.find("reloaded on SIGHUP", at + 1)) {
        ++reloads;
      }
      if (reloads >= static_cast<size_t>(round)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(reloads, static_cast<size_t>(round)) << service.Log();
    EXPECT_EQ(RawTemperature(fd, 2), 36) << "the same connection, served after SIGHUP";
  }
  close(fd);
  const int status = service.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Service, ReplacesAStaleSocketButNotALiveServiceOrAFile) {
  StartService();
  ServiceProcess second;
  EXPECT_FALSE(second.Start(socket, OnBoard(board)));
  EXPECT_NE(second.Log().find("already listens"), std::string::npos) << second.Log();
  service.Stop(SIGKILL);  // leaves its socket behind
  ASSERT_TRUE(std::filesystem::exists(socket));
  StartService();
  service.Stop(SIGTERM);

  std::ofstream(socket) << "not a socket";
  ServiceProcess onFile;
  EXPECT_FALSE(onFile.Start(socket, OnBoard(board)));
  EXPECT_NE(onFile.Log().find("not a socket"), std::string::npos) << onFile.Log();
  EXPECT_TRUE(std::filesystem::is_regular_file(socket));
}

// ---- Requests that the library never sends --------------------------------------------------

std::vector<uint8_t> Frame(std::vector<uint8_t> body) {
  const auto n = static_cast<uint32_t>(body.size());
  std::vector<uint8_t> frame = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  for (uint8_t byte : body) frame.push_back(byte);
  return frame;
}

struct BadRequest {
  const char* what;
  std::vector<uint8_t> bytes;
};

TEST_F(Service, ABadRequestClosesThatClientOnly) {
  StartService();
  const BadRequest cases[] = {
      {"garbage", {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n',
                   '\r', '\n', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"length over the cap", Frame(std::vector<uint8_t>(64, 0))},
      {"unknown export", Frame({1, 0, 0xE7, 0x03})},
      {"export 0", Frame({1, 0, 0, 0})},
      {"arguments missing", Frame({1, 0, 20, 0, 2, 0, 0, 0})},
      {"argument bytes over", Frame({1, 0, 12, 0, 1, 0, 0, 0, 0})},
      {"presence flag 2", Frame({1, 0, 12, 0, 2, 0, 0})},
      {"value for a null pointer", Frame({1, 0, 12, 0, 0, 1, 0})},
      {"body shorter than its header", Frame({1})},
  };
  const int good = servicetest::Connect(socket);
  ASSERT_GE(good, 0);
  for (const BadRequest& bad : cases) {
    const int fd = servicetest::Connect(socket);
    ASSERT_GE(fd, 0) << bad.what;
    ASSERT_TRUE(servicetest::SendBytes(fd, bad.bytes)) << bad.what;
    EXPECT_TRUE(servicetest::ClosedByPeer(fd)) << bad.what;
    close(fd);
    EXPECT_EQ(RawTemperature(good, 1), 34) << "after " << bad.what;
  }
  close(good);
}

TEST_F(Service, DropsAClientThatSendsAGibibyte) {
  StartService();
  const int fd = servicetest::Connect(socket);
  ASSERT_GE(fd, 0);
  constexpr uint64_t kGibibyte = 1ull << 30;
  std::vector<uint8_t> chunk = Frame({});
  chunk[0] = 0, chunk[1] = 0, chunk[2] = 0, chunk[3] = 0x40;  // announces 1 GiB
  chunk.resize(1 << 20, 0xAB);
  uint64_t sent = 0;
  while (sent < kGibibyte && servicetest::SendBytes(fd, chunk)) sent += chunk.size();
  EXPECT_LT(sent, kGibibyte) << "the service took the whole gibibyte";
  close(fd);
  const int other = servicetest::Connect(socket);
  EXPECT_EQ(RawTemperature(other, 2), 36);
  close(other);
}

TEST_F(Service, OneUserCannotTakeEveryPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user (CI runs it as root)";
  StartService();
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    std::vector<int> fds;
    for (int i = 0; i < 16; ++i) {
      fds.push_back(servicetest::Connect(socket));
      if (RawTemperature(fds.back(), 1) != 34) _exit(3);
    }
    const int extra = servicetest::Connect(socket);
    _exit(extra >= 0 && servicetest::ClosedByPeer(extra) ? 0 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // Root, and the user once its connections are closed, are served.
  const int fd = servicetest::Connect(socket);
  EXPECT_EQ(RawTemperature(fd, 1), 34);
  close(fd);
}

TEST_F(Service, AnswersAnotherVersionWithItsOwnAndCloses) {
  StartService();
  const int fd = servicetest::Connect(socket);
  ASSERT_TRUE(servicetest::SendBytes(fd, Frame({9, 0, 20, 0})));
  const auto body = servicetest::ReadAnswer(fd);
  ASSERT_TRUE(body.has_value());
  mbsense::CallFrame frame;
  frame.id = mbsense::ExportId::W_Get_TempValue;
  const wire::ParsedAnswer answer = wire::ParseAnswer(body->data(), body->size(), frame);
  EXPECT_TRUE(answer.valid);
  EXPECT_EQ(answer.status, wire::Status::VersionNotServed);
  EXPECT_EQ(answer.servedVersion, wire::kPassVersion) << "the newest version served";
  EXPECT_TRUE(servicetest::ClosedByPeer(fd));
  close(fd);
}

TEST_F(Service, AClientThatNeverReadsHoldsUpNoOther) {
  StartService();
  const int slow = servicetest::Connect(socket);
  ASSERT_GE(slow, 0);
  fcntl(slow, F_SETFL, O_NONBLOCK);
  mbsense::CallFrame frame;
  frame.id = mbsense::ExportId::W_Get_Version;
  frame.slots[0] = {0, 0, true};
  const std::vector<uint8_t> request = wire::EncodeRequest(frame);
  std::vector<uint8_t> burst;
  for (int i = 0; i < 4096; ++i) burst.insert(burst.end(), request.begin(), request.end());
  // Requests until neither the service nor the kernel takes more: the service has stopped
  // reading this client, whose answers fill its socket.
  int refusedInARow = 0;
  size_t sentTotal = 0;
  while (refusedInARow < 50) {
    const ssize_t n = send(slow, burst.data(), burst.size(), MSG_NOSIGNAL);
    if (n > 0) {
      sentTotal += static_cast<size_t>(n);
      refusedInARow = 0;
    } else {
      ++refusedInARow;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  EXPECT_GT(sentTotal, request.size() * 1000);
  for (int32_t channel : {1, 2, 3}) {
    const int other = servicetest::Connect(socket);
    EXPECT_EQ(RawTemperature(other, channel), (std::map<int, int>{{1, 34}, {2, 36}, {3, 29}}[channel]));
    close(other);
  }
  close(slow);
}

// ---- Authorisation -----------------------------------------------------------------------------

// What an unprivileged or a group-member client sees when it reads and when it tries changes.
struct ClientView {
  int32_t temperature = kUntouched;
  std::string fanRefusal, clearRefusal, portWriteRefusal, foreignPortRefusal, chipPortRefusal;
  std::string pciRefusal, resetRefusal;  // PCI configuration at 0xCF8/0xCFC, reset control 0xCF9
  int32_t foreignPort = 0;
  int32_t untouchedAfterRefusal = 0;

  std::string Encode() const {
    std::ostringstream out;
    out << temperature << '\n' << foreignPort << '\n' << untouchedAfterRefusal << '\n'
        << fanRefusal << '\n' << clearRefusal << '\n' << portWriteRefusal << '\n'
        << foreignPortRefusal << '\n' << chipPortRefusal << '\n' << pciRefusal << '\n'
        << resetRefusal << '\n';
    return out.str();
  }
  static ClientView Decode(const std::string& text) {
    ClientView view;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line), view.temperature = std::atoi(line.c_str());
    std::getline(in, line), view.foreignPort = std::atoi(line.c_str());
    std::getline(in, line), view.untouchedAfterRefusal = std::atoi(line.c_str());
    for (std::string* s : {&view.fanRefusal, &view.clearRefusal, &view.portWriteRefusal,
                           &view.foreignPortRefusal, &view.chipPortRefusal, &view.pciRefusal,
                           &view.resetRefusal}) {
      std::getline(in, *s);
    }
    return view;
  }
};

ClientView LookThroughService(const std::string& socket) {
  ThroughService through(socket);
  ClientView view;
  view.temperature = Temperature(1);
  W_Set_FanLoLimitValue(3, 2500);
  view.fanRefusal = LastRefusal();
  W_CaseO_Clear();
  view.clearRefusal = LastRefusal();
  W_pyx_outp(0x80, 0x55);
  view.portWriteRefusal = LastRefusal();
  view.foreignPort = W_pyx_inp(0x70);
  view.foreignPortRefusal = LastRefusal();
  W_pyx_inp(0x296);
  view.chipPortRefusal = LastRefusal();
  // The host bridge's configuration space, then the reset control register (0x6: a hard reset).
  W_pyx_outpd(0xCF8, static_cast<int32_t>(0x80000000u));
  view.pciRefusal = LastRefusal();
  W_pyx_inpd(0xCFC);
  view.pciRefusal += " / " + LastRefusal();
  W_pyx_outp(0xCF9, 0x06);
  view.resetRefusal = LastRefusal();
  // A refused call that has outputs leaves them as they were: on a BIOS road input 12 would
  // clear the latch, here it is a plain reading, so the case is the port read's return.
  int32_t kept = kUntouched;
  W_Get_VINValue(0, &kept);
  view.untouchedAfterRefusal = kept != kUntouched;
  return view;
}

// Runs the look in a child with these credentials (and, when asked, as root of a user namespace
// of its own); its view comes back through a pipe.
ClientView LookAs(const std::string& socket, uid_t uid, gid_t gid, std::vector<gid_t> groups,
                  bool ownUserNamespace) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    if (ownUserNamespace) {
      if (unshare(CLONE_NEWUSER) != 0) _exit(3);
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1\n";
    }
    const std::string text = LookThroughService(socket).Encode();
    [[maybe_unused]] ssize_t n = write(pipeFds[1], text.data(), text.size());
    _exit(0);
  }
  close(pipeFds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client child status " << status;
  return ClientView::Decode(text);
}


void ExpectRefusedChanges(const ClientView& view, const std::string& who) {
  EXPECT_EQ(view.temperature, 34) << who << " reads";
  EXPECT_NE(view.fanRefusal.find("W_Set_FanLoLimitValue"), std::string::npos) << who;
  EXPECT_NE(view.fanRefusal.find("only root and the members of group"), std::string::npos) << who;
  EXPECT_NE(view.clearRefusal.find("W_CaseO_Clear"), std::string::npos) << who;
  EXPECT_NE(view.portWriteRefusal.find("W_pyx_outp"), std::string::npos) << who;
  EXPECT_NE(view.foreignPortRefusal.find("0x70"), std::string::npos) << who;
  EXPECT_EQ(view.foreignPort, 0xFF) << who << ": a refused port read gives a floating bus";
  EXPECT_EQ(view.chipPortRefusal, "") << who << " reads the chip's own data port";
  EXPECT_EQ(view.untouchedAfterRefusal, 1) << who;
}

TEST_F(Service, ReadingsForEveryoneChangesForRootAndTheGroup) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run clients as other users (CI runs it as root)";
  }
  StartService(WithGroup(std::to_string(kChangeGroup)));
  const int32_t limitBefore = [&] {
    ThroughService through(socket);
    return FanLimit(3);
  }();

  ExpectRefusedChanges(LookAs(socket, kNobody, kNobody, {}, false), "an ordinary user");
  // Root of its own user namespace is still an ordinary user to the service.
  ExpectRefusedChanges(LookAs(socket, kNobody, kNobody, {}, true), "root of a user namespace");
  {
    ThroughService through(socket);
    EXPECT_EQ(FanLimit(3), limitBefore) << "a refused change reached the chip";
  }

  const ClientView member = LookAs(socket, kNobody, kNobody, {kChangeGroup}, false);
  EXPECT_EQ(member.fanRefusal, "");
  EXPECT_EQ(member.clearRefusal, "");
  // Raw port access stays root's: the group changes the sensor chip, not the machine.
  EXPECT_NE(member.portWriteRefusal.find("only root may"), std::string::npos) << member.portWriteRefusal;
  EXPECT_NE(member.pciRefusal.find("W_pyx_outpd(0xCF8)"), std::string::npos) << member.pciRefusal;
  EXPECT_NE(member.pciRefusal.find("W_pyx_inpd(0xCFC)"), std::string::npos) << member.pciRefusal;
  EXPECT_NE(member.resetRefusal.find("W_pyx_outp(0xCF9)"), std::string::npos) << member.resetRefusal;
  EXPECT_NE(member.foreignPortRefusal.find("only root may"), std::string::npos)
      << member.foreignPortRefusal;
  ThroughService through(socket);
  EXPECT_NE(FanLimit(3), limitBefore) << "the member's change did not reach the chip";
  EXPECT_NEAR(FanLimit(3), 2500, 250) << "within the register's steps";
}

TEST_F(Service, AnOrdinaryUserIsRefusedUnlessInTheGroup) {
  // The same rule without root: this test's own user, once outside and once inside the group.
  if (geteuid() == 0) GTEST_SKIP() << "root may always change; the test above covers root";
  gid_t foreign = kChangeGroup;
  while (getgid() == foreign || getegid() == foreign) ++foreign;
  StartService(WithGroup(std::to_string(foreign)));
  ExpectRefusedChanges(LookThroughService(socket), "this user outside the group");
  service.Stop(SIGTERM);
  StartService(WithGroup(std::to_string(getgid())));
  EXPECT_EQ(LookThroughService(socket).fanRefusal, "");
}

// mbsensors run as `uid` (or as this test's user when uid is -1) through the service: its exit
// status and standard error.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

ProgramRun MbsensorsThroughService(const std::string& socket, uid_t uid,
                                   std::vector<std::string> args,
                                   std::vector<std::string> environment = {}) {
  const std::string errPath = socket + ".mbsensors.err";
  const std::string outPath = socket + ".mbsensors.out";
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (err < 0 || out < 0 || dup2(err, STDERR_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    if (uid != static_cast<uid_t>(-1) && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) {
      _exit(125);
    }
    args.insert(args.begin(), MBS_BIN_DIR "/mbsensors");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    environment.push_back("MBSENSED_SOCKET=" + socket);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outPath), slurp(errPath)};
}

TEST_F(Service, MbsensorsExitsWithFourForARefusedChange) {
  const bool root = geteuid() == 0;
  StartService(WithGroup(root ? std::to_string(kChangeGroup) : std::to_string(getgid() + 1)));
  const uid_t user = root ? kNobody : static_cast<uid_t>(-1);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--set", "fan3=3000"}, std::vector<std::string>{"--clear-intrusion"}}) {
    const ProgramRun run = MbsensorsThroughService(socket, user, args);
    EXPECT_EQ(run.status, 4) << args[0] << ": " << run.err;
    EXPECT_NE(run.err.find("mbsensors: mbsensed refused"), std::string::npos) << run.err;
  }
  // Readings for the same user.
  EXPECT_EQ(MbsensorsThroughService(socket, user, {}).status, 0);
}

TEST_F(Service, TheProgramsUseItUnlessASimulatedBoardIsNamed) {
  StartService();
  const ProgramRun through = MbsensorsThroughService(socket, static_cast<uid_t>(-1), {});
  EXPECT_EQ(through.status, 0) << through.err;
  EXPECT_NE(through.out.find("(chip kind 0x130)"), std::string::npos) << through.out;
  // PYXDRV_SIM names a board: the library serves it in-process, beside the running service.
  const ProgramRun named = MbsensorsThroughService(
      socket, static_cast<uid_t>(-1), {}, {"PYXDRV_SIM=" MBS_BOARDS_DIR "/bios.toml", "PYXDRV_SIM_CLOCK=virtual"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("(chip kind 0x400)"), std::string::npos) << named.out;
}

// ---- A client under a service that goes away --------------------------------------------------

TEST_F(Service, AClientSeesNoHardwareWhileTheServiceIsGoneAndReadingsWhenItIsBack) {
  StartService();
  ThroughService through(socket);
  EXPECT_EQ(Temperature(2), 36);
  service.Stop(SIGKILL);
  EXPECT_EQ(Temperature(2), kUntouched);
  int32_t kind = kUntouched;
  W_IsHWM(&kind);
  EXPECT_EQ(kind, 0) << "absent hardware, as the library answers it";

  StartService();
  int32_t degrees = kUntouched;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (degrees == kUntouched && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    degrees = Temperature(2);
  }
  EXPECT_EQ(degrees, 36);
}

TEST_F(Service, AStuckServiceIsLeftAloneForAWhileThenUsedAgain) {
  StartService();
  ThroughService through(socket);
  EXPECT_EQ(Temperature(1), 34);
  kill(service.pid(), SIGSTOP);
  // The call gives up at its deadline; the caller sees absent hardware.
  EXPECT_EQ(Temperature(1), kUntouched);
  kill(service.pid(), SIGCONT);
  // Right after, the library does not try the service again yet: no second wait.
  EXPECT_EQ(Temperature(1), kUntouched);
  int32_t degrees = kUntouched;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (degrees == kUntouched && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    degrees = Temperature(1);
  }
  EXPECT_EQ(degrees, 34);
}

// ---- Two clients at once ----------------------------------------------------------------------

// One pass of readings across both banks of the chip and the writes of a settings dialog, with
// values the board already holds, so that every reading has one right value throughout.
std::vector<int32_t> RefreshPass(bool withSetters) {
  if (withSetters) {
    W_Set_TempLimitValue(2, 60);
    W_Set_FanLoLimitValue(3, 2000);
    W_Set_Beep_Status(13, 1);
  }
  std::vector<int32_t> values;
  for (int32_t i = 0; i < 8; ++i) {
    int32_t v = kUntouched;
    W_Get_VINValue(i, &v);
    values.push_back(v);
  }
  for (int32_t c = 1; c <= 3; ++c) values.push_back(Temperature(c));
  for (int32_t f = 1; f <= 3; ++f) {
    int32_t v = kUntouched;
    W_Get_FanCount(f, &v);
    values.push_back(v);
    values.push_back(FanLimit(f));
  }
  for (int32_t i = 1; i <= 16; ++i) {
    int32_t v = kUntouched;
    W_Get_Status(i, &v);
    values.push_back(v);
  }
  return values;
}

// The data-port writes of a trace file, as (register, value), from line `from` on.
std::vector<std::pair<int, int>> ChipWritesOfTrace(const std::string& path, size_t from,
                                                   size_t* lines) {
  std::ifstream in(path);
  std::vector<std::pair<int, int>> writes;
  int index = -1;
  size_t n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    std::istringstream fields(line);
    std::string kind, road;
    unsigned port = 0, value = 0;
    if (!(fields >> kind >> road >> std::hex >> port >> value) || kind != "out8") continue;
    if (port == 0x295) index = static_cast<int>(value);
    if (port == 0x296 && n >= from) writes.push_back({index, static_cast<int>(value)});
  }
  if (lines) *lines = n;
  return writes;
}

TEST_F(Service, TwoClientsAtOnceSeeTheirOwnReadingsAndNoStrayWrites) {
  const std::string trace = dir.File("trace");
  StartService(WithTrace(trace));
  std::vector<int32_t> expected;
  {
    ThroughService through(socket);
    RefreshPass(true);
    expected = RefreshPass(false);
  }
  size_t sequentialLines = 0;
  const auto sequentialWrites = ChipWritesOfTrace(trace, 0, &sequentialLines);
  const std::set<std::pair<int, int>> allowed(sequentialWrites.begin(), sequentialWrites.end());

  constexpr int kPasses = 60;
  std::vector<pid_t> children;
  for (int c = 0; c < 2; ++c) {
    const pid_t child = fork();
    if (child == 0) {
      ThroughService through(socket);
      int wrong = 0;
      for (int pass = 0; pass < kPasses; ++pass) {
        const std::vector<int32_t> got = RefreshPass(c == 1);
        for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != expected[i];
      }
      _exit(wrong == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "client " << child << " saw wrong readings (status " << status << ")";
  }
  service.Stop(SIGTERM);
  const auto concurrentWrites = ChipWritesOfTrace(trace, sequentialLines, nullptr);
  EXPECT_GT(concurrentWrites.size(), 0u);
  for (const auto& [reg, value] : concurrentWrites) {
    EXPECT_TRUE(allowed.count({reg, value})) << std::hex << "stray write 0x" << reg << "=0x" << value;
  }
}

// ---- The units ---------------------------------------------------------------------------------

TEST(ServiceUnits, PassSystemdsOwnChecks) {
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "systemd-analyze cannot be run here";
  }
  const std::string units = MBS_BUILD_DIR "/systemd";
  // The manual page its Documentation= names is installed with the package, not here.
  EXPECT_EQ(std::system(("systemd-analyze verify --man=no " + units + "/mbsensed.service").c_str()), 0);
  if (std::system("command -v systemd-sysusers >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("systemd-sysusers --dry-run " + units + "/mbsensed.sysusers >/dev/null").c_str()), 0);
  }
}

}  // namespace
