// vardmon as a process on the simulated boards: --help, --version and refused options before any
// hardware (the sensor library not even loaded), one copy at a time (a second brings the first
// forward), and the hand-over to the companion program on the maker's own boards, started from
// where the install puts it and never from PATH.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr int kExitTimeoutMs = 60000;

class VardmonProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    QDir(m_dir.path()).mkdir("runtime");
    QDir(m_dir.path()).mkdir("config");
    QDir(m_dir.path()).mkdir("bin");
  }

  // vardmon on a board of boards/, with its own runtime and configuration directories and a
  // PATH of only the test's bin directory (plus the system's, for the test script's shell).
  void Start(QProcess& process, const std::string& board, const QStringList& args = {},
             const QString& program = QString(MBS_BIN_DIR) + "/vardmon",
             const QStringList& extraEnv = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYXDRV_SIM", QString::fromStdString(std::string(MBS_BOARDS_DIR) + "/" + board));
    env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
    env.insert("XDG_CONFIG_DIRS", m_dir.filePath("config"));
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("config-home"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PATH", m_dir.filePath("bin") + ":/usr/bin:/bin");
    for (const QString& entry : extraEnv) env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(env);
    process.start(program, args);
    ASSERT_TRUE(process.waitForStarted(kExitTimeoutMs));
  }

  // Whether some process holds the single-instance guard's lock now.
  bool GuardHeld() const {
    const std::string path = (m_dir.filePath("runtime") + "/Brovik.lock").toStdString();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
  }

  // Waits until the running copy has taken the guard.
  bool WaitForGuard() const {
    for (int i = 0; i < kExitTimeoutMs / 50; ++i) {
      if (GuardHeld()) return true;
      QThread::msleep(50);
    }
    return false;
  }

  // A qxr.exe in `dir` that records its start in the file `marker` names.
  QString InstallCompanion(const QString& dir, const QString& marker) {
    QDir().mkpath(dir);
    QFile script(dir + "/qxr.exe");
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\necho started > '" + m_dir.filePath(marker) + "'\n").toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                          QFileDevice::ExeOwner);
    return m_dir.filePath(marker);
  }

  // A copy of vardmon laid out as an install: tree/bin/vardmon, tree/lib (the build's
  // libraries), and tree/libexec/vardmon for the companion. Gives the copy's path.
  QString InstallTree() {
    const QString tree = m_dir.filePath("tree");
    QDir().mkpath(tree + "/bin");
    QDir().mkpath(tree + "/libexec/vardmon");
    EXPECT_TRUE(QFile::link(MBS_LIB_DIR, tree + "/lib"));
    EXPECT_TRUE(QFile::copy(QString(MBS_BIN_DIR) + "/vardmon", tree + "/bin/vardmon"));
    return tree + "/bin/vardmon";
  }

  static void Stop(QProcess& process) {
    process.kill();
    process.waitForFinished(kExitTimeoutMs);
  }

  QTemporaryDir m_dir;
};

// Asking for help, the version or a wrong option touches no hardware: the sensor library, whose
// attach writes to the chip, is not even loaded (the loader's own record of the libraries it
// maps says so), while a running copy has it mapped.
TEST_F(VardmonProcessTest, HelpVersionAndARefusedOptionEndBeforeTheSensorLibraryIsLoaded) {
  QProcess first;
  Start(first, "demo.toml");
  ASSERT_TRUE(WaitForGuard());
  QFile maps(QString("/proc/%1/maps").arg(first.processId()));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  EXPECT_TRUE(maps.readAll().contains("/libmbsense.so"));

  const struct {
    const char* option;
    int code;
    const char* printed;  // the start of standard output
    const char* said;     // all of standard error, the loader's record apart
  } cases[] = {
      {"--help", 0, "Usage: vardmon", ""},
      {"--version", 0, "vardmon 1.", ""},
      {"--bogus", 2, "", "vardmon: unknown option '--bogus' (see 'vardmon --help')\n"},
  };
  for (const auto& c : cases) {
    QProcess process;
    Start(process, "demo.toml", {c.option}, QString(MBS_BIN_DIR) + "/vardmon",
          {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + m_dir.filePath("ld")});
    const qint64 pid = process.processId();
    ASSERT_TRUE(process.waitForFinished(kExitTimeoutMs)) << c.option;
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.code) << c.option;
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(out.rfind(c.printed, 0), 0u) << out;
    EXPECT_EQ(process.readAllStandardError().toStdString(), c.said) << c.option;
    QFile record(m_dir.filePath("ld") + "." + QString::number(pid));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly)) << c.option;
    const QByteArray loaded = record.readAll();
    EXPECT_TRUE(loaded.contains("libQt6Core")) << "the loader's record is empty";
    EXPECT_FALSE(loaded.contains("libmbsense")) << c.option;
    EXPECT_FALSE(loaded.contains("libpyxdrv")) << c.option;
  }
  EXPECT_EQ(first.state(), QProcess::Running);
  Stop(first);
}

TEST_F(VardmonProcessTest, SecondCopyBringsTheFirstForwardAndEndsAndStartsAfterIt) {
  QProcess first;
  Start(first, "demo.toml");
  ASSERT_TRUE(WaitForGuard()) << first.readAllStandardError().toStdString();
  // The first copy listens once its window is up; the guard comes a moment before.
  const QString socket = m_dir.filePath("runtime/Brovik.socket");
  for (int i = 0; i < kExitTimeoutMs / 50 && !QFile::exists(socket); ++i) QThread::msleep(50);

  QProcess second;
  Start(second, "demo.toml");
  ASSERT_TRUE(second.waitForFinished(kExitTimeoutMs));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_EQ(second.readAllStandardOutput().toStdString(), "");
  // Said only once the first copy has answered that it raised its window.
  EXPECT_NE(second.readAllStandardError().toStdString().find(
                "vardmon: already running; its window was brought to the front"),
            std::string::npos);
  EXPECT_EQ(first.state(), QProcess::Running);

  Stop(first);
  ASSERT_FALSE(GuardHeld());
  QProcess third;
  Start(third, "demo.toml");
  EXPECT_TRUE(WaitForGuard());
  EXPECT_EQ(third.state(), QProcess::Running);
  Stop(third);
}

TEST_F(VardmonProcessTest, SignatureBoardStartsTheInstalledCompanionNeverOneOnPathAndEnds) {
  const QString program = InstallTree();
  const QString onPath = InstallCompanion(m_dir.filePath("bin"), "path-qxr-started");
  const QString installed = InstallCompanion(m_dir.filePath("tree/libexec/vardmon"), "qxr-started");
  QProcess process;
  Start(process, "bios.toml", {}, program);
  ASSERT_TRUE(process.waitForFinished(kExitTimeoutMs));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1);
  // The companion runs on its own; its record may come a moment after vardmon has ended.
  for (int i = 0; i < kExitTimeoutMs / 50 && !QFile::exists(installed); ++i) QThread::msleep(50);
  EXPECT_TRUE(QFile::exists(installed));
  EXPECT_FALSE(QFile::exists(onPath));
  EXPECT_NE(process.readAllStandardError().toStdString().find(
                "vardmon: this board's BIOS carries the maker's signature; started " +
                m_dir.filePath("tree/libexec/vardmon/qxr.exe").toStdString() +
                ", which takes over\n"),
            std::string::npos);
}

TEST_F(VardmonProcessTest, SignatureBoardEndsAlsoWithoutTheCompanionAndSaysWhereItLooked) {
  const QString program = InstallTree();
  const QString onPath = InstallCompanion(m_dir.filePath("bin"), "path-qxr-started");
  QProcess process;
  Start(process, "bios.toml", {}, program);
  ASSERT_TRUE(process.waitForFinished(kExitTimeoutMs));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1);
  const std::string said = process.readAllStandardError().toStdString();
  EXPECT_NE(said.find("but qxr.exe, which takes over on it, could not be started"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(m_dir.filePath("tree/libexec/vardmon/qxr.exe").toStdString()),
            std::string::npos)
      << said;
  QThread::msleep(200);
  EXPECT_FALSE(QFile::exists(onPath));
}

// Without its library the program does not run, and says why.
TEST_F(VardmonProcessTest, WithoutItsSensorLibraryTheProgramSaysSoAndEnds) {
  const QString program = m_dir.filePath("bin/vardmon");
  ASSERT_TRUE(QFile::copy(QString(MBS_BIN_DIR) + "/vardmon", program));
  QProcess process;
  Start(process, "demo.toml", {}, program);
  ASSERT_TRUE(process.waitForFinished(kExitTimeoutMs));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1);
  const std::string said = process.readAllStandardError().toStdString();
  EXPECT_EQ(said.rfind("vardmon: cannot load the sensor library: ", 0), 0u) << said;
  EXPECT_FALSE(GuardHeld());
}

// SIGTERM and SIGHUP end a running copy as closing its window does: the shell's code for the
// signal, the guard released, the activation socket removed, the settings file as it was and no
// temporary file beside it.
TEST_F(VardmonProcessTest, SigtermAndSighupEndItCleanly) {
  const QString hive = m_dir.filePath("config/vardmon/HKEY_LOCAL_MACHINE.reg");
  ASSERT_TRUE(QDir(m_dir.filePath("config")).mkpath("vardmon"));
  const QByteArray settings =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Calverra\\Vivur Overi Zuvurirezi]\r\n"
      "\"hdLimit\"=dword:00000007\r\n\r\n";
  {
    QFile file(hive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(settings);
  }
  const QString socket = m_dir.filePath("runtime/Brovik.socket");
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    QProcess process;
    Start(process, "demo.toml");
    ASSERT_TRUE(WaitForGuard()) << process.readAllStandardError().toStdString();
    for (int i = 0; i < kExitTimeoutMs / 50 && !QFile::exists(socket); ++i) QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(socket));

    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), signal), 0);
    ASSERT_TRUE(process.waitForFinished(kExitTimeoutMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
    EXPECT_EQ(process.exitCode(), 128 + signal);
    EXPECT_FALSE(GuardHeld());
    EXPECT_FALSE(QFile::exists(socket));
    QFile file(hive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), settings);
    QStringList beside = QDir(m_dir.filePath("config/vardmon")).entryList(QDir::Files);
    beside.removeAll("HKEY_LOCAL_MACHINE.reg");
    beside.removeAll("HKEY_LOCAL_MACHINE.reg.lock");
    EXPECT_TRUE(beside.isEmpty()) << beside.join(' ').toStdString();
  }
}

TEST_F(VardmonProcessTest, BoardWithoutMonitoringHardwareRunsTheSheet) {
  QProcess process;
  Start(process, "none.toml");
  EXPECT_TRUE(WaitForGuard());
  EXPECT_EQ(process.state(), QProcess::Running);
  Stop(process);
}

}  // namespace
