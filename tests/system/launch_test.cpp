// Program launch by absolute path: started with its file name as its only argument, never looked
// up on PATH, a missing program reported, and collected when it ends; and where a program the
// package installs beside this one is looked for.
#include "launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_util.h"

namespace {

using systest::TempDir;

// Puts the probe program into `dir` under the name the monitor starts.
std::string InstallProbe(const std::string& dir) {
  const std::string path = dir + "/qxr.exe";
  EXPECT_EQ(::symlink(MBS_SPAWN_PROBE, path.c_str()), 0);
  return path;
}

TEST(Launch, StartsTheProgramByItsPathAndPassesOnlyItsName) {
  TempDir bin, out;
  const std::string probe = InstallProbe(bin.path());
  systest::ScopedEnv probeOut("SPAWN_PROBE_OUT", (out / "report").c_str());
  sys::AbsolutePathLauncher launcher;
  ASSERT_TRUE(launcher.Launch(probe));
  auto report = systest::AwaitFile(out / "report");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->substr(0, report->find("fd ")), "arg qxr.exe\n");
}

// A name without a directory, or a path relative to the current directory, is what the caller's
// PATH or working directory would decide: refused, even with the program right there.
TEST(Launch, ANameOrRelativePathIsRefusedWhateverPathOrTheCurrentDirectoryHold) {
  TempDir bin, out;
  InstallProbe(bin.path());
  systest::ScopedEnv probeOut("SPAWN_PROBE_OUT", (out / "report").c_str());
  systest::ScopedEnv path("PATH", bin.path().c_str());
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(bin.path().c_str()), 0);
  sys::AbsolutePathLauncher launcher;
  for (const char* program : {"qxr.exe", "./qxr.exe", ""}) {
    EXPECT_FALSE(launcher.Launch(program)) << program;
  }
  ASSERT_EQ(::chdir(cwd), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  struct stat st {};
  EXPECT_NE(::stat((out / "report").c_str(), &st), 0) << "a refused launch started the program";
}

TEST(Launch, AMissingOrUnusableProgramIsReported) {
  TempDir empty, notExecutable;
  systest::WriteFile(notExecutable / "qxr.exe", "#!/bin/sh\nexit 0\n");  // mode 0644
  EXPECT_FALSE(sys::SpawnDetached(empty / "qxr.exe"));
  EXPECT_FALSE(sys::SpawnDetached(notExecutable / "qxr.exe"));
  EXPECT_FALSE(sys::SpawnDetached(empty.path()));
}

// Nothing waits for the program, yet it must not stay behind as a zombie once it has ended.
TEST(Launch, TheEndedProgramIsCollected) {
  TempDir bin, out;
  const std::string probe = InstallProbe(bin.path());
  systest::ScopedEnv probeOut("SPAWN_PROBE_OUT", (out / "report").c_str());
  auto pid = sys::SpawnDetached(probe);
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

TEST(Launch, AnInstalledProgramIsLookedForBesideThisOneUnlessRightsAreRaised) {
  const std::string installed = "/usr/libexec/vardmon/qxr.exe";
  const std::string beside = "../libexec/vardmon/qxr.exe";
  const struct {
    const char* name;
    bool raised;
    const char* programDir;
    std::string expected;
  } cases[] = {
      {"BesideTheProgram", false, "/opt/mbsense/bin", "/opt/mbsense/libexec/vardmon/qxr.exe"},
      {"RaisedRights", true, "/home/someone/bin", installed},
      {"ProgramDirectoryUnknown", false, "", installed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys::InstalledProgramPath(installed, beside, c.raised, c.programDir), c.expected)
        << c.name;
  }
}

}  // namespace
