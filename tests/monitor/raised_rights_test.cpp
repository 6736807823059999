// vardmon started with raised rights: a set-group-ID copy run by nobody does not load the style
// plugin that QT_PLUGIN_PATH and QT_STYLE_OVERRIDE name, and still runs (it ends on SIGTERM with
// the signal's exit code, so its window was up); the same copy without the bit is the control,
// which loads the plugin. The copy runs in a private mount namespace with its own /tmp, where a
// program without a runtime directory keeps its single-instance lock, so nothing of the machine
// outside the test's directory is touched (a build or source tree under /tmp is bound back
// into the namespace's /tmp where it was).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts the copy at dir/bin/vardmon as nobody, in a namespace where dir is /tmp/t; returns its
// process id.
pid_t StartAsNobody(const fs::path& dir) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (unshare(CLONE_NEWNS) != 0) _exit(120);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(121);
  // Opened in the new namespace, before /tmp is covered: the mount to bind from must be one of it.
  const int dirFd = open(dir.c_str(), O_PATH | O_DIRECTORY);
  if (dirFd < 0) _exit(120);
  // The copy finds its libraries in the build tree and the board in the source tree by absolute
  // paths; a checkout under /tmp keeps them where they were.
  std::vector<std::pair<std::string, int>> kept;
  for (const char* tree : {MBS_LIB_DIR, MBS_BOARDS_DIR}) {
    if (std::string_view(tree).rfind("/tmp/", 0) != 0) continue;
    const int fd = open(tree, O_PATH | O_DIRECTORY);
    if (fd < 0) _exit(120);
    kept.emplace_back(tree, fd);
  }
  if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) _exit(122);
  if (mkdir("/tmp/t", 0755) != 0) _exit(123);
  const std::string self = "/proc/self/fd/" + std::to_string(dirFd);
  if (mount(self.c_str(), "/tmp/t", nullptr, MS_BIND, nullptr) != 0) _exit(124);
  close(dirFd);
  for (const auto& [tree, fd] : kept) {
    std::error_code error;
    fs::create_directories(tree, error);
    const std::string from = "/proc/self/fd/" + std::to_string(fd);
    if (error || mount(from.c_str(), tree.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(124);
    close(fd);
  }
  const int errFd = open("/tmp/t/work/err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int nullFd = open("/dev/null", O_RDWR);
  if (errFd < 0 || nullFd < 0 || dup2(nullFd, 0) < 0 || dup2(nullFd, 1) < 0 || dup2(errFd, 2) < 0) {
    _exit(125);
  }
  if (chdir("/tmp/t/work") != 0) _exit(126);
  if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) _exit(127);
  const std::string board = std::string("PYXDRV_SIM=") + MBS_BOARDS_DIR + "/demo.toml";
  char* const argv[] = {const_cast<char*>("/tmp/t/bin/vardmon"), nullptr};
  char* const envp[] = {const_cast<char*>("QT_QPA_PLATFORM=offscreen"),
                        const_cast<char*>("QT_PLUGIN_PATH=/tmp/t/plugins"),
                        const_cast<char*>("QT_STYLE_OVERRIDE=planted"),
                        const_cast<char*>("XDG_RUNTIME_DIR=/tmp/t/runtime"),
                        const_cast<char*>(board.c_str()),
                        const_cast<char*>("PYXDRV_SIM_CLOCK=virtual"),
                        nullptr};
  execve(argv[0], argv, envp);
  _exit(119);
}

TEST(VardmonWithRaisedRights, LoadsNoPluginTheEnvironmentNamesAndStillRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "a set-group-ID program for another user and a private "
                                      "mount namespace need root";
  std::string pattern = ::testing::TempDir() + "vardmon-rights-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  struct statvfs mount {};
  ASSERT_EQ(statvfs(dir.c_str(), &mount), 0);
  if ((mount.f_flag & ST_NOSUID) != 0) GTEST_SKIP() << dir << " is mounted nosuid";

  for (const char* sub : {"bin", "work", "runtime"}) fs::create_directories(dir / sub);
  fs::copy(MBS_PLANTED_PLUGINS, dir / "plugins", fs::copy_options::recursive);
  fs::copy_file(MBS_VARDMON_COPY, dir / "bin/vardmon");
  // The copy's own tree has the libraries, as an installed tree does: a sanitizer's dlopen
  // interceptor makes the loader search as the sanitizer's library, without the program's run path.
  fs::create_directory_symlink(MBS_LIB_DIR, dir / "lib");
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "bin").c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "work").c_str(), 0777), 0);
  ASSERT_EQ(chown((dir / "runtime").c_str(), kNobody, kNoGroup), 0);
  ASSERT_EQ(chmod((dir / "runtime").c_str(), 0700), 0);

  for (const mode_t mode : {mode_t{0755}, mode_t{02755}}) {
    const bool raised = mode == 02755;
    SCOPED_TRACE(raised ? "set-group-ID" : "plain copy");
    ASSERT_EQ(chmod((dir / "bin/vardmon").c_str(), mode), 0);
    fs::remove(dir / "work/planted-ran");
    const pid_t child = StartAsNobody(dir);
    ASSERT_GT(child, 0);

    // Up once it listens for a second copy: in its runtime directory, or (with raised rights,
    // which take no runtime directory from the environment) in its own /tmp.
    const fs::path socket = raised ? fs::path("/proc/" + std::to_string(child) +
                                              "/root/tmp/vardmon-65534/Brovik.socket")
                                   : dir / "runtime/Brovik.socket";
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1200 && !fs::exists(socket); ++i) {
      if (waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(ended) << "ended early: " << status << "\n" << ReadAll(dir / "work/err");
    ASSERT_TRUE(fs::exists(socket)) << ReadAll(dir / "work/err");
    ASSERT_EQ(kill(child, SIGTERM), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM)
        << status << "\n" << ReadAll(dir / "work/err");
    EXPECT_EQ(fs::exists(dir / "work/planted-ran"), !raised) << ReadAll(dir / "work/err");
  }
  fs::remove_all(dir);
}

}  // namespace
