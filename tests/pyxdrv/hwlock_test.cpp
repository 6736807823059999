// The hardware lock between programs: a second one is refused and told the holder, and the lock
// is free again however the holder ends.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hwlock.h"
#include "tempdir.h"

namespace pyxdrv {
namespace {

enum class HolderEnd { Exits, IsKilled };

struct HolderCase {
  const char* name;
  HolderEnd end;
};

class LockBetweenProcesses : public ::testing::TestWithParam<HolderCase> {};

TEST_P(LockBetweenProcesses, SecondProgramIsToldTheHolderUntilItEnds) {
  TempDir dir;
  const LockPlace place{dir.path(), getuid()};
  int ready[2], quit[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(quit), 0);

  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    HardwareLock lock;
    const char taken = lock.Acquire(place).outcome == HardwareLock::Outcome::Acquired ? 'y' : 'n';
    [[maybe_unused]] ssize_t ignored = write(ready[1], &taken, 1);
    char byte;
    ignored = read(quit[0], &byte, 1);
    _exit(0);  // no Release: the kernel must drop the lock with the process
  }

  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');

  HardwareLock second;
  const HardwareLock::Result refused = second.Acquire(place);
  EXPECT_EQ(refused.outcome, HardwareLock::Outcome::Held);
  EXPECT_EQ(refused.holder, holder);
  EXPECT_FALSE(second.held());

  if (GetParam().end == HolderEnd::IsKilled) {
    kill(holder, SIGKILL);
  } else {
    ASSERT_EQ(write(quit[1], "q", 1), 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);

  EXPECT_EQ(second.Acquire(place).outcome, HardwareLock::Outcome::Acquired);
  EXPECT_TRUE(second.held());
  for (int fd : {ready[0], ready[1], quit[0], quit[1]}) close(fd);
}

INSTANTIATE_TEST_SUITE_P(All, LockBetweenProcesses,
                         ::testing::Values(HolderCase{"HolderExits", HolderEnd::Exits},
                                           HolderCase{"HolderIsKilled", HolderEnd::IsKilled}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HardwareLock, ReleaseLetsTheNextOneInAndTheFileRecordsTheHolder) {
  TempDir dir;
  const LockPlace place{dir.File("run"), getuid()};  // missing: made on first use
  HardwareLock first, second;
  ASSERT_EQ(first.Acquire(place).outcome, HardwareLock::Outcome::Acquired);
  EXPECT_EQ(first.Acquire(place).outcome, HardwareLock::Outcome::Acquired);  // again: still ours
  EXPECT_EQ(second.Acquire(place).outcome, HardwareLock::Outcome::Held);
  first.Release();
  EXPECT_EQ(second.Acquire(place).outcome, HardwareLock::Outcome::Acquired);

  const std::string path = place.path();
  std::ifstream in(path);
  pid_t recorded = 0;
  in >> recorded;
  EXPECT_EQ(recorded, getpid());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const unsigned mask = static_cast<unsigned>(umask(umask(0)));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(place.directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u & ~mask);
}

// flock needs only an open descriptor: a lock file that another user may open at all lets that
// user hold the hardware. A file left readable by all is made the owner's alone; a process of
// another user is refused before it opens anything.
TEST(HardwareLock, IsTheOwnersAloneAndNoOtherUserHoldsIt) {
  TempDir dir;
  const LockPlace place{dir.path(), getuid()};
  dir.Write("pyxdrv.lock", "");
  ASSERT_EQ(chmod(place.path().c_str(), 0644), 0);
  HardwareLock lock;
  ASSERT_EQ(lock.Acquire(place).outcome, HardwareLock::Outcome::Acquired);
  struct stat info {};
  ASSERT_EQ(stat(place.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  lock.Release();

  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root (CI runs it as root)";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    HardwareLock theirs;
    const HardwareLock::Result result = theirs.Acquire(place);
    if (result.outcome != HardwareLock::Outcome::Failed) _exit(3);
    // Nor could it open the file itself, for reading or for writing.
    if (open(place.path().c_str(), O_RDONLY) >= 0 || errno != EACCES) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(lock.Acquire(place).outcome, HardwareLock::Outcome::Acquired);
}

// What another user could leave where the lock should be. The test's own user stands for root.
struct PlantedCase {
  const char* name;
  bool needsRoot;  // to give a file away to another user
  void (*plant)(const TempDir& dir, const std::string& path, const std::string& victim);
};

class LockRefusesPlantedFile : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(LockRefusesPlantedFile, FailsWithoutTouchingIt) {
  if (GetParam().needsRoot && geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  TempDir dir;
  const LockPlace place{dir.path(), getuid()};
  const std::string victim = dir.File("victim");
  GetParam().plant(dir, place.path(), victim);

  HardwareLock lock;
  const HardwareLock::Result result = lock.Acquire(place);
  EXPECT_EQ(result.outcome, HardwareLock::Outcome::Failed);
  EXPECT_FALSE(result.error.empty());
  EXPECT_FALSE(lock.held());
  if (GetParam().name != std::string("HardLink")) {
    EXPECT_FALSE(std::filesystem::exists(victim));  // a symbolic link is not followed
  }
}

const PlantedCase kPlantedCases[] = {
    {"SymbolicLink", false, [](const TempDir&, const std::string& path, const std::string& victim) {
       ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
     }},
    {"Fifo", false, [](const TempDir&, const std::string& path, const std::string&) {
       ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
     }},
    {"Directory", false, [](const TempDir&, const std::string& path, const std::string&) {
       ASSERT_TRUE(std::filesystem::create_directory(path));
     }},
    // A second name for the lock file, made where its owner could not see it, could be turned
    // against whoever takes the lock.
    {"HardLink", false, [](const TempDir& dir, const std::string& path, const std::string& victim) {
       dir.Write("victim", "");
       ASSERT_EQ(link(victim.c_str(), path.c_str()), 0);
     }},
    {"OwnedByAnotherUser", true, [](const TempDir& dir, const std::string& path,
                                    const std::string&) {
       dir.Write("pyxdrv.lock", "");
       ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
     }},
};

INSTANTIATE_TEST_SUITE_P(All, LockRefusesPlantedFile, ::testing::ValuesIn(kPlantedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A lock directory that someone else can write, such as the sticky, world-writable /run/lock,
// lets anyone plant or hold the lock: it is refused before any file in it is opened.
struct DirectoryCase {
  const char* name;
  mode_t mode;
  bool ownedByAnother;  // the place names another owner than the directory's
};

class LockRefusesSharedDirectory : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(LockRefusesSharedDirectory, FailsAndCreatesNothing) {
  TempDir dir;
  const std::string lockDir = dir.File("run");
  ASSERT_EQ(mkdir(lockDir.c_str(), 0700), 0);
  ASSERT_EQ(chmod(lockDir.c_str(), GetParam().mode), 0);
  const LockPlace place{lockDir, GetParam().ownedByAnother ? getuid() + 1 : getuid()};

  HardwareLock lock;
  const HardwareLock::Result result = lock.Acquire(place);
  EXPECT_EQ(result.outcome, HardwareLock::Outcome::Failed);
  EXPECT_NE(result.error.find("the lock directory " + lockDir + " is not"), std::string::npos)
      << result.error;
  EXPECT_FALSE(std::filesystem::exists(place.path()));
}

INSTANTIATE_TEST_SUITE_P(
    All, LockRefusesSharedDirectory,
    ::testing::Values(DirectoryCase{"WorldWritableSticky", 01777, false},
                      DirectoryCase{"GroupWritable", 0775, false},
                      DirectoryCase{"AnotherUsers", 0755, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HardwareLock, DirectoryGivenAsALinkIsRefused) {
  TempDir dir;
  const std::string real = dir.File("real"), linked = dir.File("linked");
  ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
  ASSERT_EQ(symlink(real.c_str(), linked.c_str()), 0);
  HardwareLock lock;
  EXPECT_EQ(lock.Acquire(LockPlace{linked, getuid()}).outcome, HardwareLock::Outcome::Failed);
  EXPECT_FALSE(std::filesystem::exists(real + "/pyxdrv.lock"));
}

}  // namespace
}  // namespace pyxdrv
