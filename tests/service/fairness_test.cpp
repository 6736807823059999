// The service under one greedy or hostile user: the real mbsensed on a simulated board whose slow
// register takes its real 40 ms, flooded with requests for that register. Every bound here is a
// ratio of the flood's own length or a generous multiple of one call, never a measure of speed.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "export_table.h"
#include "mbsense.h"
#include "service_process.h"
#include "service_protocol.h"

namespace {

using servicetest::ServiceConfig;
using servicetest::ServiceProcess;
using servicetest::TempDir;
using Clock = std::chrono::steady_clock;
namespace wire = mbsense::wire;

constexpr uid_t kNobody = 65534;
// W_Get_CaseO_Status reads a register that the chip answers only after 40 ms.
constexpr auto kSlowCall = std::chrono::milliseconds(40);

std::vector<uint8_t> SlowRequest() {
  mbsense::CallFrame frame;
  frame.id = mbsense::ExportId::W_Get_CaseO_Status;
  frame.slots[0] = {0, 0, true};
  return wire::EncodeRequest(frame);
}

std::vector<uint8_t> TemperatureRequest(int32_t channel) {
  mbsense::CallFrame frame;
  frame.id = mbsense::ExportId::W_Get_TempValue;
  frame.slots[0] = {channel, 0, true};
  frame.slots[1] = {MBS_UNTOUCHED, 0, true};
  return wire::EncodeRequest(frame);
}

std::optional<int32_t> TemperatureOf(const std::vector<uint8_t>& body, int32_t channel) {
  mbsense::CallFrame frame;
  frame.id = mbsense::ExportId::W_Get_TempValue;
  frame.slots[0] = {channel, 0, true};
  frame.slots[1] = {MBS_UNTOUCHED, 0, true};
  const wire::ParsedAnswer answer = wire::ParseAnswer(body.data(), body.size(), frame);
  if (!answer.valid || answer.status != wire::Status::Done) return std::nullopt;
  return frame.slots[1].word;
}

// The most connections a flood of one user may hold: 16, less the test's own where the flood
// runs as the test's user.
int FloodConnections() { return geteuid() == 0 ? 16 : 15; }

// Becomes another user where the test may (root), so that the flood is not the test's own.
bool BecomeNobodyIfRoot() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

class Fairness : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() == 0) ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    ServiceConfig config;
    config.board = board;
    config.virtualClock = false;  // the slow register takes its real time
    ASSERT_TRUE(service.Start(socket, config)) << service.Log();
  }
  void TearDown() override {
    for (pid_t child : children) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }

  // A child that opens `connections` connections and sends `perConnection` slow requests on
  // each without reading an answer, then waits to be killed. Returns once all are sent.
  void StartFlood(int connections, int perConnection) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      if (!BecomeNobodyIfRoot()) _exit(2);
      const std::vector<uint8_t> one = SlowRequest();
      std::vector<uint8_t> burst;
      for (int i = 0; i < perConnection; ++i) burst.insert(burst.end(), one.begin(), one.end());
      std::vector<int> fds;
      for (int c = 0; c < connections; ++c) {
        const int fd = servicetest::Connect(socket);
        if (fd < 0 || !servicetest::SendBytes(fd, burst)) _exit(3);
        fds.push_back(fd);
      }
      [[maybe_unused]] ssize_t n = write(ready[1], "r", 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the flood did not start";
    close(ready[0]);
    children.push_back(child);
    floodWork = kSlowCall * connections * perConnection;
  }

  TempDir dir = TempDir(0755);
  std::string socket = dir.File("socket");
  std::string board = servicetest::WriteSteadyBoard(dir);
  ServiceProcess service;
  std::vector<pid_t> children;
  std::chrono::milliseconds floodWork{0};
};

// Against 16 connections of one user with 25 slow requests each (16 s of the chip's time), the
// answer to a client of another user, or to another connection of the same user, comes after a
// few calls, not after the flood.
TEST_F(Fairness, AnotherClientIsAnsweredWhateverOneUserSends) {
  StartFlood(FloodConnections(), 25);
  // Let the flood be well under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int fd = servicetest::Connect(socket);
  ASSERT_GE(fd, 0);
  for (int32_t channel : {1, 2, 3}) {
    const auto start = Clock::now();
    ASSERT_TRUE(servicetest::SendBytes(fd, TemperatureRequest(channel)));
    const auto body = servicetest::ReadAnswer(fd);
    const auto waited = Clock::now() - start;
    ASSERT_TRUE(body.has_value()) << "no answer";
    EXPECT_TRUE(TemperatureOf(*body, channel).has_value());
    // Round robin gives this client a turn among 17 at worst; the flood itself lasts 16 s.
    EXPECT_LT(waited, floodWork / 8) << "channel " << channel << " waited "
                                     << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                                     << " ms";
  }
  close(fd);
}

// A stop signal is seen between two calls: the service ends within a few calls' time of SIGTERM,
// not after the requests it still holds.
TEST_F(Fairness, SigtermActsBetweenRequestsDuringAFlood) {
  StartFlood(FloodConnections(), 25);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = Clock::now();
  const int status = service.Stop(SIGTERM);
  const auto took = Clock::now() - start;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(took, floodWork / 8) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                 << " ms to stop";
}

// A loop of connections that are refused (the user already has its 16) or closed at once keeps
// neither the connected clients from being served nor the journal busy: the refusals are logged
// once per user and interval, with a count.
TEST_F(Fairness, AConnectCloseLoopStarvesNoOneAndLogsLittle) {
  int counted[2];
  ASSERT_EQ(pipe(counted), 0);
  const bool otherUser = geteuid() == 0;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(counted[0]);
    if (!BecomeNobodyIfRoot()) _exit(2);
    // As another user it takes all 16 of its places, so that every further one is refused; as
    // the test's own user it leaves the test its place.
    std::vector<int> held;
    for (int i = 0; otherUser && i < 16; ++i) {
      held.push_back(servicetest::Connect(socket));
    }
    // Bounded in count and time: at most 20000 connections or 3 s.
    const auto end = Clock::now() + std::chrono::seconds(3);
    int made = 0;
    while (made < 20000 && Clock::now() < end) {
      const int fd = servicetest::Connect(socket);
      if (fd >= 0) close(fd);
      ++made;
    }
    [[maybe_unused]] ssize_t n = write(counted[1], &made, sizeof made);
    pause();
    _exit(0);
  }
  children.push_back(child);
  close(counted[1]);

  // Meanwhile this client is served, call after call.
  const int fd = servicetest::Connect(socket);
  ASSERT_GE(fd, 0);
  int answered = 0;
  const auto end = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < end) {
    ASSERT_TRUE(servicetest::SendBytes(fd, TemperatureRequest(2)));
    const auto body = servicetest::ReadAnswer(fd);
    ASSERT_TRUE(body.has_value()) << "a connected client went unanswered during the loop";
    EXPECT_EQ(TemperatureOf(*body, 2), 36);
    ++answered;
  }
  close(fd);
  int made = 0;
  ASSERT_EQ(read(counted[0], &made, sizeof made), static_cast<ssize_t>(sizeof made));
  close(counted[0]);
  EXPECT_GT(answered, 10);
  EXPECT_GT(made, 200) << "the loop hardly ran";

  const std::string log = service.Log();
  size_t lines = 0;
  for (size_t at = log.find("refused a connection"); at != std::string::npos;
       at = log.find("refused a connection", at + 1)) {
    ++lines;
  }
  if (geteuid() == 0) {
    EXPECT_GE(lines, 1u) << "the refusals were not logged at all";
  }
  EXPECT_LE(lines, 2u) << made << " connections gave " << lines << " log lines:\n" << log;
}

// A malformed frame after valid ones ends the connection, but only after the answers to the
// requests before it are out.
TEST_F(Fairness, AMalformedFrameStillGetsTheAnswersQueuedBeforeIt) {
  const int fd = servicetest::Connect(socket);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> bytes = TemperatureRequest(1);
  const std::vector<uint8_t> second = TemperatureRequest(3);
  bytes.insert(bytes.end(), second.begin(), second.end());
  for (uint8_t b : {4, 0, 0, 0, 1, 0, 0xE7, 0x03}) bytes.push_back(b);  // export 999
  ASSERT_TRUE(servicetest::SendBytes(fd, bytes));
  const auto first = servicetest::ReadAnswer(fd);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(TemperatureOf(*first, 1), 34);
  const auto next = servicetest::ReadAnswer(fd);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(TemperatureOf(*next, 3), 29);
  EXPECT_TRUE(servicetest::ClosedByPeer(fd));
  close(fd);
}

}  // namespace
