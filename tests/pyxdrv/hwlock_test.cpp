// The hardware lock between programs: a second one is refused and told the holder, and the lock
// is free again however the holder ends.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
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
  const std::string path = dir.File("pyxdrv.lock");
  int ready[2], quit[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(quit), 0);

  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    HardwareLock lock;
    const char taken = lock.Acquire(path).outcome == HardwareLock::Outcome::Acquired ? 'y' : 'n';
    [[maybe_unused]] ssize_t ignored = write(ready[1], &taken, 1);
    char byte;
    ignored = read(quit[0], &byte, 1);
    _exit(0);  // no Release: the kernel must drop the lock with the process
  }

  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');

  HardwareLock second;
  const HardwareLock::Result refused = second.Acquire(path);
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

  EXPECT_EQ(second.Acquire(path).outcome, HardwareLock::Outcome::Acquired);
  EXPECT_TRUE(second.held());
  for (int fd : {ready[0], ready[1], quit[0], quit[1]}) close(fd);
}

INSTANTIATE_TEST_SUITE_P(All, LockBetweenProcesses,
                         ::testing::Values(HolderCase{"HolderExits", HolderEnd::Exits},
                                           HolderCase{"HolderIsKilled", HolderEnd::IsKilled}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HardwareLock, ReleaseLetsTheNextOneInAndTheFileRecordsTheHolder) {
  TempDir dir;
  const std::string path = dir.File("pyxdrv.lock");
  HardwareLock first, second;
  ASSERT_EQ(first.Acquire(path).outcome, HardwareLock::Outcome::Acquired);
  EXPECT_EQ(first.Acquire(path).outcome, HardwareLock::Outcome::Acquired);  // again: still ours
  EXPECT_EQ(second.Acquire(path).outcome, HardwareLock::Outcome::Held);
  first.Release();
  EXPECT_EQ(second.Acquire(path).outcome, HardwareLock::Outcome::Acquired);

  std::ifstream in(path);
  pid_t recorded = 0;
  in >> recorded;
  EXPECT_EQ(recorded, getpid());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u & ~static_cast<unsigned>(umask(umask(0))));
}

struct PlantedCase {
  const char* name;
  void (*plant)(const std::string& path, const std::string& victim);
};

class LockRefusesPlantedFile : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(LockRefusesPlantedFile, FailsWithoutTouchingIt) {
  TempDir dir;
  const std::string path = dir.File("pyxdrv.lock");
  const std::string victim = dir.File("victim");
  GetParam().plant(path, victim);

  HardwareLock lock;
  const HardwareLock::Result result = lock.Acquire(path);
  EXPECT_EQ(result.outcome, HardwareLock::Outcome::Failed);
  EXPECT_FALSE(result.error.empty());
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(std::filesystem::exists(victim));  // a symbolic link is not followed
}

const PlantedCase kPlantedCases[] = {
    {"SymbolicLink", [](const std::string& path, const std::string& victim) {
       ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
     }},
    {"Fifo", [](const std::string& path, const std::string&) {
       ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
     }},
    {"Directory", [](const std::string& path, const std::string&) {
       ASSERT_TRUE(std::filesystem::create_directory(path));
     }},
};

INSTANTIATE_TEST_SUITE_P(All, LockRefusesPlantedFile, ::testing::ValuesIn(kPlantedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pyxdrv
