// The single-instance guard: a second holder is refused, also in another process; the guard
// comes free when its holder ends, however it ends; links are not followed; programs the
// holder starts do not hold it; and no other user can take the directory its lock lives in.
#include "instance_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launch.h"
#include "test_util.h"

namespace {

using sys::GuardResult;
using sys::InstanceGuard;
using systest::TempDir;

// Runs Acquire in a child process and returns what it got.
GuardResult AcquireInChild(const std::string& dir) {
  pid_t pid = ::fork();
  if (pid == 0) {
    InstanceGuard guard;
    ::_exit(static_cast<int>(guard.Acquire(dir, "Brovik").result));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<GuardResult>(WEXITSTATUS(status));
}

TEST(InstanceGuard, ASecondHolderFindsItHeldInThisProcessAndInAnother) {
  TempDir dir;
  InstanceGuard first;
  ASSERT_EQ(first.Acquire(dir.path(), "Brovik").result, GuardResult::Acquired);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "Brovik.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  InstanceGuard second;
  EXPECT_EQ(second.Acquire(dir.path(), "Brovik").result, GuardResult::AlreadyHeld);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(AcquireInChild(dir.path()), GuardResult::AlreadyHeld);
  // Another name is another guard.
  InstanceGuard other;
  EXPECT_EQ(other.Acquire(dir.path(), "Other").result, GuardResult::Acquired);
}

enum class HolderEnd { Exit, Sigkill };

class GuardHolderEnds : public testing::TestWithParam<HolderEnd> {};

TEST_P(GuardHolderEnds, TheGuardComesFree) {
  TempDir dir;
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    InstanceGuard guard;
    char result = static_cast<char>(guard.Acquire(dir.path(), "Brovik").result);
    (void)!::write(ready[1], &result, 1);
    (void)!::read(release[0], &result, 1);  // blocks until told to exit, or killed
    ::_exit(0);
  }
  char result = -1;
  ASSERT_EQ(::read(ready[0], &result, 1), 1);
  ASSERT_EQ(static_cast<GuardResult>(result), GuardResult::Acquired);
  InstanceGuard mine;
  EXPECT_EQ(mine.Acquire(dir.path(), "Brovik").result, GuardResult::AlreadyHeld);

  if (GetParam() == HolderEnd::Sigkill) {
    ::kill(pid, SIGKILL);
  } else {
    ASSERT_EQ(::write(release[1], "x", 1), 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(mine.Acquire(dir.path(), "Brovik").result, GuardResult::Acquired);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(All, GuardHolderEnds, testing::Values(HolderEnd::Exit, HolderEnd::Sigkill),
                         [](const auto& info) {
                           return info.param == HolderEnd::Exit ? "Exit" : "Sigkill";
                         });

TEST(InstanceGuard, ASymbolicLinkAtTheLockPathIsNotFollowed) {
  TempDir dir;
  for (bool targetExists : {false, true}) {
    const std::string target = dir / "target";
    if (targetExists) systest::WriteFile(target, "keep");
    ::unlink((dir / "Brovik.lock").c_str());
    ASSERT_EQ(::symlink(target.c_str(), (dir / "Brovik.lock").c_str()), 0);
    InstanceGuard guard;
    sys::GuardOutcome outcome = guard.Acquire(dir.path(), "Brovik");
    EXPECT_EQ(outcome.result, GuardResult::Failed);
    EXPECT_NE(outcome.reason.find("symbolic link"), std::string::npos) << outcome.reason;
    EXPECT_EQ(systest::ReadFile(target),
              targetExists ? std::optional<std::string>("keep") : std::nullopt);
  }
}

TEST(InstanceGuard, FailsWithAReasonWhereNoLockFileCanBe) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "Fifo.lock").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {dir / "missing", "Brovik"},  // no such directory
      {dir.path(), "Fifo"},         // not a regular file; must not hang either
      {dir.path(), "a/b"},          // not a plain name
  };
  for (const auto& [lockDir, name] : cases) {
    InstanceGuard guard;
    sys::GuardOutcome outcome = guard.Acquire(lockDir, name);
    EXPECT_EQ(outcome.result, GuardResult::Failed) << lockDir << " " << name;
    EXPECT_FALSE(outcome.reason.empty());
  }
}

// A started program inheriting the lock would keep the guard held after this process ends, and
// no new copy could start while it runs.
TEST(InstanceGuard, ProgramsStartedByTheHolderDoNotHoldIt) {
  TempDir dir;
  InstanceGuard guard;
  ASSERT_EQ(guard.Acquire(dir.path(), "Brovik").result, GuardResult::Acquired);
  systest::ScopedEnv out("SPAWN_PROBE_OUT", (dir / "report").c_str());
  ASSERT_TRUE(sys::SpawnDetached(MBS_SPAWN_PROBE));
  auto report = systest::AwaitFile(dir / "report");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->find("Brovik.lock"), std::string::npos) << *report;
}

enum class Chosen { RuntimeDir, Shared, Private, None };

struct LockDirCase {
  const char* name;
  const char* runtimeDir;    // "<tmp>" is replaced by a fresh temporary directory
  const char* prepareShared;  // what is at the shared name first: "", "0700", "0755", "link",
                              // "file", "other-user"
  const char* preparePrivate;  // the same for the private directory
  Chosen chosen;
};

// Another user's directory at the shared name is the squatting case; the rest are the same
// trouble made by this user or by accident, and must not stop the guard either.
const LockDirCase kLockDirCases[] = {
    {"RuntimeDirUsed", "<tmp>", "", "", Chosen::RuntimeDir},
    {"UnsetUsesShared", nullptr, "", "", Chosen::Shared},
    {"EmptyUsesShared", "", "", "", Chosen::Shared},
    {"RelativeUsesShared", "run", "", "", Chosen::Shared},
    {"SharedAlreadyThere", nullptr, "0700", "", Chosen::Shared},
    {"SharedOfAnotherUser", nullptr, "other-user", "", Chosen::Private},
    {"SharedOpenToOthers", nullptr, "0755", "", Chosen::Private},
    {"SharedIsALink", nullptr, "link", "", Chosen::Private},
    {"SharedIsAFile", nullptr, "file", "", Chosen::Private},
    {"PrivateAlreadyThere", nullptr, "link", "0700", Chosen::Private},
    {"BothTaken", nullptr, "other-user", "link", Chosen::None},
    {"PrivateOpenToOthers", nullptr, "file", "0755", Chosen::None},
};

class LockDirectory : public testing::TestWithParam<LockDirCase> {};

// Puts at `path` what `how` names; false when that needs rights this process lacks.
bool Prepare(const std::string& path, const std::string& how, const std::string& scratch) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  if (how == "0700" || how == "0755") {
    EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(::chmod(path.c_str(), how == "0700" ? 0700 : 0755), 0);
  } else if (how == "link") {
    EXPECT_EQ(::mkdir(scratch.c_str(), 0700), 0);
    EXPECT_EQ(::symlink(scratch.c_str(), path.c_str()), 0);
  } else if (how == "file") {
    systest::WriteFile(path, "");
  } else if (how == "other-user") {
    if (::geteuid() != 0) return false;
    constexpr uid_t kNobody = 65534;
    EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  }
  return true;
}

TEST_P(LockDirectory, IsTheRuntimeDirOrAPrivateOneNoOtherUserCanTake) {
  const LockDirCase& c = GetParam();
  TempDir base, home, runtime;
  const std::string shared = base / ("vardmon-" + std::to_string(::getuid()));
  const std::string privateDir = home / ".cache/vardmon";
  if (!Prepare(shared, c.prepareShared, base / "real") ||
      !Prepare(privateDir, c.preparePrivate, home / "real")) {
    GTEST_SKIP() << "needs root to create a directory owned by another user";
  }
  std::string runtimeDir = c.runtimeDir && std::string(c.runtimeDir) == "<tmp>"
                               ? runtime.path()
                               : (c.runtimeDir ? c.runtimeDir : "");
  std::string error;
  auto dir = sys::ResolveLockDirectory(c.runtimeDir ? runtimeDir.c_str() : nullptr, base.path(),
                                       privateDir, &error);
  if (c.chosen == Chosen::None) {
    ASSERT_FALSE(dir) << *dir;
    EXPECT_NE(error.find(shared), std::string::npos) << error;
    EXPECT_NE(error.find(privateDir), std::string::npos) << error;
    return;
  }
  ASSERT_TRUE(dir) << error;
  const std::string expected = c.chosen == Chosen::RuntimeDir ? runtime.path()
                               : c.chosen == Chosen::Shared   ? shared
                                                              : privateDir;
  EXPECT_EQ(*dir, expected);
  if (c.chosen != Chosen::RuntimeDir) {
    struct stat st {};
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    InstanceGuard guard;
    EXPECT_EQ(guard.Acquire(*dir, "Brovik").result, GuardResult::Acquired);
  }
}

INSTANTIATE_TEST_SUITE_P(All, LockDirectory, testing::ValuesIn(kLockDirCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimeDirGuardService, HoldsUntilTheProcessEnds) {
  TempDir dir;
  systest::ScopedEnv env("XDG_RUNTIME_DIR", dir.path().c_str());
  sys::RuntimeDirGuardService service;
  EXPECT_EQ(service.Hold("Brovik").result, GuardResult::Acquired);
  EXPECT_EQ(service.Hold("Brovik").result, GuardResult::AlreadyHeld);
  EXPECT_EQ(AcquireInChild(dir.path()), GuardResult::AlreadyHeld);
}

}  // namespace
