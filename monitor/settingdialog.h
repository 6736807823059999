// SettingDialog, the "Setting" dialog: for each CPU present, the temperature threshold, the fan
// low limit and their beep switches, shown from the monitoring hardware and saved back to it.
#pragma once

#include <cstdint>

#include "ui.h"

namespace monitor {

class SettingDialog : public ui::Dialog {
 public:
  SettingDialog();

  // Sets the up-down ranges and reads the thresholds and fan limits of each CPU present (the
  // controls of an absent CPU are disabled), then shows all eight values.
  void LoadLimits();
  // Writes the beeps, thresholds and fan limits of each CPU present, then shows the limits as
  // the hardware now holds them.
  void OnSave();

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  bool OnInitDialog() override;

 private:
  ui::UpDown m_fanSpinB;
  ui::UpDown m_fanSpinA;
  ui::UpDown m_tempSpinB;
  ui::UpDown m_tempSpinA;
  int32_t m_tempLimitA = 0;
  int32_t m_tempLimitB = 0;
  int32_t m_fanLimitA = 0;
  int32_t m_fanLimitB = 0;
  int32_t m_tempBeepA = 0;
  int32_t m_tempBeepB = 0;
  int32_t m_fanBeepA = 0;
  int32_t m_fanBeepB = 0;
};

}  // namespace monitor
