// MemoryPage, the "Memory Resource" page: total and available virtual and physical memory with
// a low-memory icon for each, and the memory notification settings.
#pragma once

#include <string>

#include "monitorstate.h"
#include "ui.h"

namespace monitor {

class MemoryPage : public ui::PropertyPage {
 public:
  // The page shows and applies the notification settings of `state`, which outlives it.
  explicit MemoryPage(MonitorState& state);

  // Loads the settings into the controls and shows the memory figures and icons afresh.
  void RefreshMemoryStatus();

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnSetActive() override;
  bool OnKillActive() override;
  bool OnApply() override;

 private:
  NotificationValues& m_settings;
  ui::StaticImage m_physicalIcon;
  ui::StaticImage m_virtualIcon;
  std::string m_totalVirtualText;
  std::string m_availableVirtualText;
  std::string m_totalPhysicalText;
  std::string m_availablePhysicalText;
  int m_memcheck = 0;
  int m_memLimit = 0;
};

}  // namespace monitor
