// AboutDialog, the About box the sheet's system menu opens: the program's picture, its version
// and an OK button.
#pragma once

#include "ui.h"

namespace monitor {

class AboutDialog : public ui::Dialog {
 public:
  AboutDialog();

 protected:
  bool OnInitDialog() override;
};

}  // namespace monitor
