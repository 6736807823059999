// CW731d, the "HardWare Monitor" page: the supply voltages, CPU temperatures and CPU fan speeds
// read from the sensor library once a second, each row with its alarm icon, an alert when a
// row's alarm status turns on, and the Setting button that opens the threshold dialog.
#pragma once

#include <cstdint>

#include "ui.h"

// The last alarm status read for each row, process-wide, 0 at start and never reset.
extern int32_t VoltageAlarmState[8];
extern int32_t TemperatureAlarmState[2];
extern int32_t FanAlarmState[2];

// The page's refresh timer and its period.
inline constexpr int kRefreshTimerId = 1;
inline constexpr int kRefreshPeriodMs = 1000;

class CW731d : public ui::PropertyPage {
 public:
  CW731d();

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

  ui::ImageList m_images;
  ui::Control m_settingButton;
  ui::ListView m_fanList;
  ui::ListView m_temperatureList;
  ui::ListView m_voltageList;
};
