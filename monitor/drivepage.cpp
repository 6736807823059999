// The hard drive space page: the drive list, its icons and the disk notification settings.
#include "drivepage.h"

#include "alerts.h"
#include "figures.h"
#include "resources/resource_ids.h"
#include "resources/templates.h"
#include "services.h"
#include "settings.h"

namespace monitor {

namespace {

constexpr uint64_t kSectorBytes = 512;

uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return UINT64_MAX;
  return product;
}

// The width in pixels of the drive list's window, as the page's template lays it out.
int DriveListWidth() {
  const ui::DialogTemplate& page = kDrivePageTemplate;
  const ui::BaseUnits units = ui::TemplateFontBaseUnits(page.fontName, page.fontPointSize);
  for (const ui::ControlTemplate& control : page.controls) {
    if (control.id == kIdcDriveList) return ui::HorizontalDialogUnitsToPixels(control.cx, units);
  }
  return 0;
}

}  // namespace

DriveKilobytes DriveKilobytesFromBytes(const sys::VolumeSpace& space) {
  return {space.totalBytes() / 1024, space.freeBytes() / 1024};
}

DriveKilobytes DriveKilobytesFromBlocks(const sys::VolumeSpace& space) {
  // A block smaller than a sector would make the unit 0 and show the drive as empty; such
  // filesystems are counted from their bytes instead.
  if (space.blockSize < kSectorBytes) return DriveKilobytesFromBytes(space);
  const uint64_t unit = space.blockSize / kSectorBytes;
  return {SaturatingProduct(unit, space.totalBlocks) / 2,
          SaturatingProduct(unit, space.availableBlocks) / 2};
}

bool SettingsSaved(ui::PropertyPage& page, const sys::RegStatus& status) {
  if (status.ok()) return true;
  // Marked again: leaving the page for the apply cleared the mark.
  page.SetModified(true);
  page.MessageBox("The settings could not be saved: " + status.reason +
                      ".\n\nThey stay in effect until the program ends.",
                  kAlertCaption, ui::MessageIcon::Exclamation, ui::MessageButtons::Ok);
  return false;
}

void MarkPageModified(ui::PropertyPage& page) {
  page.SetModified(true);
  page.SetDefID(ui::kIdApplyNow);
}

DrivePage::DrivePage(MonitorState& state)
    : ui::PropertyPage(kIddDrivePage), m_settings(state.notifications) {
  OnChanged(kIdcLimitEdit, [this] { MarkPageModified(*this); });
  OnClicked(kIdcDisplayMessage, [this] { MarkPageModified(*this); });
}

void DrivePage::DoDataExchange(ui::DataExchange& dx) {
  ui::DdxControl(dx, kIdcDriveList, m_driveList);
  ui::DdxCheck(dx, kIdcDisplayMessage, m_hdcheck);
  ui::DdxText(dx, kIdcLimitEdit, m_hdLimit);
  ui::DdvMinMaxInt(dx, m_hdLimit, 1, 99);
}

bool DrivePage::OnInitDialog() {
  ui::PropertyPage::OnInitDialog();
  m_images.Create(20, 20);
  m_images.Add(kIconNormal);
  m_images.Add(kIconAlarm);
  m_driveList.SetImageList(m_images);
  const int width = DriveListWidth();
  m_driveList.InsertColumn(0, "Drive", width / 3);
  m_driveList.InsertColumn(1, "Total(MB)", width / 3);
  m_driveList.InsertColumn(2, "Free(MB)", width / 3 - 20);
  RefreshDriveList();
  return true;
}

void DrivePage::RefreshDriveList() {
  m_hdLimit = m_settings.hdLimit;
  m_hdcheck = m_settings.hdcheck;
  UpdateData(false);

  m_driveList.DeleteAllItems();
  int row = 0;
  sys::VolumeTable& volumes = sys::Volumes();
  for (const sys::Volume& volume : volumes.List()) {
    if (volume.kind != sys::DriveKind::Fixed) continue;
    const std::optional<sys::VolumeSpace> space = volumes.Space(volume.rootPath);
    if (!space) continue;
    const DriveKilobytes size = DriveKilobytesFromBlocks(*space);
    const bool low = DriveLowByKilobytes(size.totalKb, size.freeKb, m_settings.hdLimit);
    // The list sorts its rows, so the row lands where its root path belongs.
    const int item = m_driveList.InsertItem(row++, volume.rootPath, low ? 1 : 0);
    m_driveList.SetItemText(item, 1, MegabytesTextFromKilobytes(size.totalKb));
    m_driveList.SetItemText(item, 2, MegabytesTextFromKilobytes(size.freeKb));
  }
}

void DrivePage::OnSetActive() {
  RefreshDriveList();
  ui::PropertyPage::OnSetActive();
}

bool DrivePage::OnKillActive() {
  SetModified(false);
  return ui::PropertyPage::OnKillActive();
}

bool DrivePage::OnApply() {
  // The leave before the apply has validated the controls already.
  UpdateData(true);
  if (m_hdLimit < 100) m_settings.hdLimit = m_hdLimit;
  m_settings.hdcheck = m_hdcheck;
  const sys::RegStatus saved = SaveDiskSettings(m_settings);
  RefreshDriveList();
  if (!SettingsSaved(*this, saved)) return false;
  return ui::PropertyPage::OnApply();
}

}  // namespace monitor
