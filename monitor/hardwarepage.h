// HardwarePage, the "HardWare Monitor" page: the supply voltages, CPU temperatures and CPU fan
// speeds of the readings table's hardware-page rows, read from the sensor library once a
// second, each row with its alarm icon, an alert when a row's alarm status turns on, and the
// Setting button that opens the threshold dialog. The library is read on the sensor worker
// (sensorworker.h); the page applies what it read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linked_exports.h"
#include "monitorstate.h"
#include "sensorworker.h"
#include "table.h"
#include "ui.h"

namespace monitor {

// The page's refresh timer and its period.
inline constexpr int kRefreshTimerId = 1;
inline constexpr int kRefreshPeriodMs = 1000;

// The rows of one of the page's lists during a refresh. Each row read goes in at the top, so the
// list reads bottom-up in the order of the reads. When the refresh ends with the same rows (by
// label) as the list already shows, their images and readings are updated in place, and the
// list keeps its selection and scroll position; otherwise the list is filled afresh and the row
// the user had selected is selected again when it is still there.
class TopInsertedRows {
 public:
  struct Row {
    std::string label;
    int32_t image;
    std::string text;
    bool operator==(const Row&) const = default;
  };
  // `shown`, kept by the list's owner from one refresh to the next, holds the rows the list
  // shows in the order they were added; the list's own cells are read only when its number
  // of rows tells that it was filled otherwise.
  TopInsertedRows(const ui::ListView& list, std::vector<Row>& shown);

  void Add(std::string label, int32_t image, std::string text);
  // Before an alert box: from now on the list shows only the rows added so far, each as it is
  // added.
  void ShowAddedSoFar();
  void Finish();

 private:
  bool ShowsSameLabels() const;
  void Insert(const std::string& label, int32_t image, const std::string& text);
  void SelectAgain();

  ui::ListView m_list;
  std::vector<Row>& m_shown;
  std::optional<std::string> m_selectedLabel;
  std::vector<Row> m_added;
  bool m_shownAsAdded = false;
};

// What one refresh read of a row. A row of an absent CPU is not read: present is false and the
// rest stays 0.
struct RowSample {
  const readings::Row* row = nullptr;
  bool present = false;
  int32_t status = 0;
  int32_t value = 0;  // as the library gives it (the negative rails as magnitudes; untouched: 0)
};

// What one refresh read of every row of the page, each list in the readings table's order.
struct HardwareSample {
  std::vector<RowSample> voltage;
  std::vector<RowSample> temperature;
  std::vector<RowSample> fan;
};

// The read half of a refresh: every library call of it, in the page's order (per row: the CPU's
// presence, then its status, then its reading). Runs on the sensor worker.
HardwareSample ReadHardwareSample(const readings::Exports& library);

class HardwarePage : public ui::PropertyPage {
 public:
  // The last alarm status of each row is kept in `state`, which outlives the page.
  explicit HardwarePage(MonitorState& state);
  // Waits for a read still in flight, so that no library call outlives the page.
  ~HardwarePage() override;

  // Reads every row afresh and waits for the outcome: statuses, alerts, readings, list rows.
  void RefreshReadings();
  // Shows a sample: the alerts of rows that entered alarm, the alarm memory, the list rows.
  void ApplySample(const HardwareSample& sample);
  // A tick's read is on the sensor worker; the timer restarts once it has been applied.
  bool ReadInFlight() const { return m_readInFlight; }

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnTimer(int id) override;

 private:
  void OnSettingButton();
  // A tick's read: the one handed in ahead for it, or else a new one.
  void StartRead();
  // The read of a refresh, on the worker, and its apply, on the GUI thread.
  SensorRead NewRead();
  // Hands the next tick's read to the worker ahead of it, and starts the timer for that tick.
  void ScheduleNextRead();
  void ApplyList(const std::vector<RowSample>& samples, const ui::ListView& list,
                 std::vector<TopInsertedRows::Row>& shown, AlarmSource source);
  // Tells the alarm listener (the tray icon, when it is on) first.
  void Alert(const char* format, const char* label);
  // Records a row's alarm status as its last; a change into a non-zero status shows the row's
  // alert first, over the rows before it.
  void CheckAlarm(const readings::Row& row, int32_t status, TopInsertedRows& rows);

  std::map<std::string, int32_t>& m_lastAlarm;
  AlarmListener* const& m_listener;
  readings::Exports m_library;
  // Expires with the page: a read's apply that arrives later finds no page to update.
  std::shared_ptr<HardwarePage*> m_self;
  bool m_readInFlight = false;
  NextRead m_nextRead;
  ui::ImageList m_images;
  ui::Control m_settingButton;
  ui::ListView m_fanList;
  ui::ListView m_temperatureList;
  ui::ListView m_voltageList;
  // What each list shows, as its last refresh left it.
  std::vector<TopInsertedRows::Row> m_shownFans, m_shownTemperatures, m_shownVoltages;
};

}  // namespace monitor
