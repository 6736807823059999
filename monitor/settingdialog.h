// SettingDialog, the "Setting" dialog: for each CPU present, the temperature threshold, the fan
// low limit and their beep switches, shown from the monitoring hardware and saved back to it.
// The values are typed or stepped (arrows, Up and Down by one, Page Up and Page Down by 10
// degrees or 100 RPM); after Save a line under them says whether the chip kept them as entered.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "linked_exports.h"
#include "table.h"
#include "ui.h"

namespace monitor {

class SettingDialog : public ui::Dialog {
 public:
  SettingDialog();
  // The same dialog on another table of the library's exports (tests stand in for the library).
  explicit SettingDialog(readings::Exports library);

  // Sets the up-down ranges and reads the thresholds and fan limits of each CPU present (the
  // controls of an absent CPU are disabled), then shows all eight values.
  void LoadLimits();
  // Writes the beeps, thresholds and fan limits of each CPU present, then shows them as the
  // hardware now holds them. A value typed outside its range, or that is no number, is refused
  // with a message and nothing is written. A change the hardware service refuses (the user may
  // read but not change the hardware) is named in a message box with the service's reason.
  void OnSave();

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  // Exit: closes without writing anything.
  void OnOK() override;

 private:
  void ReadBeeps();
  bool Present(readings::Cpu cpu) const;
  // Why the service refused the change just called, or "" when it did not.
  std::string LastRefusal() const;
  static void SetRange(const ui::UpDown& spin, const readings::Row& row);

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
  // The edits the user has typed into or stepped since the values were last read.
  std::set<int> m_changedEdits;
  readings::Exports m_library;
};

}  // namespace monitor
