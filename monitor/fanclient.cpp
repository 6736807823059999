#include "fanclient.h"

#include "fan_client.h"

namespace monitor {
namespace {

// As the sensor library waits for the service: a stuck service costs the worker this, no more,
// for the whole exchange.
constexpr int kPatienceMs = 2000;

FanReplyKind KindOf(fans::wire::Status status) {
  switch (status) {
    case fans::wire::Status::Done: return FanReplyKind::Done;
    case fans::wire::Status::Refused: return FanReplyKind::Refused;
    case fans::wire::Status::NotRunning:
    case fans::wire::Status::VersionNotServed:
    case fans::wire::Status::KindNotServed: return FanReplyKind::NotRunning;
    case fans::wire::Status::Failed: break;
  }
  return FanReplyKind::Failed;
}

}  // namespace

std::string FanServiceSocket() { return fans::wire::FanControlSocket(); }

FanReply AskFanService(const std::string& socketPath, const fans::wire::Request& request) {
  fans::wire::Exchange exchange = fans::wire::AskFanControl(socketPath, request, kPatienceMs);
  if (!exchange.connected) return {FanReplyKind::NoService, exchange.error};
  if (!exchange.answer)
    return {FanReplyKind::NotRunning, exchange.error + ": it has no fan control"};
  std::string text = exchange.answer->text;
  if (request.kind != fans::wire::Kind::List)
    while (!text.empty() && text.back() == '\n') text.pop_back();
  return {KindOf(exchange.answer->status), std::move(text)};
}

FanListReply ListFans(const std::string& socket) {
  FanListReply out;
  out.reply = AskFanService(socket, {fans::wire::Kind::List, {}});
  if (out.reply.kind != FanReplyKind::Done) return out;
  fans::wire::ListDocument list;
  std::string error;
  if (!fans::wire::ParseList(out.reply.text, &list, &error)) {
    out.reply = {FanReplyKind::Failed, "the service's list of fans cannot be read: " + error};
    return out;
  }
  out.list = std::move(list);
  return out;
}

}  // namespace monitor
