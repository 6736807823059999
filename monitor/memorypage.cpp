// The memory resource page: the four memory figures, their icons and the memory notification
// settings.
#include "memorypage.h"

#include "drivepage.h"
#include "figures.h"
#include "resources/resource_ids.h"
#include "services.h"
#include "settings.h"

namespace monitor {

MemoryPage::MemoryPage(MonitorState& state)
    : ui::PropertyPage(kIddMemoryPage), m_settings(state.notifications) {
  OnChanged(kIdcLimitEdit, [this] { MarkPageModified(*this); });
  OnClicked(kIdcDisplayMessage, [this] { MarkPageModified(*this); });
}

void MemoryPage::DoDataExchange(ui::DataExchange& dx) {
  ui::DdxControl(dx, kIdcPhysicalIcon, m_physicalIcon);
  ui::DdxControl(dx, kIdcVirtualIcon, m_virtualIcon);
  ui::DdxText(dx, kIdcTotalVirtual, m_totalVirtualText);
  ui::DdxText(dx, kIdcAvailableVirtual, m_availableVirtualText);
  ui::DdxText(dx, kIdcTotalPhysical, m_totalPhysicalText);
  ui::DdxText(dx, kIdcAvailablePhysical, m_availablePhysicalText);
  ui::DdxCheck(dx, kIdcDisplayMessage, m_memcheck);
  ui::DdxText(dx, kIdcLimitEdit, m_memLimit);
  ui::DdvMinMaxInt(dx, m_memLimit, 1, 99);
}

bool MemoryPage::OnInitDialog() {
  ui::PropertyPage::OnInitDialog();
  RefreshMemoryStatus();
  return true;
}

void MemoryPage::RefreshMemoryStatus() {
  m_memLimit = m_settings.memLimit;
  m_memcheck = m_settings.memcheck;
  UpdateData(false);

  const sys::MemoryStatus status = sys::Memory().Query();
  const int32_t limit = m_settings.memLimit;
  // The same test as the sheet's watch, each kind of memory judged on its own.
  m_virtualIcon.SetIcon(MemoryLow(status.totalVirtual, status.availableVirtual, limit)
                            ? kIconMemoryLow
                            : kIconMemoryNormal);
  m_physicalIcon.SetIcon(MemoryLow(status.totalPhysical, status.availablePhysical, limit)
                             ? kIconMemoryLow
                             : kIconMemoryNormal);
  m_totalVirtualText = MemoryLineText("Total Virtual Memory :", status.totalVirtual);
  m_availableVirtualText =
      MemoryLineText("Available Virtual Memory :", status.availableVirtual);
  m_totalPhysicalText = MemoryLineText("Total Physical Memory :", status.totalPhysical);
  m_availablePhysicalText =
      MemoryLineText("Available Physical Memory :", status.availablePhysical);
  UpdateData(false);
}

void MemoryPage::OnSetActive() {
  RefreshMemoryStatus();
  ui::PropertyPage::OnSetActive();
}

bool MemoryPage::OnKillActive() {
  SetModified(false);
  return ui::PropertyPage::OnKillActive();
}

bool MemoryPage::OnApply() {
  // The leave before the apply has validated the controls already.
  UpdateData(true);
  if (m_memLimit < 100) m_settings.memLimit = m_memLimit;
  m_settings.memcheck = m_memcheck;
  const sys::RegStatus saved = SaveMemorySettings(m_settings);
  RefreshMemoryStatus();
  if (!SettingsSaved(*this, saved)) return false;
  return ui::PropertyPage::OnApply();
}

}  // namespace monitor
