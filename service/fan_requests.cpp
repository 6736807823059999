#include "fan_requests.h"

#include <cstdio>

namespace mbsensed {

std::optional<std::string> FanRefusal(const Policy& policy, const Peer& peer, fans::wire::Kind kind) {
  if (!fans::wire::Changes(kind) || MayChange(policy, peer)) return std::nullopt;
  const std::string who = policy.changeGroup
                              ? "only root and the members of group " + policy.changeGroupName + " may do that"
                              : "only root may do that";
  return std::string("mbsensed refused fans ") + fans::wire::KindName(kind) + ": it changes the fans; " +
         who + " (uid " + std::to_string(peer.uid) + ", pid " + std::to_string(peer.pid) + ")";
}

ExtraRequests FanRequests(fans::FanService* service, const Policy& policy) {
  return [service, policy](const Peer& peer, const uint8_t* data, size_t size) {
    ExtraResult result;
    // A request's kind is in its first 8 bytes: until they are there, wait, unless the frame is
    // already whole (then it is too short to be any request, and the calls' parser says so).
    if (size < 8) {
      const size_t length = size < 4 ? 0 : (data[0] | data[1] << 8 | data[2] << 16 | size_t{data[3]} << 24);
      const bool whole = size >= 4 && 4 + length <= size;
      if (size > 0 && !whole) result.what = ExtraResult::What::NeedMore;
      return result;
    }
    if (!fans::wire::IsFanRequest(data, size)) return result;
    const fans::wire::ParsedRequest parsed = fans::wire::ParseRequest(data, size);
    switch (parsed.result) {
      case fans::wire::ParseResult::NeedMore: result.what = ExtraResult::What::NeedMore; return result;
      case fans::wire::ParseResult::TooLarge:
      case fans::wire::ParseResult::Malformed: result.what = ExtraResult::What::Close; return result;
      case fans::wire::ParseResult::Complete: break;
    }
    const std::optional<std::string> refusal = FanRefusal(policy, peer, parsed.request.kind);
    if (refusal) std::fprintf(stderr, "%s\n", refusal->c_str());
    // A list tells its asker whether a change of theirs would be taken.
    const bool list = parsed.request.kind == fans::wire::Kind::List;
    const std::optional<std::string> changes = list ? FanRefusal(policy, peer, fans::wire::Kind::Set) : refusal;
    result.what = ExtraResult::What::Answered;
    result.consumed = parsed.consumed;
    result.answer = fans::wire::EncodeAnswer(
        service ? service->Handle(parsed.request, changes, policy.changeGroup ? policy.changeGroupName : "")
                : fans::wire::Answer{fans::wire::Status::NotRunning, "this service runs without fan control (--no-fans)"});
    return result;
  };
}

}  // namespace mbsensed
