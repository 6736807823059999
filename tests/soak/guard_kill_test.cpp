// A vardmon killed outright while it holds the single-instance guard does not lock the program
// out: its lock file stays behind, but the kernel dropped the lock with the process.
#include <signal.h>

#include "soak_process.h"

namespace {

using soaktest::ProgramDirs;

constexpr int kStillRunningMs = 1500;

TEST(GuardKill, AStartAfterACopyKilledHoldingTheGuardRuns) {
  ProgramDirs dirs;
  ASSERT_TRUE(dirs.valid());
  const QProcessEnvironment env = dirs.Environment(soaktest::BoardFile("none.toml"));
  const std::string lockFile = dirs.Path("runtime/Brovik.lock");

  QProcess first;
  soaktest::StartProgram(first, "vardmon", {}, env);
  ASSERT_TRUE(soaktest::WaitForFlock(first, lockFile))
      << first.readAllStandardError().toStdString();
  // The guard works: a second copy ends at once with exit code 1.
  QProcess second;
  soaktest::StartProgram(second, "vardmon", {}, env);
  ASSERT_TRUE(second.waitForFinished(soaktest::kStartTimeoutMs));
  EXPECT_EQ(second.exitCode(), 1);

  const ino_t lockInode = soaktest::InodeOf(lockFile);
  ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGKILL), 0);
  ASSERT_TRUE(first.waitForFinished(soaktest::kStartTimeoutMs));
  EXPECT_EQ(first.exitStatus(), QProcess::CrashExit);
  // Nothing ran to tidy up: the lock file is still there.
  EXPECT_EQ(soaktest::InodeOf(lockFile), lockInode);

  QProcess next;
  soaktest::StartProgram(next, "vardmon", {}, env);
  ASSERT_TRUE(soaktest::WaitForFlock(next, lockFile)) << next.readAllStandardError().toStdString();
  EXPECT_EQ(soaktest::InodeOf(lockFile), lockInode) << "the left-behind file is taken again";
  EXPECT_FALSE(next.waitForFinished(kStillRunningMs)) << "exit code " << next.exitCode();
  EXPECT_EQ(next.state(), QProcess::Running);
  next.terminate();
  ASSERT_TRUE(next.waitForFinished(soaktest::kStartTimeoutMs));
}

}  // namespace
