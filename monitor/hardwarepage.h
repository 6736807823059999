// HardwarePage, the "HardWare Monitor" page: the supply voltages, CPU temperatures and CPU fan
// speeds read from the sensor library once a second, each row with its alarm icon, an alert
// when a row's alarm status turns on, and the Setting button that opens the threshold dialog.
// The library is read on the sensor worker (sensorworker.h); the page applies what it read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitorstate.h"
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
  explicit TopInsertedRows(const ui::ListView& list);

  void Add(std::string label, int32_t image, std::string text);
  // Before an alert box: from now on the list shows only the rows added so far, each as it is
  // added.
  void ShowAddedSoFar();
  void Finish();

 private:
  struct Row {
    std::string label;
    int32_t image;
    std::string text;
  };
  void Insert(const std::string& label, int32_t image, const std::string& text);
  void SelectAgain();

  ui::ListView m_list;
  std::optional<std::string> m_selectedLabel;
  std::vector<Row> m_added;
  bool m_shownAsAdded = false;
};

// What one refresh read of a row. A row of an absent CPU is not read: present is false and the
// rest stays 0.
struct RowSample {
  bool present = false;
  int32_t status = 0;
  int32_t value = 0;  // as the library gives it (the negative rails as magnitudes)
};

// What one refresh read of every row, in the order of the page's tables.
struct HardwareSample {
  std::array<RowSample, 8> voltage{};
  std::array<RowSample, 2> temperature{};
  std::array<RowSample, 2> fan{};
};

// The read half of a refresh: every library call of it, in the page's order (per row: the CPU's
// presence, then its status, then its reading). Runs on the sensor worker.
HardwareSample ReadHardwareSample();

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
  void StartRead();
  void ApplyVoltages(const HardwareSample& sample);
  void ApplyTemperatures(const HardwareSample& sample);
  void ApplyFans(const HardwareSample& sample);
  // Tells the alarm listener (the tray icon, when it is on) first.
  void Alert(const char* format, const char* label);
  void ReportInAlarm(AlarmSource source, std::vector<std::string> figures);
  // Records a row's alarm status in `lastStatus`; a change into a non-zero status shows the
  // row's alert first, over the rows before it.
  void CheckAlarm(int32_t status, int32_t& lastStatus, const char* format, const char* label,
                  TopInsertedRows& rows);

  HardwareAlarmStates& m_alarms;
  AlarmListener* const& m_listener;
  // Expires with the page: a read's apply that arrives later finds no page to update.
  std::shared_ptr<HardwarePage*> m_self;
  bool m_readInFlight = false;
  ui::ImageList m_images;
  ui::Control m_settingButton;
  ui::ListView m_fanList;
  ui::ListView m_temperatureList;
  ui::ListView m_voltageList;
};

}  // namespace monitor
