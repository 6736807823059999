// The notification settings store: load with a default per value, save a page's pair.
#include "settings.h"

#include <filesystem>

#include <string_view>

#include "services.h"

namespace monitor {

namespace {

// The key as the reading code and the writing code spell it; key names compare without case,
// so both are the same key, and a key first created by a save keeps the writer's spelling.
constexpr std::string_view kReadKey = "Software\\Calverra\\Vivur Overi Zuvurirezi";
constexpr std::string_view kWriteKey = "software\\Calverra\\Vivur Overi Zuvurirezi";

struct Setting {
  std::string_view name;
  int32_t NotificationValues::*field;
  int32_t defaultValue;
};

constexpr Setting kHdLimit{"hdLimit", &NotificationValues::hdLimit, 5};
constexpr Setting kHdCheck{"hdcheck", &NotificationValues::hdcheck, 1};
constexpr Setting kMemLimit{"memLimit", &NotificationValues::memLimit, 5};
constexpr Setting kMemCheck{"memcheck", &NotificationValues::memcheck, 1};
constexpr Setting kLoadOrder[] = {kHdLimit, kHdCheck, kMemLimit, kMemCheck};

int32_t StoredOrDefault(const sys::RegKeyValues* key, const Setting& setting) {
  const sys::RegValue* stored = key ? key->Find(setting.name) : nullptr;
  if (stored == nullptr || stored->type != sys::RegType::Dword) return setting.defaultValue;
  return static_cast<int32_t>(stored->dword);
}

sys::RegStatus SavePair(const NotificationValues& settings, const Setting& limit,
                        const Setting& check) {
  const sys::RegNamedValue values[] = {
      {std::string(limit.name),
       sys::RegValue::Dword(static_cast<uint32_t>(settings.*limit.field))},
      {std::string(check.name),
       sys::RegValue::Dword(static_cast<uint32_t>(settings.*check.field))},
  };
  // Both values go into the file in one replacement, so a page is never stored half applied.
  return sys::Registry().SetValues(kWriteKey, values);
}

}  // namespace

NotificationValues LoadNotificationSettings() {
  const std::optional<sys::RegKeyValues> key = sys::Registry().ReadKey(kReadKey);
  NotificationValues settings;
  for (const Setting& setting : kLoadOrder) {
    settings.*setting.field = StoredOrDefault(key ? &*key : nullptr, setting);
  }
  return settings;
}

bool LoadTraySetting() {
  const std::optional<sys::RegKeyValues> key = sys::Registry().ReadKey(kReadKey);
  const sys::RegValue* stored = key ? key->Find("TrayIcon") : nullptr;
  return stored != nullptr && stored->type == sys::RegType::Dword && stored->dword != 0;
}

std::string WindowGeometryPath() {
  const std::string hive = sys::UserHivePath();
  if (hive.empty()) return {};
  return std::filesystem::path(hive).parent_path().append("window.ini").string();
}

sys::RegStatus SaveDiskSettings(const NotificationValues& values) {
  return SavePair(values, kHdLimit, kHdCheck);
}

sys::RegStatus SaveMemorySettings(const NotificationValues& values) {
  return SavePair(values, kMemLimit, kMemCheck);
}

}  // namespace monitor
