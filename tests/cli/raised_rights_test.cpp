// mbsensors started with raised rights opens the sensor library only by its installed path:
// a library planted beside a copy of the program (what a hard link of an installed program
// gives) is never loaded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exports.h"

namespace {

namespace fs = std::filesystem;

TEST(SensorLibraryPaths, OnlyTheInstalledLibraryWithRaisedRights) {
  EXPECT_EQ(readings::SensorLibraryPaths(true, "/home/u/bin"),
            std::vector<std::string>{MBS_INSTALLED_SENSOR_LIBRARY});
  EXPECT_EQ(readings::SensorLibraryPaths(false, "/opt/v/bin"),
            (std::vector<std::string>{"/opt/v/bin/" MBS_PROGRAM_TO_PRIVATE_LIBDIR "/libmbsense.so",
                                      "/opt/v/bin/../lib/libmbsense.so",
                                      "/opt/v/bin/../lib64/libmbsense.so", "libmbsense.so"}));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A set-group-ID copy run by nobody is what the kernel marks as secure execution; the same copy
// without the bit is the control, which does load the planted library.
TEST(MbsensorsWithRaisedRights, NeverLoadsALibraryBesideTheProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "making a set-group-ID program for another user needs root";
  std::string pattern = ::testing::TempDir() + "mbsensors-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  struct statvfs mount {};
  ASSERT_EQ(statvfs(dir.c_str(), &mount), 0);
  if ((mount.f_flag & ST_NOSUID) != 0) GTEST_SKIP() << dir << " is mounted nosuid";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNoGroup = 65534;

  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "lib");
  fs::create_directories(dir / "work");
  fs::copy_file(std::string(MBS_BIN_DIR) + "/mbsensors", dir / "bin/mbsensors");
  fs::copy_file(MBS_PLANTED_LIBRARY, dir / "lib/libmbsense.so");
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "work").c_str(), 0777), 0);

  for (const mode_t mode : {mode_t{02755}, mode_t{0755}}) {
    const bool raised = mode == 02755;
    SCOPED_TRACE(raised ? "set-group-ID" : "plain copy");
    const std::string program = dir / "bin/mbsensors";
    ASSERT_EQ(chmod(program.c_str(), mode), 0);
    const fs::path marker = dir / "work/planted-ran";
    fs::remove(marker);
    const std::string err = dir / "work/err";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int nullFd = open("/dev/null", O_WRONLY);
      if (errFd < 0 || nullFd < 0 || dup2(nullFd, 1) < 0 || dup2(errFd, 2) < 0) _exit(120);
      if (chdir((dir / "work").c_str()) != 0) _exit(121);
      if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) _exit(122);
      const std::string board = std::string("PYXDRV_SIM=") + MBS_BOARDS_DIR + "/demo.toml";
      char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--no-kernel"),
                            nullptr};
      char* const envp[] = {const_cast<char*>(board.c_str()),
                            const_cast<char*>("PYXDRV_SIM_CLOCK=virtual"),
                            const_cast<char*>("LD_LIBRARY_PATH=."), nullptr};
      execve(program.c_str(), argv, envp);
      _exit(123);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_LT(WEXITSTATUS(status), 120) << ReadAll(err);
    EXPECT_EQ(fs::exists(marker), !raised) << ReadAll(err);
    if (raised) {
      // Either the installed library is missing here, or it was the one loaded.
      const std::string said = ReadAll(err);
      if (said.find("cannot load the sensor library") != std::string::npos) {
        EXPECT_NE(said.find(MBS_INSTALLED_SENSOR_LIBRARY), std::string::npos) << said;
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
