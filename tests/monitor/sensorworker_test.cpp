// The hardware page and the Setting dialog reach the sensor library only from the sensor
// worker: every library call of theirs is recorded with its calling thread (the test program is
// linked with the calls wrapped, see CMakeLists.txt), and a read can be held on the "hardware"
// to see what the window does meanwhile.
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alerts.h"
#include "drivepage.h"
#include "hardwarepage.h"
#include "mbsense.h"
#include "monitor_fixture.h"
#include "resources/resource_ids.h"
#include "sensorworker.h"
#include "settingdialog.h"
#include "testing.h"

namespace {

struct Call {
  std::string name;
  int32_t index;
  int32_t result;  // what the call gave back through its first output (0 for a setter)
  std::thread::id thread;
};

// What the wrapped calls record, and the gate that can hold them.
struct Recorder {
  std::mutex mutex;
  std::condition_variable opened;
  bool recording = false;
  bool held = false;
  bool holding = false;  // a call waits at the gate
  std::vector<Call> calls;

  void Record(const char* name, int32_t index, int32_t result) {
    std::unique_lock lock(mutex);
    if (!recording) return;
    calls.push_back({name, index, result, std::this_thread::get_id()});
  }
  // A call waits here while the gate is closed.
  void Gate() {
    std::unique_lock lock(mutex);
    holding = held;
    opened.wait(lock, [this] { return !held; });
    holding = false;
  }
  void Start() {
    std::lock_guard lock(mutex);
    calls.clear();
    recording = true;
  }
  std::vector<Call> Stop() {
    std::lock_guard lock(mutex);
    recording = false;
    return std::move(calls);
  }
  void Hold() {
    std::lock_guard lock(mutex);
    held = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex);
      held = false;
    }
    opened.notify_all();
  }
  bool Holding() {
    std::lock_guard lock(mutex);
    return holding;
  }
};

Recorder& Calls() {
  static Recorder recorder;
  return recorder;
}

// The library calls some of these exports itself (a temperature status reads the temperature
// and its limit): only the program's own calls, the outermost ones, are recorded and held.
thread_local int tCallDepth = 0;

struct Outermost {
  Outermost() : outermost(tCallDepth++ == 0) {
    if (outermost) Calls().Gate();
  }
  ~Outermost() { --tCallDepth; }
  Outermost(const Outermost&) = delete;
  Outermost& operator=(const Outermost&) = delete;
  const bool outermost;
};

}  // namespace

// The linker sends the monitor program's calls here (--wrap); each goes on to the library.
extern "C" {
void __real_W_Get_VIDVcore(int32_t, int32_t*);
void __real_W_Get_Status(int32_t, int32_t*);
void __real_W_Get_VINValue(int32_t, int32_t*);
void __real_W_Get_TempValue(int32_t, int32_t*);
void __real_W_Get_FanCount(int32_t, int32_t*);
void __real_W_Get_Beep_Status(int32_t, int32_t*);
void __real_W_Set_Beep_Status(int32_t, int32_t);
void __real_W_Get_TempLimitValue(int32_t, int32_t*, int32_t*);
void __real_W_Set_TempLimitValue(int32_t, int32_t);
void __real_W_Get_FanLoLimit(int32_t, int32_t*);
void __real_W_Set_FanLoLimitValue(int32_t, int32_t);

#define MBS_WRAP_GETTER(name)                        \
  void __wrap_##name(int32_t index, int32_t* out) {  \
    const Outermost call;                            \
    __real_##name(index, out);                       \
    if (call.outermost) Calls().Record(#name, index, *out); \
  }
#define MBS_WRAP_SETTER(name)                          \
  void __wrap_##name(int32_t index, int32_t value) {   \
    const Outermost call;                              \
    __real_##name(index, value);                       \
    if (call.outermost) Calls().Record(#name, index, 0); \
  }
MBS_WRAP_GETTER(W_Get_VIDVcore)
MBS_WRAP_GETTER(W_Get_Status)
MBS_WRAP_GETTER(W_Get_VINValue)
MBS_WRAP_GETTER(W_Get_TempValue)
MBS_WRAP_GETTER(W_Get_FanCount)
MBS_WRAP_GETTER(W_Get_Beep_Status)
MBS_WRAP_GETTER(W_Get_FanLoLimit)
MBS_WRAP_SETTER(W_Set_Beep_Status)
MBS_WRAP_SETTER(W_Set_TempLimitValue)
MBS_WRAP_SETTER(W_Set_FanLoLimitValue)
void __wrap_W_Get_TempLimitValue(int32_t channel, int32_t* high, int32_t* hysteresis) {
  const Outermost call;
  __real_W_Get_TempLimitValue(channel, high, hysteresis);
  if (call.outermost) Calls().Record("W_Get_TempLimitValue", channel, *high);
}
}

namespace {

using Names = std::vector<std::string>;

// "W_Get_Status(3)" for each call.
Names Named(const std::vector<Call>& calls) {
  Names names;
  for (const Call& call : calls) names.push_back(call.name + "(" + std::to_string(call.index) + ")");
  return names;
}

// The calls one refresh makes: per row its CPU's presence, then its status and its reading; a
// row of an absent CPU reads nothing after the presence.
Names RefreshCalls(bool cpuA, bool cpuB) {
  Names calls;
  auto row = [&](int cpu, int status, const std::string& reading) {
    if (cpu != 0) {
      calls.push_back("W_Get_VIDVcore(" + std::to_string(cpu) + ")");
      if (!(cpu == 1 ? cpuA : cpuB)) return;
    }
    calls.push_back("W_Get_Status(" + std::to_string(status) + ")");
    calls.push_back(reading);
  };
  row(1, 1, "W_Get_VINValue(0)");
  row(2, 2, "W_Get_VINValue(1)");
  for (int input = 2; input < 8; ++input) {
    row(0, input + 1, "W_Get_VINValue(" + std::to_string(input) + ")");
  }
  row(1, 14, "W_Get_TempValue(2)");
  row(2, 15, "W_Get_TempValue(3)");
  row(1, 9, "W_Get_FanCount(1)");
  row(2, 10, "W_Get_FanCount(2)");
  return calls;
}

class SensorWorkerTest : public MonitorTest {
 protected:
  void Open() {
    m_sheet.AddPage(m_page);
    m_sheet.AddPage(m_drivePage);
    ASSERT_TRUE(m_sheet.Create());
  }
  void TearDown() override {
    Calls().Release();
    Calls().Stop();
    if (m_sheet.HasWindow()) ui::testing::SysCommand(m_sheet, ui::kScClose);
    MonitorTest::TearDown();
  }
  // Every call made off the GUI thread, on the worker.
  static void ExpectOnTheWorker(const std::vector<Call>& calls) {
    const std::thread::id worker = monitor::SensorWorker::Instance().ThreadId();
    ASSERT_NE(worker, std::this_thread::get_id());
    for (const Call& call : calls) {
      EXPECT_EQ(call.thread, worker) << call.name << "(" << call.index << ")";
    }
  }
  std::vector<std::string> Labels(int listId) const {
    const ui::ListView list(m_page.GetDlgItem(listId));
    std::vector<std::string> labels;
    for (int i = 0; i < list.GetItemCount(); ++i) labels.push_back(list.GetItemText(i, 0));
    return labels;
  }
  // Runs the event loop, as the program does, from the time the CPU 1 fan stops until its alert
  // is shown; the calls made meanwhile.
  std::vector<Call> CallsUntilTheFanAlert() {
    machine().AdvanceMs(9000);  // the CPU 1 fan has stopped
    Calls().Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_recorder.alerts().empty() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    std::vector<Call> calls = Calls().Stop();
    EXPECT_EQ(m_recorder.texts(), std::vector<std::string>{monitor::FormatAlert(
                                      monitor::kFanAlertFormat, "CPU A Fan")});
    return calls;
  }
  // Holds the library at its first call until `Calls().Release()`, with a tick's read waiting.
  void HoldATick() {
    Calls().Hold();
    ASSERT_TRUE(ui::testing::FireTimer(m_page, monitor::kRefreshTimerId));
    // The worker is woken once the GUI thread is back in its event loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Calls().Holding() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(Calls().Holding());
  }

  ui::PropertySheet m_sheet{"Brovik (Telquist)"};
  monitor::HardwarePage m_page{m_state};
  monitor::DrivePage m_drivePage{m_state};
};

struct BoardCase {
  const char* name;
  const char* board;
  bool cpuB;
};

class SensorWorkerBoardTest : public SensorWorkerTest,
                              public ::testing::WithParamInterface<BoardCase> {};

TEST_P(SensorWorkerBoardTest, RefreshesCallTheLibraryOnlyOnTheWorkerInThePagesOrder) {
  AttachBoard(GetParam().board);
  Calls().Start();
  Open();
  const std::vector<Call> first = Calls().Stop();
  ExpectOnTheWorker(first);
  EXPECT_EQ(Named(first), RefreshCalls(true, GetParam().cpuB));

  for (int tick = 0; tick < 2; ++tick) {
    machine().AdvanceMs(1000);
    Calls().Start();
    ASSERT_TRUE(ui::testing::FireTimer(m_page, monitor::kRefreshTimerId));
    monitor::SensorWorker::Instance().Settle();
    const std::vector<Call> calls = Calls().Stop();
    ExpectOnTheWorker(calls);
    EXPECT_EQ(Named(calls), RefreshCalls(true, GetParam().cpuB));
    EXPECT_TRUE(m_page.HasTimer(monitor::kRefreshTimerId));
  }
}

INSTANTIATE_TEST_SUITE_P(All, SensorWorkerBoardTest,
                         ::testing::Values(BoardCase{"WinbondTwoCpus", "demo.toml", true},
                                           BoardCase{"WinbondOnTheSmbus", "amd-smbus.toml", false},
                                           BoardCase{"Bios", "bios.toml", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SensorWorkerTest, TheRunningTimersTicksAreReadAndAppliedThroughTheEventLoop) {
  AttachBoard("demo-fanfail.toml");
  Open();
  // No Settle: the page's own timer, the worker and the queued apply, as in the program.
  ExpectOnTheWorker(CallsUntilTheFanAlert());
  EXPECT_EQ(ui::ListView(m_page.GetDlgItem(monitor::kIdcFanList)).GetItemImage(1), 1);
  EXPECT_TRUE(m_page.HasTimer(monitor::kRefreshTimerId));
}

TEST_F(SensorWorkerTest, ReadingAheadTheProgramsTicksFindTheirReadsDoneAndInThePagesOrder) {
  // As the program runs: the page's next read is made a lead before its tick, and the tick
  // applies it at once.
  const ReadingAhead ahead;
  AttachBoard("demo-fanfail.toml");
  Open();
  const int toTick = monitor::SensorWorker::MsToNextTick(monitor::kRefreshPeriodMs);
  EXPECT_GT(toTick, monitor::kRefreshPeriodMs / 2);
  EXPECT_LE(toTick, monitor::kRefreshPeriodMs);
  const std::vector<Call> calls = CallsUntilTheFanAlert();
  ExpectOnTheWorker(calls);
  // Whole refreshes, each in the page's order, and no more of them than ticks.
  const Names refresh = RefreshCalls(true, true);
  ASSERT_FALSE(calls.empty());
  ASSERT_EQ(calls.size() % refresh.size(), 0u);
  const Names named = Named(calls);
  for (size_t at = 0; at < named.size(); at += refresh.size()) {
    EXPECT_EQ(Names(named.begin() + at, named.begin() + at + refresh.size()), refresh);
  }
  EXPECT_EQ(ui::ListView(m_page.GetDlgItem(monitor::kIdcFanList)).GetItemImage(1), 1);
  EXPECT_TRUE(m_page.HasTimer(monitor::kRefreshTimerId));
}

TEST(SensorWorkerAheadTest, AReadAheadIsMadeAtItsSlotAndItsTickAppliesItThereAndThen) {
  monitor::SensorWorker worker;
  worker.SetReadAhead(true);
  std::atomic<bool> read{false};
  bool applied = false;
  const auto posted = std::chrono::steady_clock::now();
  const auto ticket = worker.PostAhead(std::chrono::milliseconds(200), [&read] { read = true; },
                                       [&applied] { applied = true; });
  // The tick follows the slot by the lead, which covers a timer's early tick: a period after
  // the read was handed in.
  const int toTick = monitor::SensorWorker::MsToNextTick(200);
  const auto since = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                   posted);
  EXPECT_GE(toTick, 200 - since.count() - 1);
  EXPECT_LE(toTick, 200);
  EXPECT_EQ(monitor::SensorWorker::MsToNextTick(500), 500);  // another period: no clock
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!read && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(read);
  // Read, it waits for its tick: nothing reaches the event loop meanwhile.
  QCoreApplication::processEvents();
  worker.Settle();
  EXPECT_FALSE(applied);
  worker.Release(ticket);
  EXPECT_TRUE(applied);
}

TEST(SensorWorkerAheadTest, ATickBeforeItsReadsSlotReadsAtOnceAndAppliesAsAPostDoes) {
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "reading ahead" : "not reading ahead");
    monitor::SensorWorker worker;
    worker.SetReadAhead(ahead);
    std::atomic<int> reads{0};
    int applies = 0;
    const auto ticket = worker.PostAhead(std::chrono::seconds(60), [&reads] { ++reads; },
                                         [&applies] { ++applies; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reads, 0);
    worker.Release(ticket);
    EXPECT_EQ(applies, 0);
    worker.Settle();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(applies, 1);
    worker.Release(ticket);  // once only
    EXPECT_EQ(applies, 1);
  }
}

TEST(SensorWorkerAheadTest, ACancelledReadAheadIsNeitherReadNorApplied) {
  monitor::SensorWorker worker;
  worker.SetReadAhead(true);
  std::atomic<int> reads{0};
  int applies = 0;
  // Cancelled before its slot, and after its read.
  const auto early = worker.PostAhead(std::chrono::seconds(60), [&reads] { ++reads; },
                                      [&applies] { ++applies; });
  worker.Cancel(early);
  const auto late = worker.PostAhead(std::chrono::milliseconds(100), [&reads] { ++reads; },
                                     [&applies] { ++applies; });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reads == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  worker.Cancel(late);
  worker.Release(early);
  worker.Release(late);
  worker.Settle();
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(applies, 0);
}

TEST_F(SensorWorkerTest, TheWindowGoesOnWhileATicksReadIsHeldAndAppliesItAfterwards) {
  AttachBoard("demo-fanfail.toml");
  Open();
  ASSERT_EQ(m_state.lastAlarm["fan1"], 0);
  machine().AdvanceMs(9000);  // the CPU 1 fan has stopped
  HoldATick();
  // The tick returned with the read on the worker: the event loop runs, the rows stay as they
  // were, and no further tick can start a second read.
  bool eventRan = false;
  QTimer::singleShot(0, [&] { eventRan = true; });
  QCoreApplication::processEvents();
  EXPECT_TRUE(eventRan);
  EXPECT_TRUE(m_page.ReadInFlight());
  EXPECT_FALSE(m_page.HasTimer(monitor::kRefreshTimerId));
  EXPECT_FALSE(ui::testing::FireTimer(m_page, monitor::kRefreshTimerId));
  EXPECT_TRUE(m_recorder.alerts().empty());
  EXPECT_EQ(ui::ListView(m_page.GetDlgItem(monitor::kIdcFanList)).GetItemImage(1), 0);

  Calls().Release();
  monitor::SensorWorker::Instance().Settle();
  EXPECT_FALSE(m_page.ReadInFlight());
  EXPECT_EQ(m_recorder.texts(),
            std::vector<std::string>{monitor::FormatAlert(monitor::kFanAlertFormat, "CPU A Fan")});
  EXPECT_EQ(m_state.lastAlarm["fan1"], 1);
  EXPECT_EQ(Labels(monitor::kIdcFanList), (std::vector<std::string>{"CPU B Fan", "CPU A Fan"}));
  EXPECT_EQ(ui::ListView(m_page.GetDlgItem(monitor::kIdcFanList)).GetItemImage(1), 1);
  EXPECT_TRUE(m_page.HasTimer(monitor::kRefreshTimerId));
}

TEST_F(SensorWorkerTest, AReadThatOutlivesTheSheetIsDropped) {
  AttachBoard("demo-fanfail.toml");
  Open();
  machine().AdvanceMs(9000);
  HoldATick();
  ui::testing::SysCommand(m_sheet, ui::kScClose);
  Calls().Release();
  monitor::SensorWorker::Instance().Settle();
  EXPECT_TRUE(m_recorder.alerts().empty());
  EXPECT_EQ(m_state.lastAlarm["fan1"], 0);
  EXPECT_FALSE(m_page.ReadInFlight());
}

TEST_F(SensorWorkerTest, APageDestroyedDuringItsReadWaitsForItAndItsApplyFindsNoPage) {
  AttachBoard("demo-fanfail.toml");
  monitor::MonitorState state;
  auto sheet = std::make_unique<ui::PropertySheet>("Brovik (Telquist)");
  auto page = std::make_unique<monitor::HardwarePage>(state);
  sheet->AddPage(*page);
  ASSERT_TRUE(sheet->Create());
  machine().AdvanceMs(9000);
  Calls().Hold();
  ASSERT_TRUE(ui::testing::FireTimer(*page, monitor::kRefreshTimerId));
  ui::testing::SysCommand(*sheet, ui::kScClose);
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Calls().Release();
  });
  page.reset();  // returns once the read has finished on the worker
  release.join();
  sheet.reset();
  monitor::SensorWorker::Instance().Settle();
  EXPECT_TRUE(m_recorder.alerts().empty());
  EXPECT_EQ(state.lastAlarm["fan1"], 0);
}

TEST_F(SensorWorkerTest, TheSettingDialogCallsTheLibraryOnlyOnTheWorker) {
  AttachBoard("demo.toml");
  monitor::SettingDialog dialog;
  Calls().Start();
  ASSERT_TRUE(dialog.Create());
  std::vector<Call> calls = Calls().Stop();
  ExpectOnTheWorker(calls);
  const Names opened{"W_Get_VIDVcore(1)",       "W_Get_Beep_Status(13)", "W_Get_Beep_Status(9)",
                     "W_Get_VIDVcore(2)",       "W_Get_Beep_Status(14)", "W_Get_Beep_Status(10)",
                     "W_Get_VIDVcore(1)",       "W_Get_TempLimitValue(2)", "W_Get_FanLoLimit(1)",
                     "W_Get_VIDVcore(2)",       "W_Get_TempLimitValue(3)", "W_Get_FanLoLimit(2)"};
  EXPECT_EQ(Named(calls), opened);

  Calls().Start();
  dialog.OnSave();
  calls = Calls().Stop();
  ExpectOnTheWorker(calls);
  // Each CPU's presence, then its writes, as the dialog has always made them.
  Names saved{"W_Get_VIDVcore(1)",       "W_Set_Beep_Status(13)",   "W_Set_Beep_Status(9)",
              "W_Set_TempLimitValue(2)", "W_Set_FanLoLimitValue(1)", "W_Get_VIDVcore(2)",
              "W_Set_Beep_Status(14)",   "W_Set_Beep_Status(10)",   "W_Set_TempLimitValue(3)",
              "W_Set_FanLoLimitValue(2)"};
  saved.insert(saved.end(), opened.begin(), opened.end());
  EXPECT_EQ(Named(calls), saved);
  dialog.EndDialog(ui::kIdOk);
}

}  // namespace
