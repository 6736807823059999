// The library's side against a service that misbehaves: a fake service of the test's own on a
// Unix socket in a temporary directory answers each request as a case says (a byte at a time,
// values no export gives, escape sequences in its texts). What the caller gets must be what the
// export can give, or what the library answers without hardware, within one deadline.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "attach.h"
#include "export_table.h"
#include "mbsense.h"
#include "service_client.h"
#include "service_process.h"
#include "service_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace wire = mbsense::wire;
using mbsense::CallFrame;
using mbsense::ExportId;

constexpr int32_t kUntouched = MBS_UNTOUCHED;

// How the fake service answers a request it has read whole.
using Responder = std::function<void(int fd, const wire::ParsedRequest& request)>;

// A one-connection-at-a-time fake service on `path`, for the life of the object. Every wait in
// it is bounded, so that a fault of the library cannot hang the test.
class FakeService {
 public:
  FakeService(std::string path, Responder respond) : m_respond(std::move(respond)) {
    m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listen, 8) != 0) {
      ADD_FAILURE() << "fake service cannot listen on " << path;
    }
    m_thread = std::thread([this] { Serve(); });
  }
  ~FakeService() {
    m_stop = true;
    m_thread.join();
    close(m_listen);
  }

 private:
  void Serve() {
    while (!m_stop) {
      pollfd p{m_listen, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::vector<uint8_t> in;
      while (!m_stop) {
        pollfd c{fd, POLLIN, 0};
        if (poll(&c, 1, 50) <= 0) continue;
        uint8_t buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.insert(in.end(), buffer, buffer + n);
        for (;;) {
          const wire::ParsedRequest request = wire::ParseRequest(in.data(), in.size());
          if (request.result == wire::ParseResult::NeedMore) break;
          in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(request.consumed));
          if (request.result != wire::ParseResult::Complete) break;
          m_respond(fd, request);
        }
      }
      close(fd);
    }
  }

  Responder m_respond;
  int m_listen = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

void Send(int fd, const std::vector<uint8_t>& bytes) {
  [[maybe_unused]] const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// The request's call answered as done, with `change` applied to its results.
Responder DoneWith(std::function<void(CallFrame&)> change) {
  return [change](int fd, const wire::ParsedRequest& request) {
    if (request.kind == wire::RequestKind::Pass) {
      std::vector<CallFrame> calls = request.calls;
      for (CallFrame& call : calls) change(call);
      Send(fd, wire::EncodePassAnswer(calls, std::vector<std::string>(calls.size())));
      return;
    }
    CallFrame frame = request.frame;
    change(frame);
    Send(fd, wire::EncodeDone(frame));
  };
}

class AgainstAFakeService : public ::testing::Test {
 protected:
  // A call the service does not answer believably runs on this process's library, which has
  // attached to nothing, as in a program that uses the service.
  void SetUp() override { mbsense::ResetStateForTest(); }
  void TearDown() override { mbsense::StopUsingService(); }
  servicetest::TempDir dir;
  std::string socket = dir.File("socket");
};

// A service that trickles a valid answer, a byte every 1.5 s, holds one call no longer than the
// call's deadline (2 s) and not once per byte; the caller then sees no hardware.
TEST_F(AgainstAFakeService, ATrickledAnswerEndsAtTheCallsDeadline) {
  std::atomic<bool> hurry{false};
  FakeService fake(socket, [&hurry](int fd, const wire::ParsedRequest& request) {
    CallFrame frame = request.frame;
    frame.slots[1].word = 40;
    for (uint8_t byte : wire::EncodeDone(frame)) {
      Send(fd, {byte});
      for (int i = 0; i < 15 && !hurry; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  mbsense::UseService(socket);
  int32_t degrees = kUntouched;
  const auto start = Clock::now();
  W_Get_TempValue(2, &degrees);
  const auto took = Clock::now() - start;
  hurry = true;
  EXPECT_EQ(degrees, kUntouched) << "an answer that missed its deadline was used";
  // The whole answer would take 19 bytes x 1.5 s; the deadline is 2 s for the whole call.
  EXPECT_LT(took, std::chrono::seconds(6))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

struct ValueCase {
  const char* name;
  ExportId id;
  int32_t argument;  // the first slot where the export takes a value
  int32_t answered;  // what the fake service writes into the variable
  bool believed;
};

const ValueCase kValueCases[] = {
    {"TemperatureInRange", ExportId::W_Get_TempValue, 2, 41, true},
    {"TemperatureFarAbove", ExportId::W_Get_TempValue, 2, 100000, false},
    {"TemperatureFarBelow", ExportId::W_Get_TempValue, 2, -5000, false},
    {"FanNegative", ExportId::W_Get_FanCount, 1, -7, false},
    {"VoltageHuge", ExportId::W_Get_VINValue, 4, 0x7FFFFFF0, false},
    {"StatusTwo", ExportId::W_Get_Status, 3, 2, false},
    {"StatusAlarm", ExportId::W_Get_Status, 3, 1, true},
    // An identity answer that is no chip kind: a program must not take it for a signature board.
    {"SignatureNotAKind", ExportId::W_IsQXR, 0, 0x401, false},
    {"SignatureBoard", ExportId::W_IsQXR, 0, MBS_CHIP_BIOS, true},
    {"DualCpuThree", ExportId::W_IsDualCPU, 0, 3, false},
};

class OutOfRangeValues : public AgainstAFakeService, public ::testing::WithParamInterface<ValueCase> {};

// A value the export cannot give fails the call: the caller's variable stays as it was, as
// without hardware.
TEST_P(OutOfRangeValues, AreNotBelieved) {
  const ValueCase c = GetParam();
  const mbsense::ExportInfo* info = mbsense::FindExport(c.id);
  ASSERT_NE(info, nullptr);
  const size_t out = info->argCount - 1;  // the variable is the last argument in every case
  FakeService fake(socket, DoneWith([&](CallFrame& frame) { frame.slots[out].word = c.answered; }));
  mbsense::UseService(socket);
  int32_t value = kUntouched;
  switch (c.id) {
    case ExportId::W_Get_TempValue: W_Get_TempValue(c.argument, &value); break;
    case ExportId::W_Get_FanCount: W_Get_FanCount(c.argument, &value); break;
    case ExportId::W_Get_VINValue: W_Get_VINValue(c.argument, &value); break;
    case ExportId::W_Get_Status: W_Get_Status(c.argument, &value); break;
    case ExportId::W_IsQXR: W_IsQXR(&value); break;
    case ExportId::W_IsDualCPU: W_IsDualCPU(&value); break;
    default: FAIL() << "no call for " << info->name;
  }
  if (c.believed) {
    EXPECT_EQ(value, c.answered);
  } else {
    // Without hardware the identity exports write 0 and the readings leave the variable alone.
    EXPECT_TRUE(value == kUntouched || value == 0) << info->name << " gave " << value;
  }
}

INSTANTIATE_TEST_SUITE_P(All, OutOfRangeValues, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A refusal's text reaches programs and terminals: only printable text of one line is kept.
TEST_F(AgainstAFakeService, ControlCharactersInARefusalAreDropped) {
  const std::string hostile =
      "mbsensed refused\x1b]0;owned\x07 W_Set_Beep_Status\x1b[2J\r\n \xc2\x9b" "31m \xff ok \xc3\xa9";
  FakeService fake(socket, [&](int fd, const wire::ParsedRequest&) {
    Send(fd, wire::EncodeRefused(0, hostile));
  });
  mbsense::UseService(socket);
  W_Set_Beep_Status(13, 1);
  char text[256] = {};
  ASSERT_GT(MBS_Get_LastRefusal(text, sizeof text), 0);
  const std::string got(text);
  for (unsigned char c : got) {
    EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "control character 0x" << std::hex << int(c) << " in " << got;
  }
  EXPECT_EQ(got.find("\xc2\x9b"), std::string::npos) << "a C1 control (CSI) passed";
  EXPECT_NE(got.find("W_Set_Beep_Status"), std::string::npos) << got;
  EXPECT_NE(got.find("ok \xc3\xa9"), std::string::npos) << "printable UTF-8 is kept: " << got;
}

// In a pass, a value out of range fails that call alone; the others are taken.
TEST_F(AgainstAFakeService, AnOutOfRangeValueInAPassFailsThatCallAlone) {
  FakeService fake(socket, DoneWith([](CallFrame& frame) {
    frame.slots[1].word = frame.slots[0].word == 2 ? 90000 : 30 + frame.slots[0].word;
  }));
  mbsense::UseService(socket);
  int32_t t1 = kUntouched, t2 = kUntouched, t3 = kUntouched;
  MBS_Pass_Begin();
  W_Get_TempValue(1, &t1);
  W_Get_TempValue(2, &t2);
  W_Get_TempValue(3, &t3);
  EXPECT_EQ(t1, kUntouched) << "written before the pass ended";
  MBS_Pass_End();
  EXPECT_EQ(t1, 31);
  EXPECT_EQ(t2, kUntouched);
  EXPECT_EQ(t3, 33);
}

// A service of version 1 answers a pass with "version not served" and closes: the library
// carries the same calls one by one instead, and keeps doing so.
TEST_F(AgainstAFakeService, AVersionOneServiceGetsThePassCallByCall) {
  std::atomic<int> passes{0}, singles{0};
  FakeService fake(socket, [&](int fd, const wire::ParsedRequest& request) {
    if (request.kind == wire::RequestKind::Pass) {
      ++passes;
      std::vector<uint8_t> old = {4, 0, 0, 0, 1, 0, 2, 0};  // version 1, status 2
      Send(fd, old);
      shutdown(fd, SHUT_RDWR);
      return;
    }
    ++singles;
    CallFrame frame = request.frame;
    frame.slots[1].word = 20 + frame.slots[0].word;
    Send(fd, wire::EncodeDone(frame));
  });
  mbsense::UseService(socket);
  for (int round = 0; round < 2; ++round) {
    int32_t t1 = kUntouched, t3 = kUntouched;
    MBS_Pass_Begin();
    W_Get_TempValue(1, &t1);
    W_Get_TempValue(3, &t3);
    MBS_Pass_End();
    EXPECT_EQ(t1, 21);
    EXPECT_EQ(t3, 23);
  }
  EXPECT_EQ(passes.load(), 1) << "the pass was tried again on a service that does not serve it";
  EXPECT_EQ(singles.load(), 4);
}

}  // namespace
