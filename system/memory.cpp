// Memory status from /proc/meminfo.
#include "memory.h"

#include <charconv>
#include <optional>

#include "atomic_file.h"

namespace sys {
namespace {

constexpr std::size_t kMaxMemInfoBytes = 64 * 1024;

struct Field {
  std::string_view name;
  std::optional<uint64_t> bytes = std::nullopt;
  bool garbled = false;
};

// "Name:   12345 kB" -> bytes; nullopt when the line is not a kB count or overflows.
std::optional<uint64_t> KilobyteFigure(std::string_view rest) {
  std::size_t pos = rest.find_first_not_of(' ');
  if (pos == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(pos);
  uint64_t kb = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), kb);
  if (ec != std::errc()) return std::nullopt;
  std::string_view unit(end, static_cast<std::size_t>(rest.data() + rest.size() - end));
  while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\r')) unit.remove_suffix(1);
  if (unit != " kB") return std::nullopt;
  uint64_t bytes;
  if (__builtin_mul_overflow(kb, uint64_t{1024}, &bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

MemoryStatus ParseMemInfo(std::string_view text) {
  Field fields[] = {
      {.name = "MemTotal"}, {.name = "MemAvailable"}, {.name = "SwapTotal"}, {.name = "SwapFree"}};
  std::size_t start = 0;
  // The figures stand near the top; a later line with the same name would count for nothing.
  const auto allRead = [&fields] {
    for (const auto& field : fields) {
      if (!field.bytes) return false;
    }
    return true;
  };
  while (start < text.size() && !allRead()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    for (auto& field : fields) {
      if (line.substr(0, colon) != field.name || field.bytes || field.garbled) continue;
      field.bytes = KilobyteFigure(line.substr(colon + 1));
      field.garbled = !field.bytes;
    }
  }
  auto& [memTotal, memAvailable, swapTotal, swapFree] = fields;
  for (const auto& field : fields) {
    if (field.garbled) return {};
  }
  if (!memTotal.bytes || !memAvailable.bytes) return {};
  MemoryStatus status;
  status.totalPhysical = *memTotal.bytes;
  status.availablePhysical = *memAvailable.bytes;
  if (__builtin_add_overflow(status.totalPhysical, swapTotal.bytes.value_or(0),
                             &status.totalVirtual) ||
      __builtin_add_overflow(status.availablePhysical, swapFree.bytes.value_or(0),
                             &status.availableVirtual)) {
    return {};
  }
  return status;
}

MemoryStatus ProcMemInfo::Query() {
  FileRead file = ReadFileCapped(m_path, kMaxMemInfoBytes);
  if (file.outcome != ReadOutcome::Ok) return {};
  return ParseMemInfo(file.data);
}

}  // namespace sys
