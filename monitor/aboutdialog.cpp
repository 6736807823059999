// The About box: its template carries the picture and the button; the version line is filled in.
#include "aboutdialog.h"

#include <string>

#include "programinfo.h"
#include "resources/resource_ids.h"

namespace monitor {

AboutDialog::AboutDialog() : ui::Dialog(kIddAbout) {}

bool AboutDialog::OnInitDialog() {
  const bool result = ui::Dialog::OnInitDialog();
  GetDlgItem(kIdcAboutVersion).SetWindowText(std::string("Version ") + ProgramVersion());
  return result;
}

}  // namespace monitor
