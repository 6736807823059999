// The program as its start-up routine runs it: every call into the sensor library, from the
// identity questions of the start-up to the pages' reads, is made on the sensor worker, never on
// the GUI thread. The library is reached through a table whose every export notes its thread.
#include "monitorapp.h"

#include <QApplication>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "mbsense.h"
#include "monitor_fixture.h"
#include "sensorlibrary.h"
#include "sensorworker.h"
#include "testing.h"

namespace {

struct CallLog {
  std::mutex mutex;
  std::set<std::string> called;
  std::set<std::string> offTheWorker;
};

CallLog& Calls() {
  static CallLog log;
  return log;
}

void Note(const char* name) {
  const bool onWorker = std::this_thread::get_id() == monitor::SensorWorker::Instance().ThreadId();
  std::lock_guard lock(Calls().mutex);
  Calls().called.insert(name);
  if (!onWorker) Calls().offTheWorker.insert(name);
}

// Every export of the program's table, noting its thread before it calls the linked library.
readings::Exports CheckedExports() {
  readings::Exports e;
#define MBS_CHECKED(name)                 \
  e.name = [](auto... args) {             \
    Note(#name);                          \
    return ::name(args...);               \
  }
  MBS_CHECKED(W_IsHWM);
  MBS_CHECKED(W_IsQXR);
  MBS_CHECKED(W_IsDualCPU);
  MBS_CHECKED(W_Get_Version);
  MBS_CHECKED(W_Get_VINValue);
  MBS_CHECKED(W_Get_VIDVcore);
  MBS_CHECKED(W_Get_VINLimitValue);
  MBS_CHECKED(W_Get_TempValue);
  MBS_CHECKED(W_Get_TempLimitValue);
  MBS_CHECKED(W_Set_TempLimitValue);
  MBS_CHECKED(W_Get_FanCount);
  MBS_CHECKED(W_Get_FanLoLimit);
  MBS_CHECKED(W_Set_FanLoLimitValue);
  MBS_CHECKED(W_Get_Status);
  MBS_CHECKED(W_Get_Beep_Status);
  MBS_CHECKED(W_Set_Beep_Status);
  MBS_CHECKED(W_CaseO_Clear);
  MBS_CHECKED(QV_IsCalvMainBoard);
  MBS_CHECKED(MBS_Get_AccessRoad);
  MBS_CHECKED(MBS_Get_LastRefusal);
#undef MBS_CHECKED
  return e;
}

class ProgramLibraryTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    std::lock_guard lock(Calls().mutex);
    Calls().called.clear();
    Calls().offTheWorker.clear();
    monitor::UseSensorLibrary(CheckedExports());
  }
  void TearDown() override {
    monitor::UseSensorLibrary(monitor::LinkedSensorLibrary());
    MonitorTest::TearDown();
  }
};

TEST_F(ProgramLibraryTest, TheGuiThreadMakesNoLibraryCallFromStartUpToTheEnd) {
  AttachBoard("demo.toml");
  int tabs = 0;
  QTimer::singleShot(0, [&tabs] {
    QWidget* sheet = QApplication::activeModalWidget();
    ASSERT_NE(sheet, nullptr);
    // Every tab once: the hardware page's refresh, the Sensors page's sources and first read,
    // the Fans page's list.
    auto* tabWidget = sheet->findChild<QTabWidget*>("tabs");
    ASSERT_NE(tabWidget, nullptr);
    tabs = tabWidget->count();
    for (int i = 0; i < tabWidget->count(); ++i) {
      tabWidget->setCurrentIndex(i);
      monitor::SensorWorker::Instance().Settle();
    }
    sheet->close();
  });
  monitor::MonitorApp app;
  static char name[] = "vardmon";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(app.Run(1, argv), 0);
  EXPECT_EQ(tabs, 5);

  std::lock_guard lock(Calls().mutex);
  EXPECT_TRUE(Calls().offTheWorker.empty())
      << "called on the GUI thread: " << *Calls().offTheWorker.begin();
  for (const char* expected : {"W_IsQXR", "W_IsHWM", "W_Get_Status", "W_Get_VINValue"}) {
    EXPECT_EQ(Calls().called.count(expected), 1u) << expected << " was never called";
  }
}

}  // namespace
