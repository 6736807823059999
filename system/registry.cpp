// The hive model of the registry file: parsing .reg text, formatting it back, and setting values
// so that everything else in the file survives unchanged.
#include "registry.h"

#include <cstdio>
#include <unordered_map>

namespace sys {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// REG_DWORD's number in the hex(N): notation.
constexpr unsigned kHexTypeDword = 4;

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The form in which two names that RegNamesEqual calls equal are the same string.
std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && RegNamesEqual(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = FoldAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool HasControlByte(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    auto sep = path.find('\\', start);
    parts.push_back(path.substr(start, sep == std::string_view::npos ? sep : sep - start));
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return parts;
}

// Reads a quoted name or string at s[*pos] ('"' ... '"'), where \\ and \" are the only escapes.
bool ParseQuoted(std::string_view s, std::size_t* pos, std::string* out, std::string* error) {
  if (*pos >= s.size() || s[*pos] != '"') {
    *error = "expected '\"'";
    return false;
  }
  out->clear();
  for (std::size_t i = *pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
        *error = "unknown escape in a quoted text (only \\\\ and \\\" are allowed)";
        return false;
      }
      c = s[++i];
    }
    out->push_back(c);
  }
  *error = "quoted text not closed";
  return false;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string FormatValueLine(std::string_view name, const RegValue& value) {
  std::string line = name.empty() ? std::string("@") : Quote(name);
  line += '=';
  if (value.type == RegType::Dword) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "dword:%08x", value.dword);
    line += digits;
  } else {
    line += Quote(value.text);
  }
  return line;
}

// Comma-separated two-digit hex bytes of one line of hex data; `continues` when the line ended
// with the continuation backslash, which allows (and needs) a trailing comma.
bool ParseHexBytes(std::string_view list, bool continues, std::vector<uint8_t>* bytes,
                   std::string* error) {
  list = Trim(list);
  if (list.empty()) return true;
  if (continues) {
    if (list.back() != ',') {
      *error = "hex data continued without a trailing comma";
      return false;
    }
    list.remove_suffix(1);
  }
  std::size_t start = 0;
  for (;;) {
    auto comma = list.find(',', start);
    std::string_view token =
        Trim(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
    int hi = token.size() == 2 ? HexDigit(token[0]) : -1;
    int lo = token.size() == 2 ? HexDigit(token[1]) : -1;
    if (hi < 0 || lo < 0) {
      *error = "hex data must be two-digit bytes separated by commas";
      return false;
    }
    bytes->push_back(static_cast<uint8_t>(hi * 16 + lo));
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// One hex value under construction, across its continuation lines.
struct HexInProgress {
  HiveEntry entry;
  unsigned typeCode = 0;
  std::vector<uint8_t> bytes;
};

void FinishHex(HexInProgress& hex) {
  if (hex.typeCode == kHexTypeDword && hex.bytes.size() == 4) {
    uint32_t v = uint32_t(hex.bytes[0]) | uint32_t(hex.bytes[1]) << 8 |
                 uint32_t(hex.bytes[2]) << 16 | uint32_t(hex.bytes[3]) << 24;
    hex.entry.value = RegValue::Dword(v);
  } else {
    hex.entry.value = RegValue{};
  }
}

class HiveParser {
 public:
  HiveParse Run(std::string_view text);

 private:
  bool Header(std::string_view line);
  bool Line(std::string_view line);
  bool Section(std::string_view trimmed);
  bool Value(std::string_view line, std::string_view trimmed);
  bool HexStart(std::string_view data);
  bool HexContinuation(std::string_view line);
  void AddEntry(HiveEntry entry);
  bool Fail(std::string reason) {
    m_error = std::move(reason);
    return false;
  }

  Hive m_hive;
  // Keys and each key's values by folded name, so that a hive of many keys or values parses in
  // time proportional to its size.
  // A value's entry is found under its key's index, a newline (which no name holds) and its
  // folded name: one table for all keys keeps the allocations per key few.
  std::unordered_map<std::string, std::size_t> m_keyIndex;
  std::unordered_map<std::string, std::size_t> m_valueIndex;
  std::size_t m_key = 0;  // index of the current key in m_hive.keys
  bool m_inKey = false;
  std::optional<HexInProgress> m_hex;
  std::string m_error;
};

HiveParse HiveParser::Run(std::string_view text) {
  HiveParse result;
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    result.hive = Hive{};
    return result;
  }
  std::size_t lineNo = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') ++lineNo;
    // A carriage return is allowed only as part of a CRLF line end.
    bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if ((c < 0x20 && c != '\n' && c != '\t' && !crlf) || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      result.error = "line " + std::to_string(lineNo) + ": binary data (byte " + hex + ")";
      return result;
    }
  }
  if (text.back() != '\n') {
    result.error = "line " + std::to_string(lineNo) + ": the file ends inside a line (truncated)";
    return result;
  }
  lineNo = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    ++lineNo;
    bool ok = lineNo == 1 ? Header(line) : Line(line);
    if (!ok) {
      result.error = "line " + std::to_string(lineNo) + ": " + m_error;
      return result;
    }
  }
  if (m_hex) {
    result.error =
        "line " + std::to_string(lineNo) + ": hex data continues past the end of the file";
    return result;
  }
  result.hive = std::move(m_hive);
  return result;
}

bool HiveParser::Header(std::string_view line) {
  if (Trim(line) == kHiveHeader) return true;
  return Fail("the first line is not \"" + std::string(kHiveHeader) + "\"");
}

bool HiveParser::Line(std::string_view line) {
  if (m_hex) return HexContinuation(line);
  std::string_view trimmed = Trim(line);
  if (trimmed.empty()) return true;
  switch (trimmed.front()) {
    case ';':
      if (m_inKey) {
        m_hive.keys[m_key].entries.push_back({false, {}, {}, std::string(line)});
      } else {
        m_hive.preamble.emplace_back(line);
      }
      return true;
    case '[':
      return Section(trimmed);
    case '"':
    case '@':
      return Value(line, trimmed);
    default:
      return Fail("not a key, a value or a comment");
  }
}

bool HiveParser::Section(std::string_view trimmed) {
  if (trimmed.back() != ']') return Fail("key name not closed by ']'");
  std::string_view inner = trimmed.substr(1, trimmed.size() - 2);
  if (!inner.empty() && inner.front() == '-') {
    return Fail("a key deletion ([-...]) has no place in a hive file");
  }
  auto parts = SplitPath(inner);
  if (parts.empty() || !RegNamesEqual(parts[0], kHiveRoot)) {
    return Fail("key outside " + std::string(kHiveRoot));
  }
  std::string path;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty()) return Fail("empty key name in a key path");
    if (i > 1) path += '\\';
    path += parts[i];
  }
  // A key met twice continues its first section, as importing the file would merge them.
  auto [it, inserted] = m_keyIndex.try_emplace(FoldedName(path), m_hive.keys.size());
  if (inserted) m_hive.keys.push_back({std::move(path), {}});
  m_key = it->second;
  m_inKey = true;
  return true;
}

bool HiveParser::Value(std::string_view line, std::string_view trimmed) {
  if (!m_inKey) return Fail("a value before the first key");
  HiveEntry entry;
  entry.isValue = true;
  entry.raw = std::string(line);
  std::size_t pos = 0;
  if (trimmed.front() == '@') {
    pos = 1;
  } else if (!ParseQuoted(trimmed, &pos, &entry.name, &m_error)) {
    return false;
  }
  while (pos < trimmed.size() && IsBlank(trimmed[pos])) ++pos;
  if (pos >= trimmed.size() || trimmed[pos] != '=')
    return Fail("expected '=' after the value name");
  std::string_view data = Trim(trimmed.substr(pos + 1));
  if (data.empty()) return Fail("value without data");
  if (data.front() == '"') {
    std::size_t dataPos = 0;
    std::string text;
    if (!ParseQuoted(data, &dataPos, &text, &m_error)) return false;
    if (dataPos != data.size()) return Fail("text after the closing quote");
    entry.value = RegValue::String(std::move(text));
  } else if (StartsWithNoCase(data, "dword:")) {
    std::string_view digits = data.substr(6);
    if (digits.size() != 8) return Fail("a dword needs exactly 8 hex digits");
    uint32_t v = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return Fail("a dword needs exactly 8 hex digits");
      v = v << 4 | static_cast<uint32_t>(d);
    }
    entry.value = RegValue::Dword(v);
  } else if (StartsWithNoCase(data, "hex")) {
    m_hex = HexInProgress{std::move(entry), 0, {}};
    return HexStart(data);
  } else if (data == "-") {
    return Fail("a value deletion (=-) has no place in a hive file");
  } else {
    return Fail("unknown value data");
  }
  AddEntry(std::move(entry));
  return true;
}

bool HiveParser::HexStart(std::string_view data) {
  std::size_t pos = 3;
  unsigned typeCode = 3;  // plain hex: is REG_BINARY
  if (pos < data.size() && data[pos] == '(') {
    auto close = data.find(')', pos);
    if (close == std::string_view::npos || close == pos + 1 || close > pos + 9) {
      return Fail("bad hex(type) value type");
    }
    typeCode = 0;
    for (std::size_t i = pos + 1; i < close; ++i) {
      int d = HexDigit(data[i]);
      if (d < 0) return Fail("bad hex(type) value type");
      typeCode = typeCode << 4 | static_cast<unsigned>(d);
    }
    pos = close + 1;
  }
  if (pos >= data.size() || data[pos] != ':') return Fail("expected ':' after hex");
  m_hex->typeCode = typeCode;
  std::string_view list = data.substr(pos + 1);
  bool continues = !list.empty() && list.back() == '\\';
  if (continues) list.remove_suffix(1);
  if (!ParseHexBytes(list, continues, &m_hex->bytes, &m_error)) return false;
  if (!continues) {
    FinishHex(*m_hex);
    AddEntry(std::move(m_hex->entry));
    m_hex.reset();
  }
  return true;
}

bool HiveParser::HexContinuation(std::string_view line) {
  std::string_view list = Trim(line);
  if (list.empty()) return Fail("hex data continues into a blank line");
  m_hex->entry.raw += '\n';
  m_hex->entry.raw += line;
  bool continues = list.back() == '\\';
  if (continues) list.remove_suffix(1);
  if (!ParseHexBytes(list, continues, &m_hex->bytes, &m_error)) return false;
  if (!continues) {
    FinishHex(*m_hex);
    AddEntry(std::move(m_hex->entry));
    m_hex.reset();
  }
  return true;
}

void HiveParser::AddEntry(HiveEntry entry) {
  auto& entries = m_hive.keys[m_key].entries;
  // A value named twice: the later one is the one in effect, as an import would leave it.
  auto [it, inserted] = m_valueIndex.try_emplace(
      std::to_string(m_key) + '\n' + FoldedName(entry.name), entries.size());
  if (inserted) {
    entries.push_back(std::move(entry));
  } else {
    entries[it->second] = std::move(entry);
  }
}

}  // namespace

bool RegNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

const RegValue* RegKeyValues::Find(std::string_view name) const {
  for (const auto& v : values) {
    if (RegNamesEqual(v.name, name)) return &v.value;
  }
  return nullptr;
}

const HiveKey* Hive::FindKey(std::string_view path) const {
  for (const auto& key : keys) {
    if (RegNamesEqual(key.path, path)) return &key;
  }
  return nullptr;
}

bool Hive::KeyExists(std::string_view path) const {
  if (path.empty()) return !keys.empty();
  for (const auto& key : keys) {
    if (RegNamesEqual(key.path, path)) return true;
    if (key.path.size() > path.size() && key.path[path.size()] == '\\' &&
        RegNamesEqual(std::string_view(key.path).substr(0, path.size()), path)) {
      return true;
    }
  }
  return false;
}

RegStatus Hive::SetValues(std::string_view path, std::span<const RegNamedValue> values) {
  auto parts = SplitPath(path);
  for (auto part : parts) {
    if (part.empty() || HasControlByte(part)) {
      return {RegError::InvalidValue, "bad key path \"" + std::string(path) + "\""};
    }
  }
  for (const auto& v : values) {
    if (HasControlByte(v.name) || v.value.type == RegType::Other ||
        (v.value.type == RegType::String && HasControlByte(v.value.text))) {
      return {RegError::InvalidValue, "value \"" + v.name + "\" cannot be stored"};
    }
  }
  HiveKey* key = nullptr;
  for (auto& k : keys) {
    if (RegNamesEqual(k.path, path)) key = &k;
  }
  if (key == nullptr) {
    // Subkeys of an existing key are spelled under that key's spelling, as the registry keeps
    // a key's name as it was first created.
    std::string spelled;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::string_view component = parts[i];
      for (const auto& other : keys) {
        auto otherParts = SplitPath(other.path);
        if (otherParts.size() <= i) continue;
        bool samePrefix = true;
        for (std::size_t j = 0; j <= i && samePrefix; ++j) {
          samePrefix = RegNamesEqual(otherParts[j], parts[j]);
        }
        if (samePrefix) {
          component = otherParts[i];
          break;
        }
      }
      if (i > 0) spelled += '\\';
      spelled += component;
    }
    keys.push_back({std::move(spelled), {}});
    key = &keys.back();
  }
  for (const auto& v : values) {
    HiveEntry* entry = nullptr;
    for (auto& e : key->entries) {
      if (e.isValue && RegNamesEqual(e.name, v.name)) entry = &e;
    }
    if (entry == nullptr) {
      key->entries.push_back({true, v.name, {}, {}});
      entry = &key->entries.back();
    }
    entry->value = v.value;
    entry->raw = FormatValueLine(entry->name, v.value);
  }
  return {};
}

HiveParse ParseHive(std::string_view text) { return HiveParser().Run(text); }

std::string FormatHive(const Hive& hive) {
  std::string out(kHiveHeader);
  out += '\n';
  for (const auto& line : hive.preamble) {
    out += line;
    out += '\n';
  }
  out += '\n';
  for (const auto& key : hive.keys) {
    out += '[';
    out += kHiveRoot;
    if (!key.path.empty()) {
      out += '\\';
      out += key.path;
    }
    out += "]\n";
    for (const auto& entry : key.entries) {
      out += entry.raw;
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

}  // namespace sys
