// The PWM fan-output exports through the hardware service: the same answers as in-process on
// both chip families with outputs, and changes refused for a user outside the change group while
// everyone may read.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "mbsense.h"
#include "service_client.h"
#include "service_process.h"

namespace {

// One session of a fan controller: every export with its statuses and outputs, in order.
std::vector<int32_t> ControllerSession() {
  // Outputs start as MBS_UNTOUCHED and are recorded even when a call fails, so the comparison also
  // shows whether a call wrote to them.
  std::vector<int32_t> record;
  int32_t count = MBS_UNTOUCHED;
  record.push_back(MBS_Get_PwmCount(&count));
  record.push_back(count);
  // Goes one past the reported count: with 3 outputs it also asks for output 4, which records how
  // a number out of range is answered.
  for (int32_t output = 1; output <= count + 1; ++output) {
    int32_t mode = MBS_UNTOUCHED, sensor = MBS_UNTOUCHED, duty = MBS_UNTOUCHED;
    record.push_back(MBS_Get_PwmMode(output, &mode, &sensor));
    record.push_back(MBS_Get_PwmDuty(output, &duty));
    record.push_back(MBS_Set_PwmMode(output, MBS_PWM_MODE_MANUAL, 0));
    // The duty differs for each output (101, 102, ...), so a change that lands on the wrong one
    // shows up in the record. 300 is more than a byte holds, and the read after it records which
    // duty stands.
    record.push_back(MBS_Set_PwmDuty(output, 100 + output));
    record.push_back(MBS_Set_PwmDuty(output, 300));
    int32_t after = MBS_UNTOUCHED;
    record.push_back(MBS_Get_PwmDuty(output, &after));
    record.push_back(MBS_Set_PwmMode(output, MBS_PWM_MODE_AUTO, 0));
    record.insert(record.end(), {mode, sensor, duty, after});
  }
  return record;
}

class PwmThroughService : public SimBoardTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PwmThroughService, AnswersAsInProcess) {
  const std::string board = std::string(MBS_BOARDS_DIR) + "/" + GetParam();
  // Declared outside the inner block, so the directory outlives the service that has its socket
  // and log there.
  servicetest::TempDir dir;
  const std::string socket = dir.File("socket");
  std::vector<int32_t> remote;
  {
    servicetest::ServiceProcess service;
    servicetest::ServiceConfig config;
    config.board = board;
    ASSERT_TRUE(service.Start(socket, config)) << service.Log();
    mbsense::UseService(socket);
    remote = ControllerSession();
    // Without this the second session would go to the socket again and not to the board attached
    // in this process.
    mbsense::StopUsingService();
    service.Stop(SIGTERM);
  }
  AttachBoard(GetParam());
  // Both sessions must start from the same state. The service worked on its own simulated board,
  // so its changes ended with it and this one begins afresh from the same file.
  EXPECT_EQ(remote, ControllerSession());
}

INSTANTIATE_TEST_SUITE_P(Boards, PwmThroughService,
                         ::testing::Values("demo-fans.toml", "demo-fans-ite.toml", "via.toml"),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores here:
                           // "demo-fans-ite.toml" becomes "demo_fans_ite".
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(PwmService, AnOrdinaryUserReadsButCannotChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user (CI runs it as root)";
  constexpr uid_t kNobody = 65534;
  // The child runs as another user and must be able to pass through the directory to the socket,
  // which the default 0700 would prevent.
  servicetest::TempDir dir(0755);
  const std::string socket = dir.File("socket");
  servicetest::ServiceProcess service;
  servicetest::ServiceConfig config;
  config.board = std::string(MBS_BOARDS_DIR) + "/demo-fans-ite.toml";
  config.group = "4242";
  ASSERT_TRUE(service.Start(socket, config)) << service.Log();

  const pid_t child = fork();
  if (child == 0) {
    // Groups go first, since after setuid the child may no longer change them. It leaves through
    // _exit so that no destructor runs here: that of `service` would kill the parent's service.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(10);
    mbsense::UseService(socket);
    int32_t duty = MBS_UNTOUCHED;
    if (MBS_Get_PwmDuty(2, &duty) != MBS_PWM_OK || duty == MBS_UNTOUCHED) _exit(11);
    if (MBS_Set_PwmDuty(2, 0) != MBS_PWM_NOT_DONE) _exit(12);
    char text[256] = {};
    if (MBS_Get_LastRefusal(text, sizeof text) <= 0 ||
        std::string(text).find("MBS_Set_PwmDuty") == std::string::npos) {
      _exit(13);
    }
    if (MBS_Set_PwmMode(1, MBS_PWM_MODE_MANUAL, 0) != MBS_PWM_NOT_DONE) _exit(14);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // An exit code means something only if the child was not ended by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 credentials, 11 read, 12 duty change, 13 reason, 14 mode change";

  // Nothing reached the chip: output 2 keeps the BIOS's duty, output 1 its automatic mode.
  mbsense::UseService(socket);
  int32_t duty = MBS_UNTOUCHED, mode = MBS_UNTOUCHED;
  EXPECT_EQ(MBS_Get_PwmDuty(2, &duty), MBS_PWM_OK);
  EXPECT_EQ(duty, 161);
  EXPECT_EQ(MBS_Get_PwmMode(1, &mode, nullptr), MBS_PWM_OK);
  EXPECT_EQ(mode, MBS_PWM_MODE_AUTO);
  mbsense::StopUsingService();
}

}  // namespace
