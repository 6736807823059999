// Fuzz target for what the fan controller reads from outside: the fan requests on the service's
// socket (any bytes make one complete request that encodes back to exactly those bytes, ask for
// more, or are refused), their answers, and fans.toml (a configuration parses or is refused with
// messages, never anything in between).
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fan_config.h"
#include "fan_protocol.h"
#include "fuzz_check.h"

namespace {

namespace wire = fans::wire;

void CheckRequest(const uint8_t* data, size_t size) {
  const wire::ParsedRequest parsed = wire::ParseRequest(data, size);
  FUZZ_CHECK(parsed.consumed <= size, "a request takes no more than the buffer holds");
  if (parsed.result == wire::ParseResult::Complete) {
    FUZZ_CHECK(parsed.request.arguments.size() == wire::ArgumentsOf(parsed.request.kind),
               "a request has its kind's arguments");
    const std::vector<uint8_t> again = wire::EncodeRequest(parsed.request);
    FUZZ_CHECK(again.size() == parsed.consumed && std::memcmp(again.data(), data, again.size()) == 0,
               "a parsed request encodes back to its bytes");
    CheckRequest(data + parsed.consumed, size - parsed.consumed);
  }
  if (parsed.result == wire::ParseResult::NeedMore)
    FUZZ_CHECK(size < 4 + wire::kMaxRequestBody, "more is asked for only below the size limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckRequest(data, size);
  const auto answer = wire::ParseAnswer(data, size);
  // The bare answers of a service without fan requests carry no text of their own.
  if (answer && answer->status != wire::Status::VersionNotServed && answer->status != wire::Status::KindNotServed) {
    const std::vector<uint8_t> again = wire::EncodeAnswer(*answer);
    FUZZ_CHECK(again.size() == size + 4 && std::memcmp(again.data() + 4, data, size) == 0,
               "a parsed answer encodes back to its bytes");
  }
  const fans::ConfigResult config =
      fans::ParseConfig(std::string_view(reinterpret_cast<const char*>(data), size), "fans.toml");
  FUZZ_CHECK(config.config.has_value() != !config.errors.empty(),
             "a configuration is taken whole or refused with its mistakes");
  return 0;
}
