// Encoding and decoding of the service's frames. Every read is bounds-checked against the body's
// own length; a request that does not match its export's argument forms exactly is malformed.
#include "service_protocol.h"

#include <algorithm>

namespace mbsense::wire {
namespace {

class Writer {
 public:
  void U8(uint8_t v) { m_bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Bytes(std::string_view text) { m_bytes.insert(m_bytes.end(), text.begin(), text.end()); }
  // The body with its length in front.
  std::vector<uint8_t> Frame() const {
    std::vector<uint8_t> frame;
    frame.reserve(kLengthBytes + m_bytes.size());
    const auto n = static_cast<uint32_t>(m_bytes.size());
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<uint8_t>(n >> shift));
    frame.insert(frame.end(), m_bytes.begin(), m_bytes.end());
    return frame;
  }

 private:
  std::vector<uint8_t> m_bytes;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool U8(uint8_t* v) {
    if (m_pos + 1 > m_size) return false;
    *v = m_data[m_pos++];
    return true;
  }
  bool U16(uint16_t* v) {
    uint8_t lo = 0, hi = 0;
    if (!U8(&lo) || !U8(&hi)) return false;
    *v = static_cast<uint16_t>(lo | hi << 8);
    return true;
  }
  bool U32(uint32_t* v) {
    uint16_t lo = 0, hi = 0;
    if (!U16(&lo) || !U16(&hi)) return false;
    *v = lo | static_cast<uint32_t>(hi) << 16;
    return true;
  }
  bool I32(int32_t* v) {
    uint32_t u = 0;
    if (!U32(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  bool Flag(bool* v) {
    uint8_t b = 0;
    if (!U8(&b) || b > 1) return false;
    *v = b == 1;
    return true;
  }
  bool Text(size_t n, std::string* out) {
    if (n > m_size - m_pos) return false;
    out->assign(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return true;
  }
  bool AtEnd() const { return m_pos == m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

uint32_t LengthAt(const uint8_t* data) {
  return data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
}

void WriteArgs(Writer& w, const ExportInfo& info, const CallFrame& frame) {
  for (uint8_t i = 0; i < info.argCount; ++i) {
    const CallFrame::Slot& slot = frame.slots[i];
    switch (info.args[i]) {
      case ArgKind::Value: w.I32(slot.word); break;
      case ArgKind::Var32:
        w.U8(slot.present ? 1 : 0);
        w.I32(slot.present ? slot.word : 0);
        break;
      case ArgKind::Var16:
        w.U8(slot.present ? 1 : 0);
        w.U16(slot.present ? slot.half : 0);
        break;
    }
  }
}

bool ReadArgs(Reader& r, const ExportInfo& info, CallFrame& frame) {
  for (uint8_t i = 0; i < info.argCount; ++i) {
    CallFrame::Slot& slot = frame.slots[i];
    switch (info.args[i]) {
      case ArgKind::Value:
        slot.present = true;
        if (!r.I32(&slot.word)) return false;
        break;
      case ArgKind::Var32:
        if (!r.Flag(&slot.present) || !r.I32(&slot.word)) return false;
        // A null pointer carries no value: one encoding per call.
        if (!slot.present && slot.word != 0) return false;
        break;
      case ArgKind::Var16:
        if (!r.Flag(&slot.present) || !r.U16(&slot.half)) return false;
        if (!slot.present && slot.half != 0) return false;
        break;
    }
  }
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeRequest(const CallFrame& frame) {
  const ExportInfo* info = FindExport(frame.id);
  Writer w;
  w.U16(kVersion);
  w.U16(static_cast<uint16_t>(frame.id));
  if (info) WriteArgs(w, *info, frame);
  return w.Frame();
}

ParsedRequest ParseRequest(const uint8_t* data, size_t size) {
  ParsedRequest parsed;
  if (size < kLengthBytes) return parsed;
  const uint32_t length = LengthAt(data);
  if (length > kMaxRequestBody) {
    parsed.result = ParseResult::TooLarge;
    return parsed;
  }
  if (size - kLengthBytes < length) return parsed;
  parsed.consumed = kLengthBytes + length;
  Reader r(data + kLengthBytes, length);
  uint16_t exportNumber = 0;
  if (!r.U16(&parsed.version) || !r.U16(&exportNumber)) {
    parsed.result = ParseResult::Malformed;
    return parsed;
  }
  if (parsed.version != kVersion) {
    parsed.result = ParseResult::WrongVersion;
    return parsed;
  }
  const ExportInfo* info = FindExport(exportNumber);
  if (info == nullptr) {
    parsed.result = ParseResult::Malformed;
    return parsed;
  }
  parsed.frame.id = info->id;
  if (!ReadArgs(r, *info, parsed.frame) || !r.AtEnd()) {
    parsed.result = ParseResult::Malformed;
    return parsed;
  }
  parsed.result = ParseResult::Complete;
  return parsed;
}

std::vector<uint8_t> EncodeDone(const CallFrame& frame) {
  Writer w;
  w.U16(kVersion);
  w.U16(static_cast<uint16_t>(Status::Done));
  w.I32(frame.returned);
  if (const ExportInfo* info = FindExport(frame.id)) WriteArgs(w, *info, frame);
  return w.Frame();
}

std::vector<uint8_t> EncodeRefused(int32_t returned, std::string_view reason) {
  reason = reason.substr(0, std::min(reason.size(), kMaxRefusalText));
  Writer w;
  w.U16(kVersion);
  w.U16(static_cast<uint16_t>(Status::Refused));
  w.I32(returned);
  w.U16(static_cast<uint16_t>(reason.size()));
  w.Bytes(reason);
  return w.Frame();
}

std::vector<uint8_t> EncodeVersionNotServed() {
  Writer w;
  w.U16(kVersion);
  w.U16(static_cast<uint16_t>(Status::VersionNotServed));
  return w.Frame();
}

ParsedAnswer ParseAnswer(const uint8_t* body, size_t size, CallFrame& frame) {
  ParsedAnswer answer;
  Reader r(body, size);
  uint16_t version = 0, status = 0;
  if (!r.U16(&version) || !r.U16(&status)) return answer;
  answer.servedVersion = version;
  if (status == static_cast<uint16_t>(Status::VersionNotServed)) {
    answer.status = Status::VersionNotServed;
    answer.valid = r.AtEnd();
    return answer;
  }
  if (version != kVersion || !r.I32(&answer.returned)) return answer;
  if (status == static_cast<uint16_t>(Status::Refused)) {
    uint16_t n = 0;
    if (!r.U16(&n) || n > kMaxRefusalText || !r.Text(n, &answer.reason)) return answer;
    answer.status = Status::Refused;
    answer.valid = r.AtEnd();
    return answer;
  }
  if (status != static_cast<uint16_t>(Status::Done)) return answer;
  const ExportInfo* info = FindExport(frame.id);
  if (info == nullptr) return answer;
  // The service's values land in a copy first: a damaged answer changes nothing.
  CallFrame result = frame;
  if (!ReadArgs(r, *info, result) || !r.AtEnd()) return answer;
  for (uint8_t i = 0; i < info->argCount; ++i) {
    // The service answers for the variables the caller gave, and only for those.
    if (result.slots[i].present != frame.slots[i].present) return answer;
  }
  frame = result;
  frame.returned = answer.returned;
  answer.status = Status::Done;
  answer.valid = true;
  return answer;
}

}  // namespace mbsense::wire
