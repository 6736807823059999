// The About box: its template carries the whole content.
#include "aboutdialog.h"

#include "resources/resource_ids.h"

namespace monitor {

AboutDialog::AboutDialog() : ui::Dialog(kIddAbout) {}

}  // namespace monitor
