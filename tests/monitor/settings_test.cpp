// The notification settings store on hive files in a temporary XDG_CONFIG_DIRS and
// XDG_CONFIG_HOME: defaults on a clean machine, each value decided on its own, each page writing
// only its own two values, the user's own hive when the machine-wide one cannot be written, and
// saves that cannot write.
#include "settings.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

using systest::ReadFile;
using systest::WriteFile;

constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n\n";
constexpr const char* kSection =
    "[HKEY_LOCAL_MACHINE\\Software\\Calverra\\Vivur Overi Zuvurirezi]\n";

class SettingsStore : public testing::Test {
 protected:
  std::string HivePath() const { return m_dir / "vardmon/HKEY_LOCAL_MACHINE.reg"; }
  std::string UserHivePath() const { return m_dir / "home/vardmon/HKEY_LOCAL_MACHINE.reg"; }

  // The values the program holds: what the last load gave, what a save writes.
  monitor::NotificationValues m_values;
  systest::TempDir m_dir;
  systest::ScopedEnv m_env{"XDG_CONFIG_DIRS", (m_dir.path() + ":/etc/xdg").c_str()};
  systest::ScopedEnv m_home{"XDG_CONFIG_HOME", (m_dir / "home").c_str()};
};

void ExpectSettings(const monitor::NotificationValues& values, int hdcheck, int hdLimit,
                    int memcheck, int memLimit) {
  EXPECT_EQ(values.hdcheck, hdcheck);
  EXPECT_EQ(values.hdLimit, hdLimit);
  EXPECT_EQ(values.memcheck, memcheck);
  EXPECT_EQ(values.memLimit, memLimit);
}

TEST_F(SettingsStore, ACleanMachineGetsTheDefaultsAndNothingIsWritten) {
  m_values = monitor::LoadNotificationSettings();
  ExpectSettings(m_values, 1, 5, 1, 5);
  EXPECT_FALSE(ReadFile(HivePath()));
  EXPECT_FALSE(ReadFile(m_dir / "vardmon"));
}

struct LoadCase {
  const char* name;
  std::string hive;  // the whole file
  int hdcheck, hdLimit, memcheck, memLimit;
};

std::string Key(const std::string& values) { return kHeader + std::string(kSection) + values; }

const LoadCase kLoadCases[] = {
    {"AllStored",
     Key("\"hdLimit\"=dword:0000000a\n\"hdcheck\"=dword:00000000\n"
         "\"memLimit\"=dword:00000014\n\"memcheck\"=dword:00000000\n"),
     0, 10, 0, 20},
    // No range check: 0 makes no drive low, 150 makes every one low.
    {"TakenAsStored",
     Key("\"hdLimit\"=dword:00000000\n\"memLimit\"=dword:00000096\n\"hdcheck\"=dword:ffffffff\n"),
     -1, 0, 1, 150},
    {"StringSevenIgnored", Key("\"hdLimit\"=\"7\"\n\"memLimit\"=dword:00000007\n"), 1, 5, 1, 7},
    {"OtherTypesIgnored",
     Key("\"hdLimit\"=hex:07,00,00,00\n\"hdcheck\"=hex(b):00,00,00,00,00,00,00,00\n"
         "\"memLimit\"=hex(4):09,00,00,00\n\"memcheck\"=hex(2):30,00\n"),
     1, 5, 1, 9},
    {"EachValueOnItsOwn", Key("\"memcheck\"=dword:00000000\n"), 1, 5, 0, 5},
    {"NamesWithoutCase",
     kHeader + std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\calverra\\VIVUR OVERI ZUVURIREZI]\n"
                           "\"HDLIMIT\"=dword:00000021\n\"HdCheck\"=dword:00000000\n"),
     0, 33, 1, 5},
    {"AnotherKeyIgnored",
     kHeader +
         std::string("[HKEY_LOCAL_MACHINE\\Software\\Calverra]\n\"hdLimit\"=dword:00000021\n"),
     1, 5, 1, 5},
    {"MalformedFile", Key("\"hdLimit\"=dword:00000021\n\"hdcheck\"=dword:0000"), 1, 5, 1, 5},
};

class SettingsLoad : public SettingsStore, public testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, DecidesEachValueOnItsOwn) {
  WriteFile(HivePath(), GetParam().hive);
  m_values = monitor::LoadNotificationSettings();
  const LoadCase& c = GetParam();
  ExpectSettings(m_values, c.hdcheck, c.hdLimit, c.memcheck, c.memLimit);
  EXPECT_EQ(ReadFile(HivePath()), GetParam().hive) << "loading writes nothing";
}

INSTANTIATE_TEST_SUITE_P(All, SettingsLoad, testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStore, TheFirstSaveCreatesTheKeyWithOnlyThatPagesValues) {
  m_values = {.hdcheck = 0, .hdLimit = 12, .memcheck = 0, .memLimit = 33};
  EXPECT_TRUE(monitor::SaveDiskSettings(m_values).ok());
  EXPECT_EQ(ReadFile(HivePath()),
            std::string(kHeader) +
                "[HKEY_LOCAL_MACHINE\\software\\Calverra\\Vivur Overi Zuvurirezi]\n"
                "\"hdLimit\"=dword:0000000c\n\"hdcheck\"=dword:00000000\n\n");

  EXPECT_TRUE(monitor::SaveMemorySettings(m_values).ok());
  m_values = {};
  m_values = monitor::LoadNotificationSettings();
  ExpectSettings(m_values, 0, 12, 0, 33);
}

struct PageCase {
  const char* name;
  sys::RegStatus (*save)(const monitor::NotificationValues&);
  std::string expectedValues;  // the key's lines after the save
};

// The store already holds all four values and another; each page rewrites its own pair only.
const std::string kStored =
    "\"hdLimit\"=dword:00000001\n\"memLimit\"=dword:00000002\n\"extra\"=\"keep\"\n"
    "\"hdcheck\"=dword:00000001\n\"memcheck\"=dword:00000001\n";

const PageCase kPages[] = {
    {"DiskPage", monitor::SaveDiskSettings,
     "\"hdLimit\"=dword:00000028\n\"memLimit\"=dword:00000002\n\"extra\"=\"keep\"\n"
     "\"hdcheck\"=dword:00000000\n\"memcheck\"=dword:00000001\n"},
    {"MemoryPage", monitor::SaveMemorySettings,
     "\"hdLimit\"=dword:00000001\n\"memLimit\"=dword:00000032\n\"extra\"=\"keep\"\n"
     "\"hdcheck\"=dword:00000001\n\"memcheck\"=dword:00000000\n"},
};

class SettingsSave : public SettingsStore, public testing::WithParamInterface<PageCase> {};

TEST_P(SettingsSave, WritesOnlyThePagesTwoValuesAndKeepsEverythingElse) {
  const std::string other = "[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"x\"=dword:00000001\n\n";
  WriteFile(HivePath(), kHeader + other + kSection + kStored + "\n");
  m_values = {.hdcheck = 0, .hdLimit = 40, .memcheck = 0, .memLimit = 50};
  EXPECT_TRUE(GetParam().save(m_values).ok());
  EXPECT_EQ(ReadFile(HivePath()), kHeader + other + kSection + GetParam().expectedValues + "\n");
}

INSTANTIATE_TEST_SUITE_P(All, SettingsSave, testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStore, AUserWhoCannotWriteTheMachineHiveKeepsTheValuesInTheirOwn) {
  WriteFile(HivePath(), Key("\"hdLimit\"=dword:0000000a\n\"memLimit\"=dword:0000000b\n"));
  WriteFile(m_dir / "plainfile", "x");
  {
    // The machine-wide directory is not this user's to write.
    systest::ScopedEnv env("XDG_CONFIG_DIRS", (m_dir / "plainfile").c_str());
    m_values = {.hdcheck = 0, .hdLimit = 12, .memcheck = 1, .memLimit = 33};
    EXPECT_TRUE(monitor::SaveDiskSettings(m_values).ok());
  }
  EXPECT_EQ(ReadFile(UserHivePath()),
            std::string(kHeader) +
                "[HKEY_LOCAL_MACHINE\\software\\Calverra\\Vivur Overi Zuvurirezi]\n"
                "\"hdLimit\"=dword:0000000c\n\"hdcheck\"=dword:00000000\n\n");
  // The user's values first, the machine's for the rest, the defaults for what neither has.
  m_values = monitor::LoadNotificationSettings();
  ExpectSettings(m_values, 0, 12, 1, 11);
}

TEST_F(SettingsStore, ASaveThatCannotWriteChangesNothingAndKeepsTheValues) {
  struct Case {
    const char* name;
    std::string configDir;  // XDG_CONFIG_DIRS for the save
    std::string hive;       // what is at the hive path first ("" = nothing)
  };
  WriteFile(m_dir / "plainfile", "x");
  const Case cases[] = {
      {"DirectoryCannotBeMade", m_dir / "plainfile", ""},
      {"MalformedFileKept", m_dir.path(), Key("\"hdLimit\"=dword:0000000a\n\"mem")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    systest::ScopedEnv env("XDG_CONFIG_DIRS", c.configDir.c_str());
    // Nor can the user's own hive be made.
    systest::ScopedEnv home("XDG_CONFIG_HOME", (m_dir / "plainfile").c_str());
    if (!c.hive.empty()) WriteFile(HivePath(), c.hive);
    m_values = {.hdcheck = 1, .hdLimit = 20, .memcheck = 0, .memLimit = 30};
    EXPECT_FALSE(monitor::SaveDiskSettings(m_values).ok());
    EXPECT_FALSE(monitor::SaveMemorySettings(m_values).ok());
    ExpectSettings(m_values, 1, 20, 0, 30);
    if (!c.hive.empty()) {
      EXPECT_EQ(ReadFile(HivePath()), c.hive);
    }
  }
}

TEST_F(SettingsStore, TheTrayIsOffUnlessAStoredDwordTurnsItOn) {
  EXPECT_FALSE(monitor::LoadTraySetting()) << "a clean machine";
  const struct {
    const char* values;
    bool on;
  } cases[] = {
      {"\"TrayIcon\"=dword:00000001\n", true},
      {"\"trayicon\"=dword:00000002\n", true},
      {"\"TrayIcon\"=dword:00000000\n", false},
      {"\"TrayIcon\"=\"1\"\n", false},
      {"\"hdLimit\"=dword:00000001\n", false},
  };
  for (const auto& c : cases) {
    WriteFile(HivePath(), Key(c.values));
    EXPECT_EQ(monitor::LoadTraySetting(), c.on) << c.values;
  }
  // The notification values do not see it.
  ExpectSettings(monitor::LoadNotificationSettings(), 1, 1, 1, 5);
}

}  // namespace
