// The request format and the authorisation rule, in-process: every export's call survives the
// trip through both encodings, the answer parser refuses what does not match the call, and the
// policy sorts calls into readings and changes by export and argument.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "export_table.h"
#include "policy.h"
#include "refusal_log.h"
#include "service_protocol.h"

namespace {

using mbsense::CallFrame;
using mbsense::ExportId;
namespace wire = mbsense::wire;

// A call of `info` with distinct argument values; variables present or not by `presentMask`.
CallFrame SampleCall(const mbsense::ExportInfo& info, unsigned presentMask) {
  CallFrame frame;
  frame.id = info.id;
  for (uint8_t i = 0; i < info.argCount; ++i) {
    auto& slot = frame.slots[i];
    const bool present = info.args[i] == mbsense::ArgKind::Value || (presentMask >> i & 1);
    slot.present = present;
    if (!present) continue;
    if (info.args[i] == mbsense::ArgKind::Var16) {
      slot.half = static_cast<uint16_t>(0xBE00 + i);
    } else {
      slot.word = static_cast<int32_t>(0x80000000u + 0x01020304u * (i + 1));
    }
  }
  return frame;
}

bool SameArgs(const CallFrame& a, const CallFrame& b, uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) {
    if (a.slots[i].present != b.slots[i].present || a.slots[i].word != b.slots[i].word ||
        a.slots[i].half != b.slots[i].half) {
      return false;
    }
  }
  return true;
}

TEST(ServiceProtocol, EveryExportsCallSurvivesRequestAndAnswer) {
  ASSERT_EQ(mbsense::Exports().size(), mbsense::kExportCount);
  for (const mbsense::ExportInfo& info : mbsense::Exports()) {
    for (unsigned mask = 0; mask < 8; ++mask) {
      const CallFrame call = SampleCall(info, mask);
      const std::vector<uint8_t> request = wire::EncodeRequest(call);
      ASSERT_LE(request.size(), wire::kLengthBytes + wire::kMaxRequestBody) << info.name;
      const wire::ParsedRequest parsed = wire::ParseRequest(request.data(), request.size());
      ASSERT_EQ(parsed.result, wire::ParseResult::Complete) << info.name;
      EXPECT_EQ(parsed.consumed, request.size());
      EXPECT_EQ(parsed.frame.id, info.id);
      EXPECT_TRUE(SameArgs(parsed.frame, call, info.argCount)) << info.name << " mask " << mask;
      // Every prefix asks for more.
      for (size_t cut = 0; cut < request.size(); ++cut) {
        EXPECT_EQ(wire::ParseRequest(request.data(), cut).result, wire::ParseResult::NeedMore)
            << info.name << " cut at " << cut;
      }

      // The service's results come back into the caller's frame.
      CallFrame served = parsed.frame;
      served.returned = -5;
      for (uint8_t i = 0; i < info.argCount; ++i) {
        auto& slot = served.slots[i];
        if (!slot.present) continue;
        if (info.args[i] == mbsense::ArgKind::Var16) slot.half ^= 0x55;
        else slot.word ^= 0x55;
      }
      const std::vector<uint8_t> answer = wire::EncodeDone(served);
      CallFrame back = call;
      const wire::ParsedAnswer parsedAnswer =
          wire::ParseAnswer(answer.data() + wire::kLengthBytes, answer.size() - wire::kLengthBytes, back);
      ASSERT_TRUE(parsedAnswer.valid) << info.name;
      EXPECT_EQ(back.returned, -5);
      EXPECT_TRUE(SameArgs(back, served, info.argCount)) << info.name;
    }
  }
}

TEST(ServiceProtocol, AnAnswerThatDoesNotFitTheCallChangesNothing) {
  CallFrame call;
  call.id = ExportId::W_Get_TempLimitValue;
  call.slots[0] = {2, 0, true};
  call.slots[1] = {77, 0, true};
  call.slots[2] = {0, 0, false};
  CallFrame served = call;
  served.slots[1].word = 60;
  served.slots[2] = {55, 0, true};  // an answer for a variable the caller did not give
  const std::vector<uint8_t> answer = wire::EncodeDone(served);
  CallFrame back = call;
  EXPECT_FALSE(wire::ParseAnswer(answer.data() + 4, answer.size() - 4, back).valid);
  EXPECT_EQ(back.slots[1].word, 77);
  // Cut short, or with bytes over.
  std::vector<uint8_t> longer(answer.begin() + 4, answer.end());
  longer.push_back(0);
  EXPECT_FALSE(wire::ParseAnswer(longer.data(), longer.size(), back).valid);
  EXPECT_FALSE(wire::ParseAnswer(answer.data() + 4, answer.size() - 5, back).valid);
  EXPECT_EQ(back.slots[1].word, 77);

  const std::vector<uint8_t> refused = wire::EncodeRefused(0xFF, std::string(500, 'x'));
  const wire::ParsedAnswer r = wire::ParseAnswer(refused.data() + 4, refused.size() - 4, back);
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.status, wire::Status::Refused);
  EXPECT_EQ(r.reason.size(), wire::kMaxRefusalText);
  EXPECT_EQ(r.returned, 0xFF);
}

TEST(ServiceProtocol, RequestsThatAreNotOfThisVersionAreTold) {
  const std::vector<uint8_t> tooLarge = {0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(wire::ParseRequest(tooLarge.data(), tooLarge.size()).result, wire::ParseResult::TooLarge);
  const std::vector<uint8_t> otherVersion = {4, 0, 0, 0, 9, 0, 14, 0};
  const wire::ParsedRequest parsed = wire::ParseRequest(otherVersion.data(), otherVersion.size());
  EXPECT_EQ(parsed.result, wire::ParseResult::WrongVersion);
  EXPECT_EQ(parsed.version, 9);
  // A version 1 body is announced no longer than its largest request: refused before the body.
  const std::vector<uint8_t> longVersion1 = {20, 0, 0, 0, 1, 0};
  EXPECT_EQ(wire::ParseRequest(longVersion1.data(), longVersion1.size()).result,
            wire::ParseResult::TooLarge);
}

CallFrame Call(ExportId id, int32_t first = 0) {
  CallFrame frame;
  frame.id = id;
  frame.slots[0] = {first, 0, true};
  frame.slots[1] = {0, 0, true};
  return frame;
}

// ---- Passes and what a service may answer ----------------------------------------------------

// A pass of every export's call survives both encodings in order; a cut pass asks for more,
// and passes of no calls or too many are malformed.
TEST(ServiceProtocol, APassOfEveryExportSurvivesRequestAndAnswer) {
  std::vector<CallFrame> calls;
  for (const mbsense::ExportInfo& info : mbsense::Exports()) calls.push_back(SampleCall(info, 5));
  const std::vector<uint8_t> request = wire::EncodePass(calls);
  ASSERT_LE(request.size(), wire::kLengthBytes + wire::kMaxPassBody);
  const wire::ParsedRequest parsed = wire::ParseRequest(request.data(), request.size());
  ASSERT_EQ(parsed.result, wire::ParseResult::Complete);
  EXPECT_EQ(parsed.kind, wire::RequestKind::Pass);
  ASSERT_EQ(parsed.calls.size(), calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(parsed.calls[i].id, calls[i].id);
    EXPECT_TRUE(SameArgs(parsed.calls[i], calls[i], mbsense::FindExport(calls[i].id)->argCount));
  }
  for (size_t cut : {size_t{0}, size_t{5}, request.size() / 2, request.size() - 1}) {
    EXPECT_EQ(wire::ParseRequest(request.data(), cut).result, wire::ParseResult::NeedMore) << cut;
  }

  std::vector<CallFrame> served = parsed.calls;
  std::vector<std::string> refusals(served.size());
  for (CallFrame& frame : served) frame.returned = 7;
  served[3].refused = true;
  refusals[3] = "no";
  const std::vector<uint8_t> answer = wire::EncodePassAnswer(served, refusals);
  std::vector<CallFrame> back = calls;
  const wire::ParsedPassAnswer pass =
      wire::ParsePassAnswer(answer.data() + wire::kLengthBytes, answer.size() - wire::kLengthBytes, back);
  ASSERT_TRUE(pass.valid);
  ASSERT_EQ(pass.answers.size(), calls.size());
  EXPECT_EQ(pass.answers[3].status, wire::Status::Refused);
  EXPECT_EQ(pass.answers[3].reason, "no");
  EXPECT_EQ(back[0].returned, 7);
  // An answer for fewer calls than asked changes none of them.
  std::vector<CallFrame> fewer(calls.begin(), calls.end() - 1);
  std::vector<CallFrame> untouched = calls;
  EXPECT_FALSE(wire::ParsePassAnswer(answer.data() + 4, answer.size() - 4, fewer).valid);
  EXPECT_FALSE(wire::ParsePassAnswer(answer.data() + 4, answer.size() - 5, untouched).valid);
  EXPECT_EQ(untouched[0].returned, calls[0].returned);

  const std::vector<uint8_t> empty = {6, 0, 0, 0, 2, 0, 1, 0, 0, 0};
  EXPECT_EQ(wire::ParseRequest(empty.data(), empty.size()).result, wire::ParseResult::Malformed);
  std::vector<CallFrame> tooMany(wire::kMaxPassCalls + 1, SampleCall(*mbsense::FindExport(ExportId::W_IsHWM), 1));
  const std::vector<uint8_t> over = wire::EncodePass(tooMany);
  EXPECT_NE(wire::ParseRequest(over.data(), over.size()).result, wire::ParseResult::Complete);
  // A kind this service does not know is skipped whole and said, not taken for a bad frame.
  const std::vector<uint8_t> unknown = {4, 0, 0, 0, 2, 0, 9, 0};
  const wire::ParsedRequest other = wire::ParseRequest(unknown.data(), unknown.size());
  EXPECT_EQ(other.result, wire::ParseResult::UnknownKind);
  EXPECT_EQ(other.consumed, unknown.size());
}

TEST(ServiceProtocol, PrintableLineKeepsTextAndDropsControls) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\x1b[31mred\x1b[0m", "a[31mred[0m"},
      {"title\x1b]0;x\x07 end", "title]0;x end"},
      {"two\r\nlines\ttab", "twolinestab"},
      {"csi \xc2\x9b" "2J", "csi 2J"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
      {"bad \xff\xfe byte", "bad ?? byte"},
      {"cut \xe2\x82", "cut ??"},
      {"overlong \xc0\xaf", "overlong ??"},
      {"del\x7f", "del"},
  };
  for (const auto& c : cases) EXPECT_EQ(wire::PrintableLine(c.in), c.out) << c.in;
}

TEST(ServiceProtocol, AnswersOutsideAnExportsRangeAreTold) {
  CallFrame call = Call(ExportId::W_Get_TempValue, 2);
  call.slots[1].word = MBS_UNTOUCHED;
  auto with = [&](int32_t degrees, int32_t returned = 0) {
    CallFrame after = call;
    after.slots[1].word = degrees;
    after.returned = returned;
    return wire::WithinExportRange(call, after);
  };
  EXPECT_TRUE(with(45));
  EXPECT_TRUE(with(-1));
  EXPECT_TRUE(with(MBS_UNTOUCHED)) << "left as it was";
  EXPECT_FALSE(with(70000));
  EXPECT_FALSE(with(-200));
  EXPECT_FALSE(with(45, 3)) << "a void export returns 0";
  CallFrame kind = Call(ExportId::W_IsHWM);
  kind.slots[0] = {0, 0, true};
  CallFrame after = kind;
  after.slots[0].word = MBS_CHIP_ITE;
  EXPECT_TRUE(wire::WithinExportRange(kind, after));
  after.slots[0].word = 0x291;
  EXPECT_FALSE(wire::WithinExportRange(kind, after)) << "no such chip kind";
  CallFrame port = Call(ExportId::W_pyx_inp, 0x295);
  CallFrame read = port;
  read.returned = 0x100;
  EXPECT_FALSE(wire::WithinExportRange(port, read)) << "a byte read above 0xFF";
  // A fan output's duty is 0..255, its status one of mbs_pwm_status.
  CallFrame duty = Call(ExportId::MBS_Get_PwmDuty, 1);
  duty.slots[1].word = MBS_UNTOUCHED;
  CallFrame answered = duty;
  answered.returned = MBS_PWM_OK;
  answered.slots[1].word = 200;
  EXPECT_TRUE(wire::WithinExportRange(duty, answered));
  answered.slots[1].word = 300;
  EXPECT_FALSE(wire::WithinExportRange(duty, answered)) << "a duty above 255";
  answered.slots[1].word = 200;
  answered.returned = 7;
  EXPECT_FALSE(wire::WithinExportRange(duty, answered)) << "no such status";
}

// ---- Policy ---------------------------------------------------------------------------------

// Who may make a call: every local user, root and the change group, or root alone.
enum class Who { Everyone, Group, Root };

struct PolicyCase {
  const char* what;
  CallFrame call;
  bool biosRoad;
  Who may;
};

// Readings for everyone; changes of the sensor chip for the group; raw access, with which any
// device of the machine (PCI configuration at 0xCF8/0xCFC, reset control at 0xCF9) can be
// reprogrammed, for root alone.
TEST(ServicePolicy, SortsCallsIntoReadingsChangesAndRawAccess) {
  const PolicyCase cases[] = {
      {"temperature", Call(ExportId::W_Get_TempValue, 2), false, Who::Everyone},
      {"alarm", Call(ExportId::W_Get_Status, 16), false, Who::Everyone},
      {"version", Call(ExportId::W_Get_Version), false, Who::Everyone},
      {"voltage limit write", Call(ExportId::W_Set_VINLimitValue, 2), false, Who::Group},
      {"temperature limit write", Call(ExportId::W_Set_TempLimitValue, 1), false, Who::Group},
      {"fan limit write", Call(ExportId::W_Set_FanLoLimitValue, 3), false, Who::Group},
      {"beep write", Call(ExportId::W_Set_Beep_Status, 13), false, Who::Group},
      {"intrusion clear", Call(ExportId::W_CaseO_Clear), false, Who::Group},
      {"input 12 clears the BIOS's latch", Call(ExportId::W_Get_VINValue, 12), true, Who::Group},
      {"port write on the chip", Call(ExportId::W_pyx_outp, 0x295), false, Who::Root},
      {"PCI address write", Call(ExportId::W_pyx_outpd, 0xCF8), false, Who::Root},
      {"PCI data write", Call(ExportId::W_pyx_outpd, 0xCFC), false, Who::Root},
      {"reset control write", Call(ExportId::W_pyx_outp, 0xCF9), false, Who::Root},
      {"reset control, high bits set", Call(ExportId::W_pyx_outp, 0x10CF9), false, Who::Root},
      {"PCI address read", Call(ExportId::W_pyx_inpd, 0xCF8), false, Who::Root},
      {"PCI data read", Call(ExportId::W_pyx_inpd, 0xCFC), false, Who::Root},
      {"chip index port read", Call(ExportId::W_pyx_inp, 0x295), false, Who::Everyone},
      {"chip data port read", Call(ExportId::W_pyx_inp, 0x296), false, Who::Everyone},
      {"chip port read, high bits set", Call(ExportId::W_pyx_inp, 0x10296), false, Who::Everyone},
      {"word read past the chip's ports", Call(ExportId::W_pyx_inpw, 0x296), false, Who::Root},
      {"port below the chip's", Call(ExportId::W_pyx_inp, 0x294), false, Who::Root},
      {"input 12 elsewhere", Call(ExportId::W_Get_VINValue, 12), false, Who::Everyone},
      {"input 8 from the BIOS", Call(ExportId::W_Get_VINValue, 8), true, Who::Everyone},
      {"BIOS test call without the BIOS", Call(ExportId::W_SMI_Test, 0xA1), false, Who::Everyone},
      {"BIOS call", Call(ExportId::W_SMI_Test, 0xA1), true, Who::Root},
  };
  mbsensed::Policy policy;
  policy.changeGroup = 4242;
  policy.changeGroupName = "mbsense";
  const mbsensed::Peer ordinary{100, 1000, 1000, {24, 27}};
  const mbsensed::Peer root{101, 0, 0, {}};
  const mbsensed::Peer primaryMember{102, 1001, 4242, {}};
  const mbsensed::Peer member{103, 1002, 1002, {24, 4242}};
  for (const PolicyCase& c : cases) {
    policy.chipPorts = c.biosRoad ? mbsensed::PortWindow{} : mbsensed::ChipPortWindow(MBS_ROAD_ISA, 0x295);
    policy.biosReadings = c.biosRoad;
    const auto refusal = mbsensed::Refusal(policy, ordinary, c.call);
    EXPECT_EQ(!refusal.has_value(), c.may == Who::Everyone) << c.what;
    if (refusal) {
      EXPECT_NE(refusal->find(mbsense::FindExport(c.call.id)->name), std::string::npos) << *refusal;
      const char* whoMay = c.may == Who::Group ? "group mbsense" : "only root may";
      EXPECT_NE(refusal->find(whoMay), std::string::npos) << *refusal;
      EXPECT_EQ(refusal->find('\n'), std::string::npos) << *refusal;
    }
    for (const mbsensed::Peer& inGroup : {primaryMember, member}) {
      EXPECT_EQ(!mbsensed::Refusal(policy, inGroup, c.call).has_value(), c.may != Who::Root)
          << c.what << " for uid " << inGroup.uid;
    }
    EXPECT_FALSE(mbsensed::Refusal(policy, root, c.call).has_value()) << c.what << " for root";
  }
  policy.changeGroup.reset();
  EXPECT_TRUE(mbsensed::Refusal(policy, member, Call(ExportId::W_CaseO_Clear)).has_value())
      << "without the group only root may change";
}

TEST(ServicePolicy, ChipWindowsOfEachRoad) {
  EXPECT_TRUE(mbsensed::ChipPortWindow(MBS_ROAD_SMBUS, 0x50E0).Holds(0x50E8, 1));
  EXPECT_FALSE(mbsensed::ChipPortWindow(MBS_ROAD_SMBUS, 0x50E0).Holds(0x50F0, 1));
  // The southbridge monitor decodes 128 ports from its base.
  EXPECT_TRUE(mbsensed::ChipPortWindow(MBS_ROAD_SOUTH, 0xE800).Holds(0xE87C, 4));
  EXPECT_FALSE(mbsensed::ChipPortWindow(MBS_ROAD_SOUTH, 0xE800).Holds(0xE87D, 4));
  EXPECT_FALSE(mbsensed::ChipPortWindow(MBS_ROAD_SOUTH, 0xE800).Holds(0xE880, 1));
  EXPECT_FALSE(mbsensed::ChipPortWindow(MBS_ROAD_BIOS, 0xB2).Holds(0xB2, 1));
  EXPECT_FALSE(mbsensed::ChipPortWindow(MBS_ROAD_NONE, 0).Holds(0, 1));
}

}  // namespace

namespace {

// The refusal log: a line at once per user and kind, then only a count per interval.
TEST(ServiceRefusalLog, SaysOneLinePerUserAndIntervalWithACount) {
  std::vector<std::string> lines;
  mbsensed::RefusalLog log([&lines](const std::string& line) { lines.push_back(line); });
  const auto t0 = mbsensed::RefusalLog::Clock::time_point{} + std::chrono::hours(1);
  for (int i = 0; i < 1000; ++i) log.Note(1000, "refused connections", "refused uid 1000", t0);
  log.Note(1001, "refused connections", "refused uid 1001", t0);
  log.Note(1000, "refused calls", "refused a call of uid 1000", t0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "refused uid 1000");
  ASSERT_TRUE(log.NextFlush().has_value());
  EXPECT_EQ(*log.NextFlush(), t0 + mbsensed::RefusalLog::kInterval);
  log.Flush(t0 + std::chrono::seconds(5));
  EXPECT_EQ(lines.size(), 3u) << "the interval has not ended";
  log.Flush(t0 + mbsensed::RefusalLog::kInterval);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "999 more refused connections of uid 1000 in 10 s");
  log.Note(1000, "refused connections", "refused uid 1000", t0 + std::chrono::seconds(11));
  EXPECT_EQ(lines.size(), 5u) << "a new interval begins with a line";
}

}  // namespace
