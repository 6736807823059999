// Program launch through the search path: found where PATH says, started with its bare name as
// its only argument, not found reported, and collected when it ends.
#include "launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_util.h"

namespace {

using systest::TempDir;

// Puts the probe program into `dir` under the name the program starts.
void InstallProbe(const std::string& dir) {
  ASSERT_EQ(::symlink(MBS_SPAWN_PROBE, (dir + "/qxr.exe").c_str()), 0);
}

TEST(Launch, FindsTheProgramThroughThePathAndPassesOnlyItsName) {
  TempDir empty, notExecutable, bin, out;
  systest::WriteFile(notExecutable / "qxr.exe", "#!/bin/sh\nexit 0\n");  // mode 0644
  InstallProbe(bin.path());
  systest::ScopedEnv probeOut("SPAWN_PROBE_OUT", (out / "report").c_str());
  systest::ScopedEnv path("PATH",
                          (empty.path() + ":" + notExecutable.path() + ":" + bin.path()).c_str());

  sys::PathLauncher launcher;
  ASSERT_TRUE(launcher.Launch("qxr.exe"));
  auto report = systest::AwaitFile(out / "report");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->substr(0, report->find("fd ")), "arg qxr.exe\n");
}

TEST(Launch, AProgramNotFoundIsReported) {
  TempDir empty;
  systest::ScopedEnv path("PATH", empty.path().c_str());
  sys::PathLauncher launcher;
  EXPECT_FALSE(launcher.Launch("qxr.exe"));
  EXPECT_FALSE(sys::SpawnDetached(empty / "qxr.exe", ""));
  EXPECT_FALSE(sys::SpawnDetached("", "/bin"));
}

TEST(Launch, AnEmptyPathEntryIsTheCurrentDirectory) {
  TempDir bin, out;
  InstallProbe(bin.path());
  systest::ScopedEnv probeOut("SPAWN_PROBE_OUT", (out / "report").c_str());
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(bin.path().c_str()), 0);
  auto pid = sys::SpawnDetached("qxr.exe", "/nonexistent:");
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_TRUE(pid);
  EXPECT_TRUE(systest::AwaitFile(out / "report"));
}

// Nothing waits for the program, yet it must not stay behind as a zombie once it has ended.
TEST(Launch, TheEndedProgramIsCollected) {
  TempDir bin, out;
  InstallProbe(bin.path());
  systest::ScopedEnv probeOut("SPAWN_PROBE_OUT", (out / "report").c_str());
  auto pid = sys::SpawnDetached("qxr.exe", bin.path());
  ASSERT_TRUE(pid);
  ASSERT_TRUE(systest::AwaitFile(out / "report"));
  const std::string proc = "/proc/" + std::to_string(*pid);
  bool gone = false;
  for (int i = 0; i < 2000 && !gone; ++i) {
    struct stat st {};
    gone = ::stat(proc.c_str(), &st) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "process " << *pid << " was left unreaped";
}

}  // namespace
