// The registry store on a hive file: where the file lives, what a write keeps, files that cannot
// be understood, and writers killed in the middle of a write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "registry.h"
#include "test_util.h"

namespace {

using sys::HiveFileStore;
using sys::RegError;
using sys::RegNamedValue;
using sys::RegValue;
using systest::ReadFile;
using systest::TempDir;
using systest::WriteFile;

struct PathCase {
  const char* name;
  const char* xdgConfigDirs;  // nullptr: unset
  const char* hivePath;
};

const PathCase kPathCases[] = {
    {"Unset", nullptr, "/etc/xdg/vardmon/HKEY_LOCAL_MACHINE.reg"},
    {"Empty", "", "/etc/xdg/vardmon/HKEY_LOCAL_MACHINE.reg"},
    {"One", "/opt/conf", "/opt/conf/vardmon/HKEY_LOCAL_MACHINE.reg"},
    {"FirstOfSeveral", "/a:/b", "/a/vardmon/HKEY_LOCAL_MACHINE.reg"},
    {"TrailingSlash", "/a//:/b", "/a/vardmon/HKEY_LOCAL_MACHINE.reg"},
    {"EmptyAndRelativeSkipped", "::conf:/c", "/c/vardmon/HKEY_LOCAL_MACHINE.reg"},
    {"OnlyRelative", "conf", "/etc/xdg/vardmon/HKEY_LOCAL_MACHINE.reg"},
    {"Root", "/", "/vardmon/HKEY_LOCAL_MACHINE.reg"},
};

class MachineHivePath : public testing::TestWithParam<PathCase> {};

TEST_P(MachineHivePath, IsInTheFirstAbsoluteConfigDirectory) {
  EXPECT_EQ(sys::MachineHivePathFrom(GetParam().xdgConfigDirs), GetParam().hivePath);
}

INSTANTIATE_TEST_SUITE_P(All, MachineHivePath, testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MachineHiveStore, FollowsTheEnvironmentOnEveryCall) {
  TempDir first, second;
  sys::MachineHiveStore store;
  const RegNamedValue value[] = {{"v", RegValue::Dword(1)}};
  {
    systest::ScopedEnv env("XDG_CONFIG_DIRS", (first.path() + ":" + second.path()).c_str());
    ASSERT_TRUE(store.SetValues("K", value).ok());
  }
  systest::ScopedEnv env("XDG_CONFIG_DIRS", second.path().c_str());
  EXPECT_FALSE(store.ReadKey("K"));
  EXPECT_TRUE(ReadFile(first / "vardmon/HKEY_LOCAL_MACHINE.reg"));
}

struct UserPathCase {
  const char* name;
  const char* xdgConfigHome;  // nullptr: unset
  const char* home;
  const char* hivePath;       // "": none
};

TEST(UserHivePath, IsInTheUsersConfigDirectory) {
  const UserPathCase cases[] = {
      {"ConfigHome", "/x/cfg", "/home/u", "/x/cfg/vardmon/HKEY_LOCAL_MACHINE.reg"},
      {"ConfigHomeTrailingSlash", "/x/cfg//", "/home/u", "/x/cfg/vardmon/HKEY_LOCAL_MACHINE.reg"},
      {"Unset", nullptr, "/home/u", "/home/u/.config/vardmon/HKEY_LOCAL_MACHINE.reg"},
      {"Empty", "", "/home/u/", "/home/u/.config/vardmon/HKEY_LOCAL_MACHINE.reg"},
      {"RelativeIgnored", "cfg", "/home/u", "/home/u/.config/vardmon/HKEY_LOCAL_MACHINE.reg"},
      {"RootHome", nullptr, "/", "/.config/vardmon/HKEY_LOCAL_MACHINE.reg"},
      {"NoHome", nullptr, nullptr, ""},
      {"RelativeHome", nullptr, "home", ""},
  };
  for (const UserPathCase& c : cases) {
    EXPECT_EQ(sys::UserHivePathFrom(c.xdgConfigHome, c.home), c.hivePath) << c.name;
  }
}

// The user's hive over the machine-wide one, both in a temporary directory.
class UserAndMachine : public testing::Test {
 protected:
  std::string UserPath() const { return m_dir / "user/vardmon/HKEY_LOCAL_MACHINE.reg"; }
  std::string MachinePath() const { return m_dir / "machine/vardmon/HKEY_LOCAL_MACHINE.reg"; }
  static std::string Key(const std::string& values) {
    return "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n" + values + "\n";
  }

  TempDir m_dir;
  std::string m_user = UserPath();
  std::string m_machine = MachinePath();
  sys::UserAndMachineHiveStore m_store{[this] { return m_user; }, [this] { return m_machine; }};
};

TEST_F(UserAndMachine, TheUsersValuesComeFirstAndTheMachinesFillIn) {
  WriteFile(MachinePath(), Key("\"a\"=dword:00000001\n\"b\"=dword:00000002"));
  WriteFile(UserPath(), Key("\"B\"=dword:00000014\n\"c\"=dword:00000015"));
  const std::optional<sys::RegKeyValues> key = m_store.ReadKey("K");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Find("a")->dword, 1u);
  EXPECT_EQ(key->Find("b")->dword, 20u) << "names compare without case";
  EXPECT_EQ(key->Find("c")->dword, 21u);
  EXPECT_EQ(key->values.size(), 3u);
  EXPECT_FALSE(m_store.ReadKey("Other"));
}

TEST_F(UserAndMachine, ASaveGoesToTheMachineHiveOrToTheUsersWhenThatCannotBeWritten) {
  const RegNamedValue first[] = {{"a", RegValue::Dword(1)}};
  ASSERT_TRUE(m_store.SetValues("K", first).ok());
  EXPECT_TRUE(ReadFile(MachinePath()));
  EXPECT_FALSE(ReadFile(UserPath()));

  // The machine-wide directory cannot be made: the user's own hive takes the values, private.
  WriteFile(m_dir / "plainfile", "x");
  m_machine = m_dir / "plainfile/vardmon/HKEY_LOCAL_MACHINE.reg";
  const RegNamedValue second[] = {{"a", RegValue::Dword(2)}};
  ASSERT_TRUE(m_store.SetValues("K", second).ok());
  EXPECT_EQ(m_store.ReadKey("K")->Find("a")->dword, 2u);
  struct stat st {};
  ASSERT_EQ(::stat(UserPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((m_dir / "user/vardmon").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Once the user's hive holds the key, saves stay there, also when the machine's could take
  // them: what is read first is what was saved last.
  m_machine = MachinePath();
  const RegNamedValue third[] = {{"a", RegValue::Dword(3)}};
  ASSERT_TRUE(m_store.SetValues("K", third).ok());
  EXPECT_EQ(m_store.ReadKey("K")->Find("a")->dword, 3u);
  EXPECT_EQ(HiveFileStore(MachinePath()).ReadKey("K")->Find("a")->dword, 1u);
}

TEST_F(UserAndMachine, AMalformedMachineHiveIsKeptAndTheUsersTakesTheSave) {
  const std::string malformed = Key("\"a\"=dword:0000");
  WriteFile(MachinePath(), malformed);
  const RegNamedValue values[] = {{"a", RegValue::Dword(7)}};
  ASSERT_TRUE(m_store.SetValues("K", values).ok());
  EXPECT_EQ(ReadFile(MachinePath()), malformed);
  EXPECT_EQ(m_store.ReadKey("K")->Find("a")->dword, 7u);
}

TEST_F(UserAndMachine, ASaveNeitherHiveTakesFailsNamingBoth) {
  WriteFile(m_dir / "plainfile", "x");
  m_machine = m_dir / "plainfile/m/HKEY_LOCAL_MACHINE.reg";
  m_user = m_dir / "plainfile/u/HKEY_LOCAL_MACHINE.reg";
  const RegNamedValue values[] = {{"a", RegValue::Dword(1)}};
  const sys::RegStatus status = m_store.SetValues("K", values);
  EXPECT_EQ(status.error, RegError::WriteFailed);
  EXPECT_NE(status.reason.find("plainfile/m"), std::string::npos) << status.reason;
  EXPECT_NE(status.reason.find("plainfile/u"), std::string::npos) << status.reason;

  // Without a home directory there is no user's hive: the machine's failure is the answer.
  m_user = "";
  EXPECT_EQ(m_store.SetValues("K", values).error, RegError::WriteFailed);
  EXPECT_FALSE(m_store.ReadKey("K"));
}

const std::string kOthers =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
    "; a comment\n"
    "\"Blob\"=hex:01,02,\\\n"
    "  03\n"
    "\"Text\"=\"a \\\"b\\\"\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Mine]\n"
    "\"Keep\"=dword:00000003\n"
    "\n";

TEST(HiveFileStore, FirstWriteCreatesDirectoryAndFile) {
  TempDir dir;
  HiveFileStore store(dir / "sub/dir/hive.reg");
  EXPECT_FALSE(store.ReadKey("Software\\Mine"));
  const RegNamedValue values[] = {{"a", RegValue::Dword(0xA)}, {"b", RegValue::String("x")}};
  ASSERT_TRUE(store.SetValues("Software\\Mine", values).ok());
  EXPECT_EQ(ReadFile(dir / "sub/dir/hive.reg"),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Mine]\n\"a\"=dword:0000000a\n\"b\"=\"x\"\n\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "sub/dir/hive.reg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  auto key = store.ReadKey("SOFTWARE\\MINE");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->values.size(), 2u);
}

TEST(HiveFileStore, WriteKeepsEveryOtherKeyAndValueAsWritten) {
  TempDir dir;
  WriteFile(dir / "hive.reg", kOthers);
  ::chmod((dir / "hive.reg").c_str(), 0640);
  HiveFileStore store(dir / "hive.reg");
  const RegNamedValue values[] = {{"New", RegValue::Dword(1)}};
  ASSERT_TRUE(store.SetValues("software\\mine", values).ok());
  std::string expected = kOthers;
  expected.insert(expected.size() - 1, "\"New\"=dword:00000001\n");
  EXPECT_EQ(ReadFile(dir / "hive.reg"), expected);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "hive.reg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file's mode is kept";
}

TEST(HiveFileStore, ASymbolicLinkAtThePathIsReplacedNotWrittenThrough) {
  TempDir dir;
  WriteFile(dir / "elsewhere", "not a hive\n");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "hive.reg").c_str()), 0);
  HiveFileStore store(dir / "hive.reg");
  // The link's target is no hive, so nothing is written at all ...
  const RegNamedValue values[] = {{"v", RegValue::Dword(1)}};
  EXPECT_EQ(store.SetValues("K", values).error, RegError::Malformed);
  // ... and with a hive behind it, the link is replaced and its target left alone.
  WriteFile(dir / "elsewhere", kOthers);
  ASSERT_TRUE(store.SetValues("K", values).ok());
  EXPECT_EQ(ReadFile(dir / "elsewhere"), kOthers);
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "hive.reg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

std::string HugeButWellFormed() {
  std::string text = kOthers;
  while (text.size() <= sys::kMaxHiveBytes) text += "; " + std::string(200, 'x') + "\n";
  return text;
}

struct BadFileCase {
  const char* name;
  std::string content;  // empty: a FIFO at the path
  RegError error;
};

const char kBinary[] = "Windows Registry Editor Version 5.00\n\n[\0\xff\xfe]\n";

const BadFileCase kBadFiles[] = {
    {"Truncated", kOthers.substr(0, kOthers.size() - 30), RegError::Malformed},
    {"Binary", std::string(kBinary, sizeof kBinary - 1), RegError::Malformed},
    {"NotAHive", "hdLimit=5\n", RegError::Malformed},
    {"Huge", HugeButWellFormed(), RegError::TooLarge},
    {"Fifo", "", RegError::Unreadable},
};

class HiveBadFile : public testing::TestWithParam<BadFileCase> {};

// A file that cannot be understood reads as absent values, and a write leaves it as it is: what
// it holds may still be wanted, and rewriting it would lose it.
TEST_P(HiveBadFile, ReadsAsAbsentAndIsNeverWrittenOver) {
  TempDir dir;
  const std::string path = dir / "hive.reg";
  if (GetParam().content.empty()) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  } else {
    WriteFile(path, GetParam().content);
  }
  HiveFileStore store(path);
  EXPECT_FALSE(store.ReadKey("Software\\Mine"));
  EXPECT_FALSE(store.ReadKey("Software\\Other"));
  const RegNamedValue values[] = {{"Keep", RegValue::Dword(4)}};
  sys::RegStatus status = store.SetValues("Software\\Mine", values);
  EXPECT_EQ(status.error, GetParam().error);
  EXPECT_NE(status.reason.find(path), std::string::npos) << status.reason;
  if (GetParam().content.empty()) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  } else {
    EXPECT_EQ(ReadFile(path), GetParam().content);
  }
}

INSTANTIATE_TEST_SUITE_P(All, HiveBadFile, testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HiveFileStore, AWriteThatWouldPassTheSizeCapIsRefused) {
  TempDir dir;
  std::string text = kOthers;
  while (text.size() < sys::kMaxHiveBytes - 100) text += "; " + std::string(100, 'x') + "\n";
  WriteFile(dir / "hive.reg", text);
  HiveFileStore store(dir / "hive.reg");
  const RegNamedValue values[] = {{"Long", RegValue::String(std::string(200, 'y'))}};
  EXPECT_EQ(store.SetValues("Software\\Mine", values).error, RegError::TooLarge);
  EXPECT_EQ(ReadFile(dir / "hive.reg"), text);
  EXPECT_TRUE(store.ReadKey("Software\\Mine"));
}

TEST(HiveFileStore, ADirectoryThatCannotBeMadeFailsTheWrite) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  HiveFileStore store(dir / "file/vardmon/hive.reg");
  const RegNamedValue values[] = {{"v", RegValue::Dword(1)}};
  sys::RegStatus status = store.SetValues("K", values);
  EXPECT_EQ(status.error, RegError::WriteFailed);
  EXPECT_FALSE(status.reason.empty());
  EXPECT_EQ(ReadFile(dir / "file"), "x");
}

// Writers in several processes saving at once: each save reads the file, adds one value and
// replaces the file, and every value of every writer is there at the end.
TEST(HiveFileStore, WritersSavingAtOnceKeepEachOthersValues) {
  TempDir dir;
  const std::string path = dir / "hive.reg";
  constexpr int kWriters = 4, kSaves = 60;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char byte;
      (void)!::read(start[0], &byte, 1);  // all start together, when the pipe closes
      HiveFileStore store(path);
      int failed = 0;
      for (int s = 0; s < kSaves; ++s) {
        const RegNamedValue value[] = {
            {"w" + std::to_string(w) + "_" + std::to_string(s), RegValue::Dword(1)}};
        failed += !store.SetValues("Software\\Mine", value).ok();
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    writers.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
  }
  auto key = HiveFileStore(path).ReadKey("Software\\Mine");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->values.size(), std::size_t{kWriters * kSaves}) << "saves were lost";
}

// Temporary files of writers killed in mid-write are removed by the next writer; other files
// beside the hive, also ones that look almost the same, stay.
TEST(HiveFileStore, TheNextWriterRemovesStaleTemporaryFiles) {
  TempDir dir;
  WriteFile(dir / "hive.reg", kOthers);
  const std::string stale[] = {".hive.reg.a1B2c3", ".hive.reg.ZZZZZZ"};
  const std::string kept[] = {".hive.reg.a1B2c", ".hive.reg.a1B2c3d", ".hive.reg.a1-2c3",
                              ".other.reg.a1B2c3", "hive.reg.a1B2c3", ".hive.reg.dir123"};
  for (const auto& name : stale) WriteFile(dir / name, "half a hive");
  for (const auto& name : kept) {
    if (name == ".hive.reg.dir123") {
      ASSERT_EQ(::mkdir((dir / name).c_str(), 0700), 0);
    } else {
      WriteFile(dir / name, "keep");
    }
  }
  const RegNamedValue values[] = {{"v", RegValue::Dword(1)}};
  ASSERT_TRUE(HiveFileStore(dir / "hive.reg").SetValues("K", values).ok());
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

// A writer killed at any moment leaves the old file or the new one: the other keys intact and
// the counter it was raising at a value it wrote whole. Kills a writer `rounds` times (more when
// too few kills landed inside a write), at random points drawn from `seed`.
void KillWritersAtRandomPoints(int rounds, uint32_t seed) {
  TempDir dir;
  const std::string path = dir / "hive.reg";
  sys::Hive base;
  for (int k = 0; k < 20; ++k) {
    std::vector<RegNamedValue> values;
    for (int v = 0; v < 20; ++v) {
      values.push_back(
          {"Value" + std::to_string(v), RegValue::String(std::string(20, 'a' + k % 26))});
    }
    ASSERT_TRUE(base.SetValues("Software\\Key" + std::to_string(k), values).ok());
  }
  const std::string baseText = sys::FormatHive(base);
  WriteFile(path, baseText);

  // The writer reports each completed write on a pipe; each round waits for one, so the writer
  // is known to be in its loop, then kills it a random part of a write's duration later.
  std::mt19937 random(seed);
  std::chrono::microseconds writeTime{0};
  uint32_t lastCount = 0;
  // The rounds asked for, and more until some kills have landed inside a write (each leaves its
  // temporary file behind), with a bound for a machine where they never do.
  int interrupted = 0;
  for (int round = 0; round < rounds || (interrupted < 3 && round < 300); ++round) {
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    ::fcntl(done[1], F_SETFL, O_NONBLOCK);  // the writer never waits for the reader
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      HiveFileStore store(path);
      for (;;) {
        auto key = store.ReadKey("Counter");
        const RegValue* n = key ? key->Find("n") : nullptr;
        const RegNamedValue next[] = {{"n", RegValue::Dword(n ? n->dword + 1 : 1)}};
        store.SetValues("Counter", next);
        (void)!::write(done[1], "x", 1);
      }
    }
    ::close(done[1]);
    char byte;
    ASSERT_EQ(::read(done[0], &byte, 1), 1);
    if (round == 0) {
      auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(::read(done[0], &byte, 1), 1);
      writeTime = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start);
    }
    std::uniform_int_distribution<long> delay(0, writeTime.count() * 3 / 2);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(done[0]);

    auto text = ReadFile(path);
    ASSERT_TRUE(text) << "round " << round;
    auto parsed = sys::ParseHive(*text);
    ASSERT_TRUE(parsed.hive) << "round " << round << ": " << parsed.error;
    const sys::HiveKey* counter = parsed.hive->FindKey("Counter");
    uint32_t count = counter ? counter->entries.at(0).value.dword : 0;
    EXPECT_GE(count, lastCount) << "round " << round;
    lastCount = count;
    // Everything but the counter's section is the base file, byte for byte.
    std::string rest = *text;
    if (counter) rest.erase(rest.find("[HKEY_LOCAL_MACHINE\\Counter]"));
    ASSERT_EQ(rest, baseText) << "round " << round;

    // The next writer removes what a killed one left, so at most this round's file is there.
    int leftOver = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      leftOver += entry.path().filename().string().starts_with(".hive.reg.");
    }
    EXPECT_LE(leftOver, 1) << "round " << round;
    interrupted += leftOver;
  }
  EXPECT_GT(lastCount, 0u) << "the writer never completed a write";
  EXPECT_GT(interrupted, 0) << "no kill landed inside a write";
  ::testing::Test::RecordProperty("kills_inside_a_write", interrupted);
}

TEST(HiveFileStoreCrash, AKilledWriterLeavesTheOldFileOrTheNewOne) {
  KillWritersAtRandomPoints(30, 20240611);
}

// The same a few hundred times, so that kills land all over a write: before the temporary file
// is complete, between its flush and the rename, and after.
TEST(HiveFileStoreCrash, AFewHundredKilledWritersEachLeaveTheOldFileOrTheNewOne) {
  KillWritersAtRandomPoints(300, 20241107);
}

}  // namespace
