// The application object's start-up routine and exit codes.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "support.h"

namespace uitest {
namespace {

class RecordingApp : public ui::Application {
 public:
  int inits = 0;
  bool toolkitReady = false;
  int exitCode = 0;
  int exitFromInit = -1;

 protected:
  bool InitInstance() override {
    ++inits;
    toolkitReady = QApplication::instance() != nullptr;
    if (exitFromInit >= 0) ui::ExitProcess(exitFromInit);
    return true;
  }
  int ExitInstance() override { return exitCode; }
};

char kProgram[] = "/usr/bin/vardmon";
char* kArgv[] = {kProgram, nullptr};

// A program whose window runs modally and opens a second modal window above it, as the sheet
// opens the Setting dialog; the signal comes while both run.
class TwoModalWindowsApp : public ui::Application {
 public:
  explicit TwoModalWindowsApp(int signal) : m_signal(signal) {}
  bool outerReturned = false, innerReturned = false, exitInstanceRan = false;

 protected:
  bool InitInstance() override {
    QDialog outer;
    QTimer::singleShot(0, &outer, [this, &outer] {
      QDialog inner(&outer);
      QTimer::singleShot(0, &inner, [this] { ::raise(m_signal); });
      inner.exec();
      innerReturned = true;
    });
    outer.exec();
    outerReturned = true;
    return true;
  }
  int ExitInstance() override {
    exitInstanceRan = true;
    return 0;
  }

 private:
  int m_signal;
};

TEST(Application, SigtermAndSighupCancelTheModalWindowsAndEndTheProgramItsOwnWay) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TwoModalWindowsApp app(signal);
    EXPECT_EQ(app.Run(1, kArgv), 128 + signal);
    EXPECT_TRUE(app.innerReturned);
    EXPECT_TRUE(app.outerReturned);
    EXPECT_TRUE(app.exitInstanceRan);
  }
  // The handlers are gone with the run: the next run ends normally.
  RecordingApp plain;
  EXPECT_EQ(plain.Run(1, kArgv), 0);
}

TEST(Application, RunsTheStartUpRoutineOnceAndEndsWithZero) {
  RecordingApp app;
  EXPECT_EQ(ui::Application::Instance(), &app);
  EXPECT_EQ(app.Run(1, kArgv), 0);
  EXPECT_EQ(app.inits, 1);
  EXPECT_TRUE(app.toolkitReady);
  app.exitCode = 3;
  EXPECT_EQ(app.Run(1, kArgv), 3) << "ExitInstance gives the exit code";
}

TEST(Application, ExitProcessEndsWithTheCodeFromInsideTheStartUpRoutine) {
  EXPECT_EXIT(
      {
        RecordingApp app;
        app.exitFromInit = 1;
        app.Run(1, kArgv);
        std::exit(99);  // not reached
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ui::ExitProcess(0), ::testing::ExitedWithCode(0), "");
}

TEST(Application, ExitHookSeesTheCodeFirst) {
  struct Ended {
    int code;
  };
  ui::SetExitProcessHook([](int code) { throw Ended{code}; });
  RecordingApp app;
  app.exitFromInit = 1;
  try {
    app.Run(1, kArgv);
    ADD_FAILURE() << "ExitProcess returned";
  } catch (const Ended& ended) {
    EXPECT_EQ(ended.code, 1);
  }
  ui::SetExitProcessHook({});
}

TEST(Application, TitleIsTheProgramNameUnlessSet) {
  ui::SetAppTitle("");
  RecordingApp app;
  app.Run(1, kArgv);
  EXPECT_EQ(ui::AppTitle(), "vardmon");
  ui::SetAppTitle("Brovik");
  EXPECT_EQ(ui::AppTitle(), "Brovik");
  ui::SetAppTitle("");
}

}  // namespace
}  // namespace uitest
