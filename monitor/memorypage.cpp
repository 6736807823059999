// The memory resource page: the four memory figures, their icons and the memory notification
// settings.
#include "memorypage.h"

#include "diskpage.h"
#include "figures.h"
#include "resources/resource_ids.h"
#include "services.h"
#include "settings.h"

CMR::CMR() : ui::PropertyPage(monitor::kIddMemoryPage) {
  OnChanged(monitor::kIdcLimitEdit, [this] { OnValueChanged(*this); });
  OnClicked(monitor::kIdcDisplayMessage, [this] { OnValueChanged(*this); });
}

void CMR::DoDataExchange(ui::DataExchange& dx) {
  ui::DdxControl(dx, monitor::kIdcPhysicalIcon, m_physicalIcon);
  ui::DdxControl(dx, monitor::kIdcVirtualIcon, m_virtualIcon);
  ui::DdxText(dx, monitor::kIdcTotalVirtual, m_totalVirtualText);
  ui::DdxText(dx, monitor::kIdcAvailableVirtual, m_availableVirtualText);
  ui::DdxText(dx, monitor::kIdcTotalPhysical, m_totalPhysicalText);
  ui::DdxText(dx, monitor::kIdcAvailablePhysical, m_availablePhysicalText);
  ui::DdxCheck(dx, monitor::kIdcDisplayMessage, m_memcheck);
  ui::DdxText(dx, monitor::kIdcLimitEdit, m_memLimit);
  ui::DdvMinMaxInt(dx, m_memLimit, 1, 99);
}

bool CMR::OnInitDialog() {
  ui::PropertyPage::OnInitDialog();
  RefreshMemoryStatus();
  return true;
}

void CMR::RefreshMemoryStatus() {
  m_memLimit = NotificationSettings.memLimit;
  m_memcheck = NotificationSettings.memcheck;
  UpdateData(false);

  const sys::MemoryStatus status = sys::Memory().Query();
  const int32_t limit = NotificationSettings.memLimit;
  // The same test as the sheet's watch, each kind of memory judged on its own.
  m_virtualIcon.SetIcon(monitor::MemoryLow(status.totalVirtual, status.availableVirtual, limit)
                            ? monitor::kIconMemoryLow
                            : monitor::kIconMemoryNormal);
  m_physicalIcon.SetIcon(monitor::MemoryLow(status.totalPhysical, status.availablePhysical, limit)
                             ? monitor::kIconMemoryLow
                             : monitor::kIconMemoryNormal);
  m_totalVirtualText = monitor::MemoryLineText("Total Virtual Memory :", status.totalVirtual);
  m_availableVirtualText =
      monitor::MemoryLineText("Available Virtual Memory :", status.availableVirtual);
  m_totalPhysicalText = monitor::MemoryLineText("Total Physical Memory :", status.totalPhysical);
  m_availablePhysicalText =
      monitor::MemoryLineText("Available Physical Memory :", status.availablePhysical);
  UpdateData(false);
}

void CMR::OnSetActive() {
  RefreshMemoryStatus();
  ui::PropertyPage::OnSetActive();
}

bool CMR::OnKillActive() {
  SetModified(false);
  return ui::PropertyPage::OnKillActive();
}

bool CMR::OnApply() {
  // The leave before the apply has validated the controls already.
  UpdateData(true);
  if (m_memLimit < 100) NotificationSettings.memLimit = m_memLimit;
  NotificationSettings.memcheck = m_memcheck;
  SaveMemorySettings();
  RefreshMemoryStatus();
  return ui::PropertyPage::OnApply();
}
