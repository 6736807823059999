// The registry store on a hive file: every read parses the file afresh, every write replaces it
// whole, and a file that cannot be understood is left exactly as it is.
#include <sys/stat.h>

#include <cstdlib>

#include "atomic_file.h"
#include "registry.h"

namespace sys {
namespace {

constexpr mode_t kNewHiveMode = 0644;  // machine-wide settings: readable by every user
constexpr mode_t kNewDirectoryMode = 0755;
constexpr std::string_view kDefaultConfigDir = "/etc/xdg";
constexpr std::string_view kHiveRelativePath = "vardmon/HKEY_LOCAL_MACHINE.reg";

std::string ParentDirectory(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

RegStatus LoadHive(const std::string& path, Hive* hive, mode_t* mode) {
  FileRead file = ReadFileCapped(path, kMaxHiveBytes);
  switch (file.outcome) {
    case ReadOutcome::Absent:
      *hive = Hive{};
      *mode = kNewHiveMode;
      return {};
    case ReadOutcome::TooLarge:
      return {RegError::TooLarge, file.reason};
    case ReadOutcome::NotRegular:
    case ReadOutcome::Failed:
      return {RegError::Unreadable, file.reason};
    case ReadOutcome::Ok:
      break;
  }
  HiveParse parsed = ParseHive(file.data);
  if (!parsed.hive) return {RegError::Malformed, path + ": " + parsed.error};
  *hive = std::move(*parsed.hive);
  *mode = file.mode;
  return {};
}

}  // namespace

RegStatus HiveFileStore::Load(Hive* hive) const {
  mode_t mode = 0;
  return LoadHive(m_path, hive, &mode);
}

std::optional<RegKeyValues> HiveFileStore::ReadKey(std::string_view keyPath) {
  Hive hive;
  if (!Load(&hive).ok() || !hive.KeyExists(keyPath)) return std::nullopt;
  RegKeyValues result;
  if (const HiveKey* key = hive.FindKey(keyPath)) {
    for (const auto& entry : key->entries) {
      if (entry.isValue) result.values.push_back({entry.name, entry.value});
    }
  }
  return result;
}

RegStatus HiveFileStore::SetValues(std::string_view keyPath,
                                   std::span<const RegNamedValue> values) {
  Hive hive;
  mode_t mode = 0;
  // Writing over a file that could not be read would lose whatever it holds.
  if (RegStatus status = LoadHive(m_path, &hive, &mode); !status.ok()) {
    status.reason += "; not written over";
    return status;
  }
  if (RegStatus status = hive.SetValues(keyPath, values); !status.ok()) return status;
  std::string text = FormatHive(hive);
  if (text.size() > kMaxHiveBytes) {
    return {RegError::TooLarge,
            m_path + " would grow past " + std::to_string(kMaxHiveBytes) + " bytes; not written"};
  }
  std::string error;
  if (!MakeDirectories(ParentDirectory(m_path), kNewDirectoryMode, &error) ||
      !ReplaceFileAtomically(m_path, text, mode, &error)) {
    return {RegError::WriteFailed, error};
  }
  return {};
}

std::string MachineHivePathFrom(const char* xdgConfigDirs) {
  std::string_view dirs = xdgConfigDirs ? xdgConfigDirs : "";
  std::string_view base = kDefaultConfigDir;
  // Relative entries are invalid in XDG directory lists and are skipped, as are empty ones.
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string_view entry = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    if (!entry.empty() && entry.front() == '/') {
      base = entry;
      break;
    }
  }
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  std::string path(base);
  if (path != "/") path += '/';
  path += kHiveRelativePath;
  return path;
}

std::string MachineHivePath() { return MachineHivePathFrom(::secure_getenv("XDG_CONFIG_DIRS")); }

std::optional<RegKeyValues> MachineHiveStore::ReadKey(std::string_view keyPath) {
  return HiveFileStore(MachineHivePath()).ReadKey(keyPath);
}

RegStatus MachineHiveStore::SetValues(std::string_view keyPath,
                                      std::span<const RegNamedValue> values) {
  return HiveFileStore(MachineHivePath()).SetValues(keyPath, values);
}

}  // namespace sys
