// Every read is bounds-checked against the frame's own length; a request that does not match its
// kind's arguments exactly is malformed.
#include "fan_protocol.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace fans::wire {
namespace {

// Encodes and decodes the fan requests and answers as byte vectors, least significant byte first,
// and turns the list document into TOML and back. A request goes from EncodeRequest through Framed
// to the peer, where IsFanRequest recognises the frame and ParseRequest checks it and takes it
// apart; the answer returns through EncodeAnswer and ParseAnswer. The text of a list answer is
// built by FormatList and read by ParseList, so the TOML keys in those two must stay the same. No
// state is kept between calls.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v));
  PutU16(out, static_cast<uint16_t>(v >> 16));
}
// Built from single bytes, so neither the alignment of p nor the host's byte order matters: 01 02
// gives 0x0201. The caller must have checked that two bytes are there; U32At needs four.
uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32At(const uint8_t* p) { return U16At(p) | static_cast<uint32_t>(U16At(p + 2)) << 16; }

// The length counts the body alone, without its own four bytes, which is why ParseRequest consumes
// 4 + length.
std::vector<uint8_t> Framed(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> frame;
  PutU32(frame, static_cast<uint32_t>(body.size()));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// Compares raw numbers, so ParseRequest casts to Kind only once the value is known to name one. A
// new kind must be added to kKinds as well, or its requests are malformed.
bool KnownKind(uint16_t n) {
  return std::any_of(std::begin(kKinds), std::end(kKinds), [&](Kind k) { return static_cast<uint16_t>(k) == n; });
}

// Arguments are names, ids and duties: printable ASCII, nothing a log line could be forged with.
bool PlainText(std::string_view s) {
  // Space is refused too. Bytes from 0x80 up fail whether char is signed (they are negative, so
  // below ' ') or unsigned (they are above 0x7f).
  return std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

}  // namespace

// ParseRequest demands exactly this count. A new kind that takes arguments needs a case here,
// since the default of 0 would make each of its requests malformed.
size_t ArgumentsOf(Kind kind) {
  switch (kind) {
    case Kind::Set: return 2;
    case Kind::Curve: return 4;
    case Kind::Profile:
    case Kind::Calibrate:
    case Kind::Abort: return 1;
    default: return 0;
  }
}

// Whatever is not List counts as a change, so a new kind is treated as one until it is excepted
// here.
bool Changes(Kind kind) { return kind != Kind::List; }

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::List: return "list";
    case Kind::Set: return "set";
    case Kind::Profile: return "profile";
    case Kind::Reload: return "reload";
    case Kind::Calibrate: return "calibrate";
    case Kind::Abort: return "abort";
    case Kind::Curve: return "curve";
  }
  // Reached only by a value outside the enumerators, such as a number cast to Kind.
  return "?";
}

// Writes the arguments as given; the limits on their count, length and characters are applied by
// ParseRequest at the other end.
std::vector<uint8_t> EncodeRequest(const Request& request) {
  std::vector<uint8_t> body;
  PutU16(body, kVersion);
  PutU16(body, static_cast<uint16_t>(request.kind));
  PutU16(body, static_cast<uint16_t>(request.arguments.size()));
  for (const std::string& a : request.arguments) {
    PutU16(body, static_cast<uint16_t>(a.size()));
    body.insert(body.end(), a.begin(), a.end());
  }
  return Framed(body);
}

// Bytes 0 to 3 are the length, 4 and 5 the version, 6 and 7 the kind. An unassigned kind such as
// 300 passes here and is then found malformed by ParseRequest.
bool IsFanRequest(const uint8_t* data, size_t size) {
  return size >= 8 && U16At(data + 4) == kVersion && U16At(data + 6) >= kFirstKind;
}

// The request is usable only when the result is Complete: a malformed one may hold some arguments
// already read, with its kind still at the default. Set with "cpu" and "40%" has a body of 6 + (2
// + 3) + (2 + 3) = 16 bytes, so consumed is 20.
ParsedRequest ParseRequest(const uint8_t* data, size_t size) {
  ParsedRequest parsed;
  if (size < 4) return parsed;
  const uint32_t length = U32At(data);
  // Checked before waiting for the body, so an oversized length is refused from its first four
  // bytes and never leads to buffering. Nothing is consumed in this case.
  if (length > kMaxRequestBody) {
    parsed.result = ParseResult::TooLarge;
    return parsed;
  }
  // The result is still NeedMore with nothing consumed, so the caller can try again with more
  // bytes. The subtraction cannot wrap, as size is at least 4 here.
  if (size - 4 < length) return parsed;
  // Set before the body is examined, so a malformed frame still tells the caller where the next
  // one starts. From here each early return means Malformed.
  parsed.consumed = 4 + length;
  parsed.result = ParseResult::Malformed;
  const uint8_t* p = data + 4;
  const uint8_t* end = p + length;
  if (length < 6 || U16At(p) != kVersion || !KnownKind(U16At(p + 2))) return parsed;
  const Kind kind = static_cast<Kind>(U16At(p + 2));
  const size_t count = U16At(p + 4);
  p += 6;
  if (count != ArgumentsOf(kind) || count > kMaxArguments) return parsed;
  for (size_t i = 0; i < count; ++i) {
    if (end - p < 2) return parsed;
    const size_t n = U16At(p);
    p += 2;
    // Compares with the bytes left rather than computing p + n, which could point past the buffer.
    if (n == 0 || n > kMaxArgument || static_cast<size_t>(end - p) < n) return parsed;
    std::string a(reinterpret_cast<const char*>(p), n);
    if (!PlainText(a)) return parsed;
    parsed.request.arguments.push_back(std::move(a));
    p += n;
  }
  // Bytes left over after the last argument make the request malformed.
  if (p != end) return parsed;
  parsed.request.kind = kind;
  parsed.result = ParseResult::Complete;
  return parsed;
}

std::vector<uint8_t> EncodeAnswer(const Answer& answer) {
  std::vector<uint8_t> body;
  PutU16(body, kVersion);
  PutU16(body, static_cast<uint16_t>(answer.status));
  // The 8 are the version, status and text length, so the whole body stays within kMaxAnswerBody;
  // a longer text is cut at that byte.
  const size_t n = std::min(answer.text.size(), kMaxAnswerBody - 8);
  PutU32(body, static_cast<uint32_t>(n));
  body.insert(body.end(), answer.text.begin(), answer.text.begin() + static_cast<ptrdiff_t>(n));
  return Framed(body);
}

std::optional<Answer> ParseAnswer(const uint8_t* body, size_t size) {
  // Must come before the version check, because this answer carries the service's own version: 01
  // 00 02 00 reads as version 1, status 2.
  if (size == 4 && U16At(body + 2) == static_cast<uint16_t>(Status::VersionNotServed))
    return Answer{Status::VersionNotServed, "the service speaks only version " + std::to_string(U16At(body)) +
                                                " of the protocol: it has no fan control"};
  if (size < 4 || U16At(body) != kVersion) return std::nullopt;
  const uint16_t status = U16At(body + 2);
  if (size == 4 && status == static_cast<uint16_t>(Status::KindNotServed))
    return Answer{Status::KindNotServed, "the service does not serve fan requests"};
  // Statuses 2 and 3 are accepted only in their bare four-byte form above; here a text length must
  // follow.
  if (size < 8 || (status != 0 && status != 1 && status != 4 && status != 5)) return std::nullopt;
  const uint32_t n = U32At(body + 4);
  if (n != size - 8) return std::nullopt;
  return Answer{static_cast<Status>(status), std::string(reinterpret_cast<const char*>(body + 8), n)};
}

// Empty strings and absent values are mostly left out, and ParseList turns a missing key back into
// an empty or absent value.
std::string FormatList(const ListDocument& list) {
  toml::table root;
  root.insert("profile", list.profile);
  toml::array profiles;
  for (const std::string& p : list.profiles) profiles.push_back(p);
  root.insert("profiles", profiles);
  root.insert("read_only", list.readOnly);
  if (!list.changeGroup.empty()) root.insert("change_group", list.changeGroup);
  toml::array outputs;
  for (const FanStatus& s : list.outputs) {
    toml::table t;
    t.insert("id", s.output);
    if (!s.fan.empty()) t.insert("fan", s.fan);
    t.insert("state", PhaseName(s.phase));
    t.insert("mode", s.mode);
    t.insert("mode_raw", s.modeRaw);
    if (s.duty) t.insert("duty", *s.duty);
    if (s.target) t.insert("target", *s.target);
    if (s.rpm) t.insert("rpm", *s.rpm);
    t.insert("control", s.control);
    if (!s.sensor.empty()) t.insert("sensor", s.sensor);
    if (s.celsius) t.insert("celsius", *s.celsius);
    t.insert("failsafe", s.failsafe);
    if (!s.failsafeReason.empty()) t.insert("failsafe_reason", s.failsafeReason);
    t.insert("stalled", s.stalled);
    t.insert("reasserts", s.reasserts);
    if (!s.calibration.empty()) t.insert("calibration", s.calibration);
    if (!s.error.empty()) t.insert("error", s.error);
    // The six settings are written together or not at all; ParseList relies on this and takes
    // "stop" as the sign that they are there.
    if (s.settings) {
      t.insert("start", s.settings->start);
      t.insert("stop", s.settings->stop);
      t.insert("top", s.settings->top);
      t.insert("step", s.settings->step);
      t.insert("never_stop", s.settings->neverStop);
      t.insert("failsafe_duty", s.settings->failsafe);
    }
    outputs.push_back(std::move(t));
  }
  root.insert("output", std::move(outputs));
  toml::array curves;
  for (const CurveConfig& c : list.curves) {
    toml::table t;
    t.insert("name", c.name);
    t.insert("kind", c.kind == CurveKind::Points ? "points" : c.kind == CurveKind::Max ? "max" : "pid");
    if (!c.sensor.empty()) t.insert("sensor", c.sensor);
    if (c.kind == CurveKind::Points) {
      toml::array points;
      for (const CurvePoint& p : c.points) points.push_back(toml::array{p.celsius, p.duty});
      t.insert("points", std::move(points));
      t.insert("hysteresis", c.hysteresis);
    }
    if (c.kind == CurveKind::Max) {
      toml::array parts;
      for (const std::string& part : c.curves) parts.push_back(part);
      t.insert("max", std::move(parts));
    }
    // Of a Pid curve's own numbers only the target is sent; its gains and duty range are not, so
    // ParseList leaves those at the CurveConfig defaults.
    if (c.kind == CurveKind::Pid) t.insert("target", c.target);
    curves.push_back(std::move(t));
  }
  if (!curves.empty()) root.insert("curve", std::move(curves));
  std::ostringstream out;
  out << toml::toml_formatter(root);
  return out.str() + "\n";
}

// Only a TOML syntax error fails, and then *list is left as it was. Missing keys or values of the
// wrong type take defaults, and array entries that are not tables are skipped.
bool ParseList(std::string_view text, ListDocument* list, std::string* error) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    *error = std::string(e.description());
    return false;
  }
  *list = ListDocument{};
  list->profile = root["profile"].value_or(std::string());
  list->readOnly = root["read_only"].value_or(false);
  list->changeGroup = root["change_group"].value_or(std::string());
  if (const toml::array* p = root["profiles"].as_array())
    for (const toml::node& n : *p)
      if (auto s = n.value<std::string>()) list->profiles.push_back(*s);
  if (const toml::array* outputs = root["output"].as_array()) {
    for (const toml::node& n : *outputs) {
      const toml::table* t = n.as_table();
      if (!t) continue;
      FanStatus s;
      s.output = (*t)["id"].value_or(std::string());
      s.fan = (*t)["fan"].value_or(std::string());
      const std::string state = (*t)["state"].value_or(std::string("untouched"));
      // A state that matches no name leaves the phase at FanStatus's default.
      for (Phase ph : {Phase::Untouched, Phase::Claimed, Phase::Controlled, Phase::Released})
        if (state == PhaseName(ph)) s.phase = ph;
      s.mode = (*t)["mode"].value_or(std::string());
      s.modeRaw = (*t)["mode_raw"].value_or(0);
      s.duty = (*t)["duty"].value<double>();
      s.target = (*t)["target"].value<double>();
      if (auto rpm = (*t)["rpm"].value<int64_t>()) s.rpm = static_cast<int>(*rpm);
      s.control = (*t)["control"].value_or(std::string());
      s.sensor = (*t)["sensor"].value_or(std::string());
      s.celsius = (*t)["celsius"].value<double>();
      s.failsafe = (*t)["failsafe"].value_or(false);
      s.failsafeReason = (*t)["failsafe_reason"].value_or(std::string());
      s.stalled = (*t)["stalled"].value_or(false);
      s.reasserts = (*t)["reasserts"].value_or(0);
      s.calibration = (*t)["calibration"].value_or(std::string());
      s.error = (*t)["error"].value_or(std::string());
      if (auto stop = (*t)["stop"].value<double>()) {
        FanSettings f;
        f.start = (*t)["start"].value_or(0.0);
        f.stop = *stop;
        f.top = (*t)["top"].value_or(100.0);
        f.step = (*t)["step"].value_or(100.0);
        f.neverStop = (*t)["never_stop"].value_or(false);
        f.failsafe = (*t)["failsafe_duty"].value_or(100.0);
        s.settings = f;
      }
      list->outputs.push_back(std::move(s));
    }
  }
  if (const toml::array* curves = root["curve"].as_array()) {
    for (const toml::node& n : *curves) {
      const toml::table* t = n.as_table();
      if (!t) continue;
      CurveConfig c;
      c.name = (*t)["name"].value_or(std::string());
      const std::string kind = (*t)["kind"].value_or(std::string("points"));
      // An unknown kind is read as Points.
      c.kind = kind == "max" ? CurveKind::Max : kind == "pid" ? CurveKind::Pid : CurveKind::Points;
      c.sensor = (*t)["sensor"].value_or(std::string());
      // An entry that is not a pair is dropped; a member of a pair that is not a number becomes 0.
      if (const toml::array* points = (*t)["points"].as_array())
        for (const toml::node& p : *points)
          if (const toml::array* pair = p.as_array(); pair && pair->size() == 2)
            c.points.push_back({pair->get(0)->value_or(0.0), pair->get(1)->value_or(0.0)});
      c.hysteresis = (*t)["hysteresis"].value_or(0.0);
      if (const toml::array* parts = (*t)["max"].as_array())
        for (const toml::node& p : *parts)
          if (auto name = p.value<std::string>()) c.curves.push_back(*name);
      c.target = (*t)["target"].value_or(0.0);
      list->curves.push_back(std::move(c));
    }
  }
  return true;
}

}  // namespace fans::wire
