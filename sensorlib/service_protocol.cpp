// Encoding and decoding of the service's frames. Every read is bounds-checked against the body's
// own length; a request that does not match its export's argument forms exactly is malformed.
#include "service_protocol.h"

#include <algorithm>
#include <climits>

namespace mbsense::wire {
namespace {

class Writer {
 public:
  Writer() { m_bytes.reserve(256); }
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

std::vector<uint8_t> EncodePass(const std::vector<CallFrame>& calls) {
  Writer w;
  w.U16(kPassVersion);
  w.U16(static_cast<uint16_t>(RequestKind::Pass));
  w.U16(static_cast<uint16_t>(calls.size()));
  for (const CallFrame& frame : calls) {
    w.U16(static_cast<uint16_t>(frame.id));
    if (const ExportInfo* info = FindExport(frame.id)) WriteArgs(w, *info, frame);
  }
  return w.Frame();
}

namespace {

// One call of a request: its export number and its arguments in that export's forms.
bool ReadCall(Reader& r, CallFrame& frame) {
  uint16_t exportNumber = 0;
  if (!r.U16(&exportNumber)) return false;
  const ExportInfo* info = FindExport(exportNumber);
  if (info == nullptr) return false;
  frame.id = info->id;
  return ReadArgs(r, *info, frame);
}

// The largest body a request of `version` may announce.
size_t MaxBodyOf(uint16_t version) {
  return version == kVersion ? kMaxRequestBody : kMaxAnyRequestBody;
}

}  // namespace

ParsedRequest ParseRequest(const uint8_t* data, size_t size) {
  ParsedRequest parsed;
  if (size < kLengthBytes) return parsed;
  const uint32_t length = LengthAt(data);
  // The version, once its bytes are in, says how long a body may be; until then the longest of
  // any version is the bound, so that nothing longer is ever waited for.
  const bool versionKnown = length >= 2 && size >= kLengthBytes + 2;
  const uint16_t announced =
      versionKnown ? static_cast<uint16_t>(data[4] | data[5] << 8) : uint16_t{0};
  if (length > kMaxAnyRequestBody || (versionKnown && length > MaxBodyOf(announced))) {
    parsed.result = ParseResult::TooLarge;
    return parsed;
  }
  if (size - kLengthBytes < length) return parsed;
  parsed.consumed = kLengthBytes + length;
  Reader r(data + kLengthBytes, length);
  parsed.result = ParseResult::Malformed;
  if (!r.U16(&parsed.version)) return parsed;
  if (parsed.version == kVersion) {
    parsed.kind = RequestKind::Call;
    if (!ReadCall(r, parsed.frame) || !r.AtEnd()) return parsed;
    parsed.result = ParseResult::Complete;
    return parsed;
  }
  if (parsed.version != kPassVersion) {
    parsed.result = ParseResult::WrongVersion;
    return parsed;
  }
  uint16_t kind = 0;
  if (!r.U16(&kind)) return parsed;
  if (kind != static_cast<uint16_t>(RequestKind::Pass)) {
    parsed.result = ParseResult::UnknownKind;
    return parsed;
  }
  parsed.kind = RequestKind::Pass;
  uint16_t count = 0;
  if (!r.U16(&count) || count == 0 || count > kMaxPassCalls) return parsed;
  parsed.calls.resize(count);
  for (CallFrame& frame : parsed.calls) {
    if (!ReadCall(r, frame)) {
      parsed.calls.clear();
      return parsed;
    }
  }
  if (!r.AtEnd()) {
    parsed.calls.clear();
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
  w.U16(kPassVersion);
  w.U16(static_cast<uint16_t>(Status::VersionNotServed));
  return w.Frame();
}

std::vector<uint8_t> EncodeKindNotServed() {
  Writer w;
  w.U16(kPassVersion);
  w.U16(static_cast<uint16_t>(Status::KindNotServed));
  return w.Frame();
}

std::vector<uint8_t> EncodePassAnswer(const std::vector<CallFrame>& results,
                                      const std::vector<std::string>& refusals) {
  Writer w;
  w.U16(kPassVersion);
  w.U16(static_cast<uint16_t>(Status::Done));
  w.U16(static_cast<uint16_t>(results.size()));
  for (size_t i = 0; i < results.size(); ++i) {
    const CallFrame& frame = results[i];
    if (frame.refused) {
      std::string_view reason = i < refusals.size() ? std::string_view(refusals[i]) : "";
      reason = reason.substr(0, std::min(reason.size(), kMaxRefusalText));
      w.U16(static_cast<uint16_t>(Status::Refused));
      w.I32(frame.returned);
      w.U16(static_cast<uint16_t>(reason.size()));
      w.Bytes(reason);
      continue;
    }
    w.U16(static_cast<uint16_t>(Status::Done));
    w.I32(frame.returned);
    if (const ExportInfo* info = FindExport(frame.id)) WriteArgs(w, *info, frame);
  }
  return w.Frame();
}

namespace {

// One call's result after its status: on Done the values land in `result` (a copy of the call),
// which must answer for exactly the variables the call gave.
bool ReadResult(Reader& r, uint16_t status, const CallFrame& call, CallFrame& result,
                ParsedAnswer& answer) {
  if (!r.I32(&answer.returned)) return false;
  if (status == static_cast<uint16_t>(Status::Refused)) {
    uint16_t n = 0;
    if (!r.U16(&n) || n > kMaxRefusalText || !r.Text(n, &answer.reason)) return false;
    answer.status = Status::Refused;
    return true;
  }
  if (status != static_cast<uint16_t>(Status::Done)) return false;
  const ExportInfo* info = FindExport(call.id);
  if (info == nullptr) return false;
  result = call;
  if (!ReadArgs(r, *info, result)) return false;
  for (uint8_t i = 0; i < info->argCount; ++i) {
    // The service answers for the variables the caller gave, and only for those.
    if (result.slots[i].present != call.slots[i].present) return false;
  }
  result.returned = answer.returned;
  answer.status = Status::Done;
  return true;
}

}  // namespace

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
  if (version != kVersion) return answer;
  // The service's values land in a copy first: a damaged answer changes nothing.
  CallFrame result;
  if (!ReadResult(r, status, frame, result, answer) || !r.AtEnd()) {
    answer.status = Status::Done;
    return answer;
  }
  if (answer.status == Status::Done) frame = result;
  answer.valid = true;
  return answer;
}

ParsedPassAnswer ParsePassAnswer(const uint8_t* body, size_t size, std::vector<CallFrame>& calls) {
  ParsedPassAnswer pass;
  Reader r(body, size);
  uint16_t version = 0, status = 0;
  if (!r.U16(&version) || !r.U16(&status)) return pass;
  pass.servedVersion = version;
  if (status == static_cast<uint16_t>(Status::VersionNotServed) ||
      status == static_cast<uint16_t>(Status::KindNotServed)) {
    pass.status = static_cast<Status>(status);
    pass.valid = r.AtEnd();
    return pass;
  }
  uint16_t count = 0;
  if (version != kPassVersion || status != static_cast<uint16_t>(Status::Done) || !r.U16(&count) ||
      count != calls.size()) {
    return pass;
  }
  std::vector<CallFrame> results(calls.size());
  pass.answers.resize(calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    uint16_t callStatus = 0;
    if (!r.U16(&callStatus) || !ReadResult(r, callStatus, calls[i], results[i], pass.answers[i])) {
      pass.answers.clear();
      return pass;
    }
  }
  if (!r.AtEnd()) {
    pass.answers.clear();
    return pass;
  }
  for (size_t i = 0; i < calls.size(); ++i) {
    if (pass.answers[i].status == Status::Done) calls[i] = results[i];
    pass.answers[i].valid = true;
  }
  pass.status = Status::Done;
  pass.valid = true;
  return pass;
}

// ---- What each export can give ---------------------------------------------------------------

namespace {

bool IsChipKind(int32_t kind);

struct Span {
  int64_t low = INT32_MIN;
  int64_t high = INT32_MAX;
  bool chipKind = false;  // one of the mbs_chip_kind codes
  bool Holds(int32_t v) const { return v >= low && v <= high && (!chipKind || IsChipKind(v)); }
};
constexpr Span kAny{};
constexpr Span kZero{0, 0};
constexpr Span kFlag{0, 1};
constexpr Span kStatus{-1, 1};                 // alarm and beep: -1 for an index outside the table
constexpr Span kMillivolts{-1, 0xFFFF};        // chip codes scaled, or a BIOS word
constexpr Span kDegrees{-128, 0xFFFF};         // signed chip readings, or a BIOS word
constexpr Span kRpm{-1, 1350000};              // 1 350 000 / (count 1 x divisor 1) at most
constexpr Span kRoad{MBS_ROAD_NONE, MBS_ROAD_BIOS};
constexpr Span kPort{0, 0xFFFF};
constexpr Span kByte{0, 0xFF};
constexpr Span kWord{0, 0xFFFF};
constexpr Span kYesNo{-1, 0};                  // the facade's board queries
constexpr Span kKind{0, MBS_CHIP_BIOS, true};
constexpr Span kPwmStatus{MBS_PWM_WRONG_MODE, MBS_PWM_OK};
constexpr Span kPwmCount{0, 16};
constexpr Span kDuty{0, MBS_PWM_DUTY_MAX};
constexpr Span kPwmMode{MBS_PWM_MODE_FULL, MBS_PWM_MODE_AUTO};
constexpr Span kPwmSensor{0, 3};

struct ExportRange {
  ExportId id;
  Span returned;
  Span slots[kMaxArgs];
};

// Exports missing here (the arithmetic of W_Temp_RtoT and W_Temp_TtoR, the BIOS test call, newer
// extensions) may give any value; every void export returns 0.
constexpr ExportRange kRanges[] = {
    {ExportId::W_pyx_inp, kByte, {}},
    {ExportId::W_pyx_inpw, kWord, {}},
    {ExportId::W_IsHWM, kZero, {kKind}},
    {ExportId::W_IsQXR, kZero, {kKind}},
    {ExportId::W_IsITE, kZero, {kKind}},
    {ExportId::W_IsMBSENSE, kZero, {kKind}},
    {ExportId::W_IsDualCPU, kZero, {kFlag}},
    {ExportId::W_Get_VINValue, kZero, {kAny, kMillivolts}},
    {ExportId::W_Get_VIDVcore, kZero, {kAny, kMillivolts}},
    {ExportId::W_Get_VIDVcore1, kZero, {kMillivolts}},
    {ExportId::W_Get_VIDVcore2, kZero, {kMillivolts}},
    {ExportId::W_Get_VINLimitValue, kZero, {kAny, kMillivolts, kMillivolts}},
    {ExportId::W_Get_TempValue, kZero, {kAny, kDegrees}},
    {ExportId::W_Get_TempLimitValue, kZero, {kAny, kDegrees, kDegrees}},
    {ExportId::W_Get_FanCount, kZero, {kAny, kRpm}},
    {ExportId::W_Get_FanLoLimit, kZero, {kAny, kRpm}},
    {ExportId::W_Get_Status, kZero, {kAny, kStatus}},
    {ExportId::W_Get_VIN0_Status, kZero, {kFlag}},
    {ExportId::W_Get_VIN1_Status, kZero, {kFlag}},
    {ExportId::W_Get_VIN2_Status, kZero, {kFlag}},
    {ExportId::W_Get_VIN3_Status, kZero, {kFlag}},
    {ExportId::W_Get_VIN4_Status, kZero, {kFlag}},
    {ExportId::W_Get_VIN5_Status, kZero, {kFlag}},
    {ExportId::W_Get_VIN6_Status, kZero, {kFlag}},
    {ExportId::W_Get_VIN7_Status, kZero, {kFlag}},
    {ExportId::W_Get_Fan1_Status, kZero, {kFlag}},
    {ExportId::W_Get_Fan2_Status, kZero, {kFlag}},
    {ExportId::W_Get_Fan3_Status, kZero, {kFlag}},
    {ExportId::W_Get_Temp1_Status, kZero, {kFlag}},
    {ExportId::W_Get_Temp2_Status, kZero, {kFlag}},
    {ExportId::W_Get_Temp23_Status, kZero, {kFlag}},
    {ExportId::W_Get_Temp3_Status, kZero, {kFlag}},
    {ExportId::W_Get_Beep_Status, kZero, {kAny, kStatus}},
    {ExportId::W_Get_Battery_Status, kZero, {kFlag}},
    {ExportId::W_Get_CaseO_Status, kZero, {kFlag}},
    {ExportId::QV_IsCalvMainBoard, kYesNo, {}},
    {ExportId::QV_IsMSIMainBoard, kYesNo, {}},
    {ExportId::QV_IsQDIMainBoard, kYesNo, {}},
    {ExportId::QV_Get_CPUFanCount, kZero, {kRpm}},
    {ExportId::QV_Get_SystemFanValue, kZero, {kRpm}},
    {ExportId::QV_Get_CPUTempValue, kZero, {kDegrees}},
    {ExportId::QV_Get_VoltageP12Value, kZero, {kMillivolts}},
    {ExportId::QV_Get_VoltageP5Value, kZero, {kMillivolts}},
    {ExportId::QV_Get_VoltageP33Value, kZero, {kMillivolts}},
    {ExportId::QV_Get_VoltageCPUValue, kZero, {kMillivolts}},
    {ExportId::MBS_Get_AccessRoad, kZero, {kRoad, kPort}},
    {ExportId::MBS_Get_PwmCount, kPwmStatus, {kPwmCount}},
    {ExportId::MBS_Get_PwmDuty, kPwmStatus, {kAny, kDuty}},
    {ExportId::MBS_Set_PwmDuty, kPwmStatus, {}},
    {ExportId::MBS_Get_PwmMode, kPwmStatus, {kAny, kPwmMode, kPwmSensor}},
    {ExportId::MBS_Set_PwmMode, kPwmStatus, {}},
};

const ExportRange* RangeOf(ExportId id) {
  for (const ExportRange& range : kRanges) {
    if (range.id == id) return &range;
  }
  return nullptr;
}

bool IsChipKind(int32_t kind) {
  switch (kind) {
    case MBS_CHIP_NONE:
    case MBS_CHIP_WINBOND_10:
    case MBS_CHIP_WINBOND_11:
    case MBS_CHIP_WINBOND_21:
    case MBS_CHIP_WINBOND_30:
    case MBS_CHIP_ITE:
    case MBS_CHIP_VIA_SOUTH:
    case MBS_CHIP_BIOS: return true;
  }
  return false;
}

}  // namespace

bool WithinExportRange(const CallFrame& before, const CallFrame& after) {
  const ExportInfo* info = FindExport(after.id);
  if (info == nullptr || after.id != before.id) return false;
  if (!info->returnsValue && after.returned != 0) return false;
  const ExportRange* range = RangeOf(after.id);
  if (range == nullptr) return true;
  if (!range->returned.Holds(after.returned)) return false;
  for (uint8_t i = 0; i < info->argCount; ++i) {
    if (info->args[i] != ArgKind::Var32 || !after.slots[i].present) continue;
    const int32_t value = after.slots[i].word;
    if (value == before.slots[i].word) continue;  // left as it was
    if (!range->slots[i].Holds(value)) return false;
  }
  return true;
}

std::string PrintableLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The length of a UTF-8 sequence from its lead byte; 0 for a byte that cannot lead one.
    const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    bool valid = n != 0 && i + n <= text.size();
    for (size_t k = 1; valid && k < n; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (valid && n == 3) {
      const auto c1 = static_cast<unsigned char>(text[i + 1]);
      valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogate
    }
    if (valid && n == 4) {
      const auto c1 = static_cast<unsigned char>(text[i + 1]);
      valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);  // overlong, past U+10FFFF
    }
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    // C1 controls, U+0080..U+009F, are two bytes C2 80..C2 9F: CSI among them.
    const bool c1Control = c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (!c1Control) out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace mbsense::wire
