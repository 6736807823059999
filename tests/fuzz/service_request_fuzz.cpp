// Fuzz target for the hardware service's request parser and the library's answer parser: any
// bytes either make one complete request, ask for more, or are refused (too large, malformed,
// another version); a complete request encodes back to exactly the bytes it came from, and
// nothing is read beyond the input. The same bytes, read as an answer body to a call of any
// export, never change the call's variables unless the answer is valid.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "export_table.h"
#include "fuzz_check.h"
#include "service_protocol.h"

namespace {

using mbsense::CallFrame;
namespace wire = mbsense::wire;

void CheckRequest(const uint8_t* data, size_t size) {
  const wire::ParsedRequest parsed = wire::ParseRequest(data, size);
  FUZZ_CHECK(parsed.consumed <= size, "a request takes no more than the buffer holds");
  if (parsed.result == wire::ParseResult::Complete) {
    const bool pass = parsed.kind == wire::RequestKind::Pass;
    FUZZ_CHECK(parsed.consumed <= wire::kLengthBytes +
                                      (pass ? wire::kMaxPassBody : wire::kMaxRequestBody),
               "a request is within the size limit of its kind");
    FUZZ_CHECK(!pass || (!parsed.calls.empty() && parsed.calls.size() <= wire::kMaxPassCalls),
               "a pass carries 1 to kMaxPassCalls calls");
    const std::vector<uint8_t> again =
        pass ? wire::EncodePass(parsed.calls) : wire::EncodeRequest(parsed.frame);
    FUZZ_CHECK(again.size() == parsed.consumed &&
                   std::memcmp(again.data(), data, again.size()) == 0,
               "a parsed request encodes back to its bytes");
    // Whatever follows parses on its own, as the service reads a stream of requests.
    CheckRequest(data + parsed.consumed, size - parsed.consumed);
  }
  if (parsed.result == wire::ParseResult::NeedMore) {
    FUZZ_CHECK(size < wire::kLengthBytes + wire::kMaxAnyRequestBody,
               "a buffer asks for more only while it is shorter than the largest request");
  }
  if (parsed.result == wire::ParseResult::UnknownKind) {
    FUZZ_CHECK(parsed.consumed <= size, "an unknown kind is skipped whole");
  }
}

void CheckAnswer(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const auto* info = mbsense::FindExport(static_cast<uint16_t>(data[0] % (mbsense::kExportCount + 2)));
  if (info == nullptr) return;
  CallFrame frame;
  frame.id = info->id;
  for (uint8_t i = 0; i < info->argCount; ++i) {
    frame.slots[i].present = (data[0] >> (i + 5)) & 1;
    frame.slots[i].word = frame.slots[i].present ? 0x5A5A5A5A : 0;
    frame.slots[i].half = frame.slots[i].present ? 0x5A5A : 0;
  }
  const CallFrame before = frame;
  const wire::ParsedAnswer answer = wire::ParseAnswer(data + 1, size - 1, frame);
  if (!answer.valid || answer.status != wire::Status::Done) {
    for (uint8_t i = 0; i < info->argCount; ++i) {
      FUZZ_CHECK(frame.slots[i].word == before.slots[i].word &&
                     frame.slots[i].half == before.slots[i].half,
                 "an answer that is not a valid Done leaves the variables as they were");
    }
  }
  if (answer.valid && answer.status == wire::Status::Refused) {
    FUZZ_CHECK(answer.reason.size() <= wire::kMaxRefusalText, "a refusal is one short line");
    const std::string line = wire::PrintableLine(answer.reason);
    for (unsigned char c : line) {
      FUZZ_CHECK(c >= 0x20 && c != 0x7F, "a printable line holds no control character");
    }
  }
  // The same bytes as the answer to a pass of two calls of that export: valid only whole, and
  // nothing changes otherwise.
  std::vector<CallFrame> calls = {before, before};
  const wire::ParsedPassAnswer pass = wire::ParsePassAnswer(data + 1, size - 1, calls);
  if (!pass.valid || pass.status != wire::Status::Done) {
    for (const CallFrame& call : calls) {
      for (uint8_t i = 0; i < info->argCount; ++i) {
        FUZZ_CHECK(call.slots[i].word == before.slots[i].word &&
                       call.slots[i].half == before.slots[i].half,
                   "a pass answer that is not valid leaves every call as it was");
      }
    }
  } else {
    FUZZ_CHECK(pass.answers.size() == calls.size(), "a valid pass answer answers every call");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckRequest(data, size);
  CheckAnswer(data, size);
  return 0;
}
