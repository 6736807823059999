// HardwarePage, the "HardWare Monitor" page: the supply voltages, CPU temperatures and CPU fan
// speeds of the readings table's hardware-page rows, read from the sensor library once a
// second, each row with its alarm icon, an alert when a row's alarm status turns on, and the
// Setting button that opens the threshold dialog.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linked_exports.h"
#include "monitorstate.h"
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

class HardwarePage : public ui::PropertyPage {
 public:
  // The last alarm status of each row is kept in `state`, which outlives the page. The page
  // reaches the sensor library through `library` (the linked library unless a test records it).
  explicit HardwarePage(MonitorState& state,
                        const readings::Exports& library = readings::LinkedExports());

  // Reads every row afresh: statuses, alerts, readings, list rows.
  void RefreshReadings();

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnTimer(int id) override;

 private:
  void OnSettingButton();
  void RefreshList(readings::Kind kind, const ui::ListView& list);
  void Alert(const char* format, const char* label);
  // Reads a row's alarm status and records it as the row's last; a change into a non-zero
  // status shows the row's alert first, over the rows read before it. Returns the status.
  int32_t CheckAlarm(const readings::Row& row, TopInsertedRows& rows);

  std::map<std::string, int32_t>& m_lastAlarm;
  readings::Exports m_library;
  ui::ImageList m_images;
  ui::Control m_settingButton;
  ui::ListView m_fanList;
  ui::ListView m_temperatureList;
  ui::ListView m_voltageList;
};

}  // namespace monitor
