// AboutDialog, the About box the sheet's system menu opens.
#pragma once

#include "ui.h"

namespace monitor {

class AboutDialog : public ui::Dialog {
 public:
  AboutDialog();
};

}  // namespace monitor
