// The fan requests of the real mbsensed on a simulated board with PWM outputs: everyone may
// look, only root and the change group may change, and a malformed request costs only its own
// connection. And mbsensors fans as a user runs it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "fan_protocol.h"
#include "fans.h"
#include "service_process.h"

namespace {

namespace wire = fans::wire;

// The refusal text checked below contains this number literally ("uid 65534"), and AskAs uses it
// as the child's group id as well as its user id.
constexpr uid_t kNobody = 65534;
constexpr gid_t kChangeGroup = 4243;

class FanRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the service is started on it. The appends in later tests rely on the same thing.
    std::ofstream(dir.File("fans.toml")) << R"(
[curves.cpu]
sensor = "mbsense-virtual-0/temp1"
points = [[20, 30], [60, 100]]
[fans.cpu]
output = "mbsense-virtual-0/pwm1"
control = "cpu"
[profiles.quiet]
cpu = "35%"
)";
    config.board = std::string(MBS_BOARDS_DIR) + "/ite.toml";
    config.group = std::to_string(kChangeGroup);
    config.arguments = {"--fans-config", dir.File("fans.toml")};
    // A fatal failure here makes GoogleTest skip the test body, so the tests can take a running
    // service for granted.
    ASSERT_TRUE(service.Start(dir.File("socket"), config)) << service.Log();
  }
  // A request that gets no answer is recorded as a test failure and then returned as Failed with
  // the error as its text. Callers can therefore use the result without checking it, and a case
  // that expects Failed still cannot pass on a broken connection.
  wire::Answer Ask(const wire::Request& request) {
    std::string error;
    auto answer = mbsensors::AskFanService(dir.File("socket"), request, &error);
    EXPECT_TRUE(answer) << error;
    return answer.value_or(wire::Answer{wire::Status::Failed, error});
  }
  // The answers of `requests` to a client of another user and groups, in a child process.
  std::vector<wire::Answer> AskAs(uid_t uid, std::vector<gid_t> groups, const std::vector<wire::Request>& requests) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
      close(pipeFd[0]);
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups. setgroups replaces the whole list, so an empty `groups` also drops the
      // supplementary groups inherited from the test. _exit leaves without running the parent's
      // exit handlers or flushing its copied stdio buffers.
      if (setgroups(groups.size(), groups.data()) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
      for (const wire::Request& r : requests) {
        std::string error;
        auto a = mbsensors::AskFanService(dir.File("socket"), r, &error);
        // The text is cut at its first newline because a newline ends the record. The status has
        // to be a single digit, since the parent reads exactly one character for it. A request
        // without an answer is sent as 9 with the error text.
        const std::string line = a ? std::to_string(static_cast<int>(a->status)) + " " + a->text.substr(0, a->text.find('\n'))
                                   : "9 " + error;
        const std::string framed = line + "\n";
        if (write(pipeFd[1], framed.data(), framed.size()) < 0) _exit(3);
      }
      _exit(0);
    }
    // The parent must close its own copy of the write end, or read would never report end of file
    // and the loop below would hang after the child has exited.
    close(pipeFd[1]);
    std::string all;
    char buf[4096];
    // The pipe is drained before waitpid. Waiting first could block both sides if the child filled
    // the pipe and stopped in write.
    for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::vector<wire::Answer> answers;
    size_t at = 0;
    for (size_t nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1) {
      const std::string line = all.substr(at, nl - at);
      // For the line "0 profile quiet", substr(0, 1) gives the digit 0 and substr(2) gives
      // "profile quiet". An empty text leaves "0 ", where substr(2) starts exactly at the end and
      // gives an empty string.
      answers.push_back({static_cast<wire::Status>(std::stoi(line.substr(0, 1))), line.substr(2)});
    }
    return answers;
  }

  // Mode 0755 lets the unprivileged child of AskAs pass through the directory to the socket. The
  // directory is declared before the service, so it is destroyed after it.
  servicetest::TempDir dir{0755};
  servicetest::ServiceConfig config;
  servicetest::ServiceProcess service;
};

// The names used here exist in the fixture's configuration, so a refusal comes from who is asking
// and not from a wrong argument.
const std::vector<wire::Request> kChanges = {
    {wire::Kind::Set, {"cpu", "50%"}}, {wire::Kind::Profile, {"quiet"}}, {wire::Kind::Reload, {}},
    {wire::Kind::Calibrate, {"cpu"}},  {wire::Kind::Abort, {"cpu"}},
};

TEST_F(FanRequests, EveryoneMayLookButOnlyRootAndTheGroupMayChange) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  std::vector<wire::Request> requests{{wire::Kind::List, {}}};
  requests.insert(requests.end(), kChanges.begin(), kChanges.end());
  const std::vector<wire::Answer> nobody = AskAs(kNobody, {}, requests);
  ASSERT_EQ(nobody.size(), requests.size());
  EXPECT_EQ(nobody[0].status, wire::Status::Done);
  // Index 0 is the list request, which is allowed; the changes from kChanges follow from index 1
  // in the same order as in `requests`.
  for (size_t i = 1; i < nobody.size(); ++i) {
    EXPECT_EQ(nobody[i].status, wire::Status::Refused) << wire::KindName(requests[i].kind);
    EXPECT_NE(nobody[i].text.find(std::string("mbsensed refused fans ") + wire::KindName(requests[i].kind) +
                                  ": it changes the fans; only root and the members of group 4243 may do that (uid 65534"),
              std::string::npos)
        << nobody[i].text;
  }
  // Nothing was changed by the refused requests.
  wire::ListDocument list;
  std::string error;
  ASSERT_TRUE(wire::ParseList(Ask({wire::Kind::List, {}}).text, &list, &error)) << error;
  // Each field would show one of the refused requests taking effect: the profile would be "quiet",
  // the control "50%" instead of the curve, and the calibration text no longer empty.
  EXPECT_EQ(list.profile, "");
  EXPECT_EQ(list.outputs.at(0).control, "cpu");
  EXPECT_EQ(list.outputs.at(0).calibration, "");

  // The user and primary group are the same as in the refused run; only the supplementary group
  // 4243 is added, so it alone makes the difference.
  const std::vector<wire::Answer> member = AskAs(kNobody, {kChangeGroup}, {{wire::Kind::Profile, {"quiet"}}});
  ASSERT_EQ(member.size(), 1u);
  EXPECT_EQ(member[0].status, wire::Status::Done) << member[0].text;
}

TEST_F(FanRequests, ListSetProfileAndTheirMistakes) {
  wire::ListDocument list;
  std::string error;
  ASSERT_TRUE(wire::ParseList(Ask({wire::Kind::List, {}}).text, &list, &error)) << error;
  ASSERT_EQ(list.outputs.size(), 3u);  // the ITE chip's three outputs
  EXPECT_EQ(list.outputs[0].output, "mbsense-virtual-0/pwm1");
  EXPECT_EQ(list.outputs[0].fan, "cpu");
  // pwm2 has no entry in the configuration, so the service lists it but leaves it alone.
  EXPECT_EQ(list.outputs[1].phase, fans::Phase::Untouched);
  // Only "quiet" is in the file; "full" is there without being configured.
  EXPECT_EQ(list.profiles, (std::vector<std::string>{"full", "quiet"}));

  struct Case {
    wire::Request request;
    wire::Status status;
    const char* text;
  };
  // The cases run in order against one service, so each starts from the state the previous one
  // left. A fan can be addressed by its name or by its output, and the text is matched as a part
  // of the answer.
  const Case cases[] = {
      {{wire::Kind::Set, {"cpu", "45%"}}, wire::Status::Done, "cpu (mbsense-virtual-0/pwm1): 45%"},
      {{wire::Kind::Set, {"mbsense-virtual-0/pwm1", "cpu"}}, wire::Status::Done, "cpu"},
      {{wire::Kind::Set, {"cpu", "145%"}}, wire::Status::Failed, "\"145%\" is not a duty"},
      {{wire::Kind::Set, {"cpu", "nosuch"}}, wire::Status::Failed, "no curve is named \"nosuch\""},
      {{wire::Kind::Set, {"mbsense-virtual-0/pwm2", "40%"}}, wire::Status::Failed, "only configured fans are controlled"},
      {{wire::Kind::Profile, {"loud"}}, wire::Status::Failed, "no profile is named \"loud\" (there are: full, quiet)"},
      {{wire::Kind::Profile, {"quiet"}}, wire::Status::Done, "profile quiet"},
      {{wire::Kind::Reload, {}}, wire::Status::Done, "configuration loaded: 1 fans"},
  };
  for (const Case& c : cases) {
    const wire::Answer a = Ask(c.request);
    EXPECT_EQ(a.status, c.status) << a.text;
    EXPECT_NE(a.text.find(c.text), std::string::npos) << a.text;
  }
  // A configuration with a mistake is refused on reload and the running one stays.
  std::ofstream(dir.File("fans.toml"), std::ios::app) << "[fans.cpu2]\noutput = \"mbsense-virtual-0/pwm2\"\n";
  const wire::Answer reload = Ask({wire::Kind::Reload, {}});
  EXPECT_EQ(reload.status, wire::Status::Failed);
  EXPECT_NE(reload.text.find("fans.cpu2.control: missing"), std::string::npos) << reload.text;
  ASSERT_TRUE(wire::ParseList(Ask({wire::Kind::List, {}}).text, &list, &error));
  EXPECT_EQ(list.outputs[1].phase, fans::Phase::Untouched);
}

// SIGHUP (systemctl reload) reads the fan configuration again, as the reload request does: a
// second fan named in the file is then controlled.
TEST_F(FanRequests, SigHupReloadsTheFanConfiguration) {
  std::ofstream(dir.File("fans.toml"), std::ios::app)
      << "[fans.cpu2]\noutput = \"mbsense-virtual-0/pwm2\"\ncontrol = \"40%\"\n";
  // kill only delivers the signal and returns before the service has read the file, hence the
  // polling below. It gives up after 100 rounds of 50 ms, about 5 seconds plus the time of the
  // requests.
  ASSERT_EQ(kill(service.pid(), SIGHUP), 0);
  wire::ListDocument list;
  std::string error;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(wire::ParseList(Ask({wire::Kind::List, {}}).text, &list, &error)) << error;
    if (list.outputs.size() > 1 && list.outputs[1].fan == "cpu2") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(list.outputs.size(), 1u);
  EXPECT_EQ(list.outputs[1].fan, "cpu2") << service.Log();
  EXPECT_NE(service.Log().find("fans: configuration loaded: 2 fans"), std::string::npos)
      << service.Log();
}

TEST_F(FanRequests, ARequestArrivingInPiecesIsAnswered) {
  const int fd = servicetest::Connect(dir.File("socket"));
  ASSERT_GE(fd, 0);
  // Longer than any call of the exports: only its first bytes tell it is a fan request.
  const std::vector<uint8_t> frame = wire::EncodeRequest({wire::Kind::Calibrate, {"mbsense-virtual-0/pwm9"}});
  // Pieces of three bytes, the last one shortened by std::min so that the range never runs past
  // the frame. The pause after each makes it likely that the service reads them separately and has
  // to join them itself.
  for (size_t at = 0; at < frame.size(); at += 3) {
    ASSERT_TRUE(servicetest::SendBytes(fd, std::vector<uint8_t>(frame.begin() + at, frame.begin() + std::min(at + 3, frame.size()))));
    usleep(2000);
  }
  const std::optional<std::vector<uint8_t>> answer = servicetest::ReadAnswer(fd);
  ASSERT_TRUE(answer);
  const std::optional<wire::Answer> parsed = wire::ParseAnswer(answer->data(), answer->size());
  ASSERT_TRUE(parsed);
  // No such output exists, so the expected answer is a failure. That its text repeats the full
  // name shows that the argument was put together again from the pieces.
  EXPECT_EQ(parsed->status, wire::Status::Failed);
  EXPECT_NE(parsed->text.find("mbsense-virtual-0/pwm9"), std::string::npos) << parsed->text;
  close(fd);
}

TEST_F(FanRequests, AMalformedRequestClosesOnlyItsConnection) {
  const int bad = servicetest::Connect(dir.File("socket"));
  ASSERT_GE(bad, 0);
  // A set request with one argument instead of two.
  const std::vector<uint8_t> frame = wire::EncodeRequest({wire::Kind::Set, {"cpu"}});
  ASSERT_TRUE(servicetest::SendBytes(bad, frame));
  // The frame is complete and only its argument count is wrong, so the service has nothing to wait
  // for and closes the connection. The list request afterwards uses a new connection and must be
  // served.
  EXPECT_TRUE(servicetest::ClosedByPeer(bad));
  close(bad);
  EXPECT_EQ(Ask({wire::Kind::List, {}}).status, wire::Status::Done);
}

TEST_F(FanRequests, MbsensorsFansPrintsTheTableAndChanges) {
  // Runs the command through the shell with stderr joined to stdout, reads until end of file and
  // returns the exit code that pclose collects.
  auto run = [&](const std::string& args, std::string* out) {
    const std::string cmd = "MBSENSED_SOCKET=" + dir.File("socket") + " PYXDRV_SIM= " MBS_BIN_DIR "/mbsensors fans " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    out->clear();
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out->append(buf, n);
    return WEXITSTATUS(pclose(p));
  };
  std::string out;
  EXPECT_EQ(run("", &out), 0) << out;
  EXPECT_NE(out.find("OUTPUT"), std::string::npos) << out;
  EXPECT_NE(out.find("mbsense-virtual-0/pwm3"), std::string::npos) << out;
  EXPECT_EQ(run("--json", &out), 0) << out;
  EXPECT_EQ(out.rfind("{\"schema\": \"mbsensors-fans/1\"", 0), 0u) << out;
  EXPECT_EQ(run("set cpu --duty 40%", &out), 0) << out;
  // The exit codes tell the mistakes apart: 2 for arguments the command rejects (a duty of 400%,
  // or no setting at all), 3 for a request the service fails, and 1 further down when no service
  // answers at the socket.
  EXPECT_EQ(run("set cpu --duty 400%", &out), 2) << out;
  EXPECT_EQ(run("set cpu", &out), 2) << out;
  EXPECT_EQ(run("set cpu --curve nosuch", &out), 3) << out;
  EXPECT_EQ(run("profile quiet", &out), 0) << out;
  // This has to come before the metrics are read: it hands the fan back to the firmware, and the
  // metrics below are expected to show state="released".
  EXPECT_EQ(run("set cpu --firmware", &out), 0) << out;
  // The metric writer adds the controller's families when the readings come from the service.
  const std::string metrics = "MBSENSED_SOCKET=" + dir.File("socket") + " PYXDRV_SIM= " MBS_BIN_DIR
                              "/mbsensors --openmetrics --no-kernel 2>/dev/null";
  FILE* p = popen(metrics.c_str(), "r");
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  pclose(p);
  // The first two entries spell out the labels of pwm1; those ending in an open brace accept any
  // labels and only require that the family is present.
  for (const char* family : {"mbsensors_fan_output_info{output=\"mbsense-virtual-0/pwm1\",fan=\"cpu\",state=\"released\"",
                             "mbsensors_fan_output_duty_ratio{output=\"mbsense-virtual-0/pwm1\",fan=\"cpu\"}",
                             "mbsensors_fan_output_mode{", "mbsensors_fan_output_controlled{", "mbsensors_fan_output_failsafe{",
                             "mbsensors_fan_output_stalled{", "# TYPE mbsensors_fan_output_reasserts_total counter"})
    EXPECT_NE(text.find(family), std::string::npos) << family << "\n" << text;
  const std::string none = "MBSENSED_SOCKET=" + dir.File("nothing") + " " MBS_BIN_DIR "/mbsensors fans >/dev/null 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(none.c_str())), 1);
}

}  // namespace

namespace {

// A whole calibration through the service and mbsensors, on the plant of boards/demo-fans.toml
// in real time (coarse steps and short holds, so that it takes seconds).
TEST(FanCalibration, ThroughTheServiceShowsProgressAndKeepsTheValues) {
  servicetest::TempDir dir{0755};
  std::ofstream(dir.File("fans.toml")) << R"(
interval = 0.2
[calibration]
settle = 0.5
step = 20
[fans.cpu]
output = "mbsense-virtual-0/pwm1"
control = "firmware"
)";
  servicetest::ServiceConfig config;
  config.board = std::string(MBS_BOARDS_DIR) + "/demo-fans.toml";
  config.arguments = {"--fans-config", dir.File("fans.toml")};
  config.virtualClock = false;  // the plant follows real time, as the controller's ticks do
  servicetest::ServiceProcess service;
  ASSERT_TRUE(service.Start(dir.File("socket"), config)) << service.Log();
  // The command stays attached until the calibration ends, so reading its output to end of file
  // also waits for the result.
  const std::string cmd = "MBSENSED_SOCKET=" + dir.File("socket") + " PYXDRV_SIM= " MBS_BIN_DIR "/mbsensors fans calibrate cpu 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 0) << out;
  // With step = 20 the first duty below 100% is 80%, which is why that line is looked for; a
  // different step in the configuration above changes the expected text.
  for (const char* line : {"calibration started", "top speed", "lowering: 80% gives", "raising from standstill",
                           "done: start", "[outputs.\"mbsense-virtual-0/pwm1\"]", "top_rpm = "})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  // The values must also be on disk, in a directory named after the socket with ".fans" added. If
  // the file is missing, `text` stays empty and the check below fails.
  std::ifstream kept(dir.File("socket") + ".fans/calibration.toml");
  std::stringstream text;
  text << kept.rdbuf();
  EXPECT_NE(text.str().find("[outputs.\"mbsense-virtual-0/pwm1\"]"), std::string::npos) << text.str();
  EXPECT_NE(service.Log().find("mbsense-virtual-0/pwm1: released (manual, duty 200)"), std::string::npos) << service.Log();
}

}  // namespace
