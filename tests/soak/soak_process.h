// What the process fault tests share: the programs started in a private set of directories, and
// the kernel's own view of a process (its flock locks, its open files).
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace soaktest {

inline constexpr int kStartTimeoutMs = 60000;

inline std::string BoardFile(const std::string& name) {
  return std::string(MBS_BOARDS_DIR) + "/" + name;
}

// A temporary tree with runtime/ and config/ for the programs' XDG directories.
class ProgramDirs {
 public:
  ProgramDirs() {
    QDir(m_dir.path()).mkdir("runtime");
    QDir(m_dir.path()).mkdir("config");
  }
  bool valid() const { return m_dir.isValid(); }
  std::string Path(const std::string& name) const {
    return m_dir.filePath(QString::fromStdString(name)).toStdString();
  }
  // The environment of a program on `board`: its own runtime and configuration directories, Qt
  // offscreen, nothing inherited that could point the driver elsewhere.
  QProcessEnvironment Environment(const std::string& board) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("PYXDRV_SIM_TRACE");
    env.remove("PYXDRV_SIM_CLOCK");
    env.insert("PYXDRV_SIM", QString::fromStdString(board));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(Path("runtime")));
    env.insert("XDG_CONFIG_DIRS", QString::fromStdString(Path("config")));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(Path("config-home")));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
  }

 private:
  QTemporaryDir m_dir;
};

inline void StartProgram(QProcess& process, const std::string& program,
                         const QStringList& arguments, const QProcessEnvironment& env) {
  process.setProcessEnvironment(env);
  process.start(QString(MBS_BIN_DIR) + "/" + QString::fromStdString(program), arguments);
  ASSERT_TRUE(process.waitForStarted(kStartTimeoutMs)) << program;
}

inline ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Whether `pid` holds an flock on the file with inode `inode`, as /proc/locks lists it. Looking
// takes no lock, so it cannot make a starting copy find the guard taken.
inline bool HoldsFlock(qint64 pid, ino_t inode) {
  if (inode == 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:123456 0 EOF"; blocked waiters carry "->".
    std::istringstream fields(line);
    std::string number, kind, mode, access, owner, device;
    fields >> number >> kind;
    if (kind == "->") continue;
    fields >> mode >> access >> owner >> device;
    if (kind != "FLOCK" || owner != std::to_string(pid)) continue;
    const size_t colon = device.rfind(':');
    if (colon != std::string::npos && device.substr(colon + 1) == std::to_string(inode)) {
      return true;
    }
  }
  return false;
}

// Waits until `pid` holds the flock on `path`; false when it never does or the program ends.
inline bool WaitForFlock(const QProcess& process, const std::string& path) {
  for (int i = 0; i < kStartTimeoutMs / 20; ++i) {
    if (process.state() != QProcess::Running) return false;
    if (HoldsFlock(process.processId(), InodeOf(path))) return true;
    QThread::msleep(20);
  }
  return false;
}

// Where the open descriptors of `pid` lead.
inline std::vector<std::string> OpenFileTargets(qint64 pid) {
  std::vector<std::string> targets;
  std::error_code error;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::error_code ignored;
    targets.push_back(std::filesystem::read_symlink(entry.path(), ignored).string());
  }
  return targets;
}

}  // namespace soaktest
