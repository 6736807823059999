// Fuzz target for the hardware service's request parser and the library's answer parser: any
// bytes either make one complete request, ask for more, or are refused (too large, malformed,
// another version); a complete request encodes back to exactly the bytes it came from, and
// nothing is read beyond the input. The same bytes, read as an answer body to a call of any
// export, never change the call's variables unless the answer is valid.
#include <cstdint>
#include <cstring>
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
    FUZZ_CHECK(parsed.consumed <= wire::kLengthBytes + wire::kMaxRequestBody,
               "a request is within the size limit");
    const std::vector<uint8_t> again = wire::EncodeRequest(parsed.frame);
    FUZZ_CHECK(again.size() == parsed.consumed &&
                   std::memcmp(again.data(), data, again.size()) == 0,
               "a parsed request encodes back to its bytes");
    // Whatever follows parses on its own, as the service reads a stream of requests.
    CheckRequest(data + parsed.consumed, size - parsed.consumed);
  }
  if (parsed.result == wire::ParseResult::NeedMore) {
    FUZZ_CHECK(size < wire::kLengthBytes + wire::kMaxRequestBody,
               "a buffer asks for more only while it is shorter than the largest request");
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
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckRequest(data, size);
  CheckAnswer(data, size);
  return 0;
}
