// The files mbsensors writes, against what a full disk or another local user can do to them: a
// log that stays whole rows on ENOSPC, links and planted files never written through, and a
// watch that outlives a failed write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <thread>

#include "../system/test_util.h"
#include "cli_process.h"
#include "output_files.h"

namespace {

using systest::ReadFile;
using systest::TempDir;

// A 64 KiB tmpfs on `dir`, in a mount namespace of this test process only.
bool MountTinyTmpfs(const std::string& dir, std::string* why) {
  if (geteuid() != 0) return *why = "needs root for a private mount namespace", false;
  if (unshare(CLONE_NEWNS) != 0) return *why = std::string("unshare: ") + strerror(errno), false;
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return *why = std::string("mount --make-rprivate: ") + strerror(errno), false;
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
    return *why = std::string("mount tmpfs: ") + strerror(errno), false;
  return true;
}

// Fills the file system of `dir` to the last byte.
void Fill(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}

TEST(CsvLogFile, AFullDiskLeavesWholeRowsAndLoggingResumes) {
  TempDir tmp;
  const std::string mountPoint = tmp / "fs";
  std::filesystem::create_directories(mountPoint);
  std::string why;
  if (!MountTinyTmpfs(mountPoint, &why)) GTEST_SKIP() << why;
  const std::string path = mountPoint + "/log.csv";

  mbsensors::CsvLog log;
  std::string error;
  ASSERT_TRUE(log.Open(path, &error)) << error;
  const std::string header = "time,fan1_rpm\n";
  const std::string row = "2026-12-18T20:00:00Z,4591.0000000000\n";
  // Rows up to the end of a page, so that the next one needs a page the full disk lacks and
  // its write comes back short.
  auto size = [&] { return static_cast<size_t>(std::filesystem::file_size(path)); };
  ASSERT_TRUE(log.Append(header, row).written);
  while (size() % 4096 + row.size() <= 4096) ASSERT_TRUE(log.Append(header, row).written);
  const std::string before = *ReadFile(path);

  Fill(mountPoint + "/filler");
  const mbsensors::CsvLog::Outcome first = log.Append(header, row);
  EXPECT_FALSE(first.written);
  EXPECT_NE(first.message.find("No space left on device"), std::string::npos) << first.message;
  const mbsensors::CsvLog::Outcome second = log.Append(header, row);
  EXPECT_FALSE(second.written);
  EXPECT_EQ(second.message, "") << "a full disk is said once";
  EXPECT_EQ(*ReadFile(path), before) << "a half row was left in the log";

  std::filesystem::remove(mountPoint + "/filler");
  const mbsensors::CsvLog::Outcome resumed = log.Append(header, row);
  EXPECT_TRUE(resumed.written);
  EXPECT_NE(resumed.message.find("written again (2 rows were dropped)"), std::string::npos)
      << resumed.message;
  EXPECT_EQ(*ReadFile(path), before + row);

  // The same through the program's --watch --log, on the same full disk (the child shares this
  // mount namespace): the disk fills while it runs, then space comes back.
  const std::string watchLog = mountPoint + "/watch.csv";
  const std::string err = tmp / "stderr";
  systest::WriteFile(watchLog, before);
  Fill(mountPoint + "/filler");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!freopen(err.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(126);
    unsetenv("PYXDRV_SIM");
    execl(Mbsensors().c_str(), "mbsensors", "--board", Board("demo.toml").c_str(), "--watch",
          "0.1", "--log", watchLog.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string whileFull = *ReadFile(watchLog);
  std::filesystem::remove(mountPoint + "/filler");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(whileFull, before) << "a half row was left in the log";
  const std::string after = *ReadFile(watchLog);
  EXPECT_GT(after.size(), before.size()) << "logging did not resume";
  EXPECT_EQ(after.back(), '\n');
  EXPECT_EQ(WEXITSTATUS(status), 3) << "rows were dropped";
  const std::string said = ReadFile(err).value_or("");
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
  umount2(mountPoint.c_str(), MNT_DETACH);
}

// What may stand at the path of -o or --log, made fresh in a directory of its own.
struct TargetCase {
  const char* name;
  bool needsRoot;  // a device node, a file of another user
  bool refusedByOutput, refusedByLog;
  const char* said;  // in the refusal
  void (*make)(const std::string& dir, const std::string& path);
};

void MakeVictim(const std::string& dir) { systest::WriteFile(dir + "/victim", "precious\n"); }

const TargetCase kTargetCases[] = {
    {"absent", false, false, false, "", [](const std::string& dir, const std::string&) {
       MakeVictim(dir);
     }},
    {"regular file", false, false, false, "", [](const std::string& dir, const std::string& path) {
       MakeVictim(dir);
       systest::WriteFile(path, "old\n");
     }},
    {"hard link of the caller's", false, false, false, "",
     [](const std::string& dir, const std::string& path) {
       systest::WriteFile(dir + "/own", "own\n");
       MakeVictim(dir);
       link((dir + "/own").c_str(), path.c_str());
     }},
    {"character device", true, true, true, "a character device",
     [](const std::string& dir, const std::string& path) {
       MakeVictim(dir);
       mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3));  // what /dev/null is
     }},
    {"FIFO", false, true, true, "a FIFO", [](const std::string& dir, const std::string& path) {
       MakeVictim(dir);
       mkfifo(path.c_str(), 0644);
     }},
    {"socket", false, true, true, "a socket", [](const std::string& dir, const std::string& path) {
       MakeVictim(dir);
       int fd = socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un addr{};
       addr.sun_family = AF_UNIX;
       std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
       bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
       close(fd);  // the socket's name stays
     }},
    {"directory", false, true, true, "a directory", [](const std::string& dir, const std::string& path) {
       MakeVictim(dir);
       mkdir(path.c_str(), 0755);
     }},
    // /dev/stdout is such a link; the program's standard output is the test's pipe.
    {"symbolic link to /proc/self/fd/1", false, true, true, "symbolic link",
     [](const std::string& dir, const std::string& path) {
       MakeVictim(dir);
       symlink("/proc/self/fd/1", path.c_str());
     }},
    {"symbolic link to a FIFO", false, true, true, "symbolic link",
     [](const std::string& dir, const std::string& path) {
       MakeVictim(dir);
       mkfifo((dir + "/fifo").c_str(), 0644);
       symlink((dir + "/fifo").c_str(), path.c_str());
     }},
    // -o replaces the link, leaving the file it pointed to as it was; the log is never
    // written through a link.
    {"symbolic link to a regular file", false, false, true, "symbolic link",
     [](const std::string& dir, const std::string& path) {
       MakeVictim(dir);
       symlink((dir + "/victim").c_str(), path.c_str());
     }},
    {"hard link to another user's file", true, true, true, "a file of user 65534 with 2 names",
     [](const std::string& dir, const std::string& path) {
       MakeVictim(dir);
       chown((dir + "/victim").c_str(), 65534, 65534);
       link((dir + "/victim").c_str(), path.c_str());
     }},
};

struct Entry {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
};

Entry EntryAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_mode};
}

// Each case through the program, for -o (a one-shot run) and --log (a watch): a refused target
// is exit 2 with one line naming the option, the path and what stands there, and the entry and
// the file beside it are as they were; an accepted one is written.
TEST(OutputTargets, OnlyRegularFilesOfTheCallerAreWritten) {
  const bool root = geteuid() == 0;
  for (const TargetCase& c : kTargetCases) {
    if (c.needsRoot && !root) {
      std::cout << "[ skipped  ] " << c.name << ": needs root\n";
      continue;
    }
    for (const bool output : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (output ? " (-o)" : " (--log)"));
      TempDir tmp;
      const std::string path = tmp / "target";
      c.make(tmp.path(), path);
      const Entry before = EntryAt(path);
      const bool refused = output ? c.refusedByOutput : c.refusedByLog;
      if (!output && !refused) {
        // A watch that is accepted runs until stopped: the log is opened as the program does.
        mbsensors::CsvLog log;
        std::string error;
        EXPECT_TRUE(log.Open(path, &error)) << error;
        EXPECT_TRUE(log.Append("time\n", "row\n").written);
        continue;
      }
      // (timeout: a watch that took the log would run on)
      CommandResult r = Shell("timeout 10 env -u PYXDRV_SIM " + Quote(Mbsensors()) + " --board " +
                              Quote(Board("demo.toml")) +
                              (output ? " --openmetrics -o " : " --watch 0.1 --log ") + Quote(path));
      EXPECT_EQ(*ReadFile(tmp / "victim"), "precious\n");
      if (!refused) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(S_ISREG(EntryAt(path).mode));
        EXPECT_NE(ReadFile(path).value_or("").find("mbsensors_fan_rpm"), std::string::npos);
        continue;
      }
      EXPECT_EQ(r.exitCode, 2) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_NE(r.err.find((output ? "-o " : "--log ") + path + ": "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      const Entry after = EntryAt(path);
      EXPECT_TRUE(after.exists && after.dev == before.dev && after.ino == before.ino &&
                  after.mode == before.mode)
          << "the entry at the path was replaced";
      if (!output) {
        mbsensors::CsvLog log;
        std::string error;
        bool refusedHere = false;
        EXPECT_FALSE(log.Open(path, &error, &refusedHere));
        EXPECT_TRUE(refusedHere) << error;
      }
    }
  }
}

TEST(CsvLogFile, KeepsTheUmask) {
  TempDir tmp;
  for (auto [mask, mode] : {std::pair{022, 0644}, std::pair{077, 0600}}) {
    const mode_t old = umask(mask);
    mbsensors::CsvLog log;
    std::string error;
    const std::string path = tmp / ("log-" + std::to_string(mask) + ".csv");
    ASSERT_TRUE(log.Open(path, &error)) << error;
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(mode)) << "umask " << mask;
  }
}

// A file planted at the name the temporary file would have had (a hard link to a file of the
// victim's) is neither truncated nor written: the temporary file is created exclusively.
TEST(OutputFile, APlantedTemporaryIsNeverWrittenThrough) {
  TempDir tmp;
  const std::string out = tmp / "mbsensors.prom";
  systest::WriteFile(tmp / "victim", "precious\n");
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    char c;
    if (read(go[0], &c, 1) != 1) _exit(126);
    unsetenv("PYXDRV_SIM");
    execl(Mbsensors().c_str(), "mbsensors", "--board", Board("demo.toml").c_str(),
          "--openmetrics", "-o", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(go[0]);
  // Every name a writer could pick from its pid, planted before it runs.
  for (const std::string& name : {out + ".tmp." + std::to_string(child), out + ".tmp"})
    ASSERT_EQ(link((tmp / "victim").c_str(), name.c_str()), 0);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(*ReadFile(tmp / "victim"), "precious\n");
  EXPECT_NE(ReadFile(out).value_or("").find("mbsensors_fan_rpm"), std::string::npos);
  // No temporary file of its own is left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 4);  // victim, its two planted links, the output
}

// `--watch -o`: a pass that cannot write the file (its directory gone) is said once, the watch
// goes on, and the next pass that can write replaces the file again.
TEST(OutputFile, TheWatchOutlivesAFailedWrite) {
  TempDir tmp;
  const std::string dir = tmp / "textfile";
  std::filesystem::create_directories(dir);
  const std::string out = dir + "/mbsensors.prom";
  const std::string err = tmp / "stderr";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!freopen(err.c_str(), "w", stderr)) _exit(126);
    unsetenv("PYXDRV_SIM");
    execl(Mbsensors().c_str(), "mbsensors", "--board", Board("demo.toml").c_str(),
          "--openmetrics", "--watch", "0.1", "-o", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto await = [&](auto condition) {
    for (int i = 0; i < 100 && !condition(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return condition();
  };
  EXPECT_TRUE(await([&] { return std::filesystem::exists(out); }));
  std::filesystem::remove_all(dir);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // several failed passes
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "the watch stopped at a failed write";
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(await([&] { return std::filesystem::exists(out); })) << "not written again";
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  // The run lost passes, and says so in its exit code.
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const std::string said = ReadFile(err).value_or("");
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;  // failed once, written again
  EXPECT_NE(said.find("is written again"), std::string::npos) << said;
}

}  // namespace
