// DrivePage, the "Hard Drive Space" page: every fixed drive with its total and free size and a
// low-space icon, and the disk notification settings (alert switch and percentage).
#pragma once

#include <cstdint>

#include "monitorstate.h"
#include "ui.h"

namespace sys {
struct VolumeSpace;
struct RegStatus;
}

namespace monitor {

class DrivePage : public ui::PropertyPage {
 public:
  // The page shows and applies the notification settings of `state`, which outlives it.
  explicit DrivePage(MonitorState& state);

  // Loads the settings into the controls and lists the fixed drives afresh.
  void RefreshDriveList();

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnSetActive() override;
  bool OnKillActive() override;
  bool OnApply() override;

 private:
  NotificationValues& m_settings;
  ui::ListView m_driveList;
  ui::ImageList m_images;
  int m_hdcheck = 0;
  int m_hdLimit = 0;
};

// Marks the page modified (enabling Apply) and makes Apply its default button; the drive and
// memory pages share it for their edit and check box.
void MarkPageModified(ui::PropertyPage& page);

// After a page's save: true when it was stored. Otherwise tells the user in a box owned by the
// page why not and that the values hold only until the program ends, and gives false, so that
// the page stays modified (Apply stays enabled) and OK keeps the sheet open.
bool SettingsSaved(ui::PropertyPage& page, const sys::RegStatus& status);

// Kilobytes of a drive, total and free, as the drive page shows them.
struct DriveKilobytes {
  uint64_t totalKb = 0;
  uint64_t freeKb = 0;
};

// From the byte counts, or from the block counts in units of 512 bytes (the page's road; a
// filesystem with blocks under a sector falls back to its bytes). Both are 64-bit, so a drive
// beyond 4 GiB shows its true size.
DriveKilobytes DriveKilobytesFromBytes(const sys::VolumeSpace& space);
DriveKilobytes DriveKilobytesFromBlocks(const sys::VolumeSpace& space);

}  // namespace monitor
