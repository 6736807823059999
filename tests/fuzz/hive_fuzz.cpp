// Fuzz target for the registry hive file: any text either parses or is refused with the line
// and the reason; what parses comes back unchanged through the formatter, and setting the
// notification values keeps every other key and value of the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "registry.h"

namespace {

constexpr std::string_view kSettingsKey = "software\\Calverra\\Vivur Overi Zuvurirezi";

bool SameEntry(const sys::HiveEntry& a, const sys::HiveEntry& b) {
  return a.isValue == b.isValue && a.name == b.name && a.value == b.value && a.raw == b.raw;
}

bool SameKey(const sys::HiveKey& a, const sys::HiveKey& b) {
  if (a.path != b.path || a.entries.size() != b.entries.size()) return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    if (!SameEntry(a.entries[i], b.entries[i])) return false;
  }
  return true;
}

bool SameHive(const sys::Hive& a, const sys::Hive& b) {
  if (a.preamble != b.preamble || a.keys.size() != b.keys.size()) return false;
  for (size_t i = 0; i < a.keys.size(); ++i) {
    if (!SameKey(a.keys[i], b.keys[i])) return false;
  }
  return true;
}

// The value in effect for `name` in `key`, as the settings store reads it.
const sys::RegValue* ValueIn(const sys::HiveKey& key, std::string_view name) {
  for (const auto& entry : key.entries) {
    if (entry.isValue && sys::RegNamesEqual(entry.name, name)) return &entry.value;
  }
  return nullptr;
}

void CheckSettingsWrite(const sys::Hive& original, uint32_t seed) {
  sys::Hive hive = original;
  const sys::RegNamedValue values[] = {{"hdLimit", sys::RegValue::Dword(seed % 100)},
                                       {"hdcheck", sys::RegValue::Dword(seed >> 31)}};
  FUZZ_CHECK(hive.SetValues(kSettingsKey, values).ok(), "the settings values can be set");
  const sys::HiveParse reread = sys::ParseHive(sys::FormatHive(hive));
  FUZZ_CHECK(reread.hive, "a hive with the settings written parses again");
  const sys::HiveKey* key = reread.hive->FindKey(kSettingsKey);
  FUZZ_CHECK(key != nullptr, "the settings key exists after the write");
  for (const auto& value : values) {
    const sys::RegValue* stored = ValueIn(*key, value.name);
    FUZZ_CHECK(stored != nullptr && *stored == value.value, "a written value reads back");
  }
  // Every key the file had keeps all its entries; the settings key keeps the ones not written.
  FUZZ_CHECK(reread.hive->preamble == original.preamble, "the preamble survives a write");
  for (const sys::HiveKey& before : original.keys) {
    const sys::HiveKey* after = reread.hive->FindKey(before.path);
    FUZZ_CHECK(after != nullptr, "every key survives a write");
    if (!sys::RegNamesEqual(before.path, kSettingsKey)) {
      FUZZ_CHECK(SameKey(before, *after), "another key is unchanged by a write");
      continue;
    }
    for (const sys::HiveEntry& entry : before.entries) {
      const bool written = entry.isValue && (sys::RegNamesEqual(entry.name, "hdLimit") ||
                                             sys::RegNamesEqual(entry.name, "hdcheck"));
      if (written || !entry.isValue) continue;
      const sys::RegValue* kept = ValueIn(*after, entry.name);
      FUZZ_CHECK(kept != nullptr && *kept == entry.value, "another value of the key is kept");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const sys::HiveParse parsed = sys::ParseHive(text);
  if (!parsed.hive) {
    FUZZ_CHECK(parsed.error.starts_with("line "), "a refusal names the line");
    FUZZ_CHECK(parsed.error.find('\n') == std::string::npos, "a refusal is one line");
    return 0;
  }
  FUZZ_CHECK(parsed.error.empty(), "a parsed hive carries no error");
  const std::string formatted = sys::FormatHive(*parsed.hive);
  const sys::HiveParse again = sys::ParseHive(formatted);
  FUZZ_CHECK(again.hive, "a formatted hive parses");
  FUZZ_CHECK(SameHive(*parsed.hive, *again.hive), "parse(format(parse(x))) == parse(x)");
  FUZZ_CHECK(sys::FormatHive(*again.hive) == formatted, "formatting is stable");

  uint32_t seed = 2166136261u;
  for (unsigned char c : text) seed = (seed ^ c) * 16777619u;
  CheckSettingsWrite(*parsed.hive, seed);
  return 0;
}
