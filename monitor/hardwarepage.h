// HardwarePage, the "HardWare Monitor" page: the supply voltages, CPU temperatures and CPU fan
// speeds read from the sensor library once a second, each row with its alarm icon, an alert
// when a row's alarm status turns on, and the Setting button that opens the threshold dialog.
#pragma once

#include <cstdint>

#include "monitorstate.h"
#include "ui.h"

namespace monitor {

// The page's refresh timer and its period.
inline constexpr int kRefreshTimerId = 1;
inline constexpr int kRefreshPeriodMs = 1000;

class HardwarePage : public ui::PropertyPage {
 public:
  // The last alarm status of each row is kept in `state`, which outlives the page.
  explicit HardwarePage(MonitorState& state);

  // Reads every row afresh: statuses, alerts, readings, list rows.
  void RefreshReadings();

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnTimer(int id) override;

 private:
  void OnSettingButton();
  void RefreshVoltages();
  void RefreshTemperatures();
  void RefreshFans();
  void Alert(const char* format, const char* label);
  // Reads a row's alarm status and records it in `lastStatus`; a change into a non-zero status
  // shows the row's alert first. Returns the status.
  int32_t CheckAlarm(int32_t statusIndex, int32_t& lastStatus, const char* format,
                     const char* label);

  HardwareAlarmStates& m_alarms;
  ui::ImageList m_images;
  ui::Control m_settingButton;
  ui::ListView m_fanList;
  ui::ListView m_temperatureList;
  ui::ListView m_voltageList;
};

}  // namespace monitor
