// The dialog templates of the monitor program.
#pragma once

#include "dialogtemplate.h"

namespace monitor {

extern const ui::DialogTemplate kAboutTemplate;         // 100, the About box
extern const ui::DialogTemplate kDrivePageTemplate;     // 135, "Hard Drive Space"
extern const ui::DialogTemplate kMemoryPageTemplate;    // 136, "Memory Resource"
extern const ui::DialogTemplate kHardwarePageTemplate;  // 139, "HardWare Monitor"
extern const ui::DialogTemplate kSettingTemplate;       // 140, "Setting"
extern const ui::DialogTemplate kSensorsPageTemplate;   // 141, "Sensors"
extern const ui::DialogTemplate kFansPageTemplate;      // 142, "Fans"

}  // namespace monitor
