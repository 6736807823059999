// The dialog templates of the monitor program: its four pages, the Setting dialog, the
// sensor graph and the About box, as tables in dialog units.
#include "templates.h"

#include <array>

#include "resource_ids.h"
#include "window.h"

namespace monitor {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::kIdOk;
using ui::kIdStatic;
namespace st = ui::style;

constexpr std::array kAboutControls{
    ControlTemplate{kIdStatic, ControlKind::Picture, {}, st::kRealSizeControl, 0, 0, 220, 120,
                    kBitmapAbout},
    // Filled in by the box with the program's version.
    ControlTemplate{kIdcAboutVersion, ControlKind::Static, {}, 0, 85, 103, 75, 10},
    ControlTemplate{kIdOk, ControlKind::DefPushButton, "OK", 0, 163, 100, 50, 14},
};

constexpr std::array kDrivePageControls{
    ControlTemplate{kIdStatic, ControlKind::GroupBox, "Harddrive Notification", 0, 7, 7, 233, 34},
    ControlTemplate{kIdcDisplayMessage, ControlKind::CheckBox, "Display Message", 0, 15, 20, 80,
                    12},
    ControlTemplate{kIdStatic, ControlKind::Static, "Free Space Less than ", st::kRight, 115, 22,
                    80, 10},
    ControlTemplate{kIdcLimitEdit, ControlKind::Edit, {},
                    st::kBorder | st::kAutoHScroll | st::kNoHideSel, 197, 20, 24, 12},
    ControlTemplate{kIdStatic, ControlKind::Static, "%", 0, 224, 22, 10, 10},
    ControlTemplate{kIdcDriveList, ControlKind::ListView, {}, st::kBorder | st::kSortAscending, 7,
                    48, 233, 95},
};

constexpr std::array kMemoryPageControls{
    ControlTemplate{kIdStatic, ControlKind::GroupBox, "Memory Notification", 0, 7, 7, 202, 32},
    ControlTemplate{kIdcDisplayMessage, ControlKind::CheckBox, "Display Message", 0, 14, 19, 75,
                    12},
    ControlTemplate{kIdStatic, ControlKind::Static, "Free Space Less than ", st::kRight, 97, 21, 72,
                    10},
    ControlTemplate{kIdcLimitEdit, ControlKind::Edit, {}, st::kBorder | st::kAutoHScroll, 171, 19,
                    22, 12},
    ControlTemplate{kIdStatic, ControlKind::Static, "%", 0, 196, 21, 10, 10},
    ControlTemplate{kIdStatic, ControlKind::GroupBox, "Memory Status", 0, 7, 45, 202, 83},
    ControlTemplate{kIdcVirtualIcon, ControlKind::Icon, {}, 0, 16, 58, 21, 20, kIconMemoryNormal},
    ControlTemplate{kIdcTotalVirtual, ControlKind::Static, {}, 0, 46, 58, 150, 10},
    ControlTemplate{kIdcAvailableVirtual, ControlKind::Static, {}, 0, 46, 71, 150, 10},
    ControlTemplate{kIdcPhysicalIcon, ControlKind::Icon, {}, 0, 16, 95, 21, 20, kIconMemoryNormal},
    ControlTemplate{kIdcTotalPhysical, ControlKind::Static, {}, 0, 46, 95, 150, 10},
    ControlTemplate{kIdcAvailablePhysical, ControlKind::Static, {}, 0, 46, 108, 150, 10},
};

constexpr std::array kHardwarePageControls{
    ControlTemplate{kIdStatic, ControlKind::Static, "Voltage:", 0, 7, 6, 100, 9},
    ControlTemplate{kIdcVoltageList, ControlKind::ListView, {}, st::kBorder, 7, 16, 113, 127},
    ControlTemplate{kIdStatic, ControlKind::Static, "Temperature:", 0, 127, 6, 100, 9},
    ControlTemplate{kIdcTemperatureList, ControlKind::ListView, {}, st::kBorder, 127, 16, 113, 44},
    ControlTemplate{kIdStatic, ControlKind::Static, "Fans:", 0, 127, 66, 100, 9},
    ControlTemplate{kIdcFanList, ControlKind::ListView, {}, st::kBorder, 127, 76, 113, 44},
    ControlTemplate{kIdcSettingButton, ControlKind::PushButton, "Setting", 0, 190, 129, 50, 14},
};

// One row of the Setting dialog: label, edit (typed into or stepped with its up-down), the
// up-down, unit, beep check box. The up-down follows its edit so that the edit is its buddy.
constexpr std::uint32_t kSpinStyle =
    st::kAutoBuddy | st::kSetBuddyInt | st::kNoThousands | st::kArrowKeys | st::kAlignRight;
constexpr std::uint32_t kValueEditStyle = st::kBorder | st::kAutoHScroll;

constexpr std::array kSettingControls{
    ControlTemplate{kIdStatic, ControlKind::GroupBox, "Temperature threshold", 0, 7, 7, 186, 50},
    ControlTemplate{kIdcTempLabelA, ControlKind::Static, "CPU A", 0, 15, 22, 28, 10},
    ControlTemplate{kIdcTempEditA, ControlKind::Edit, {}, kValueEditStyle, 45, 20, 42, 12},
    ControlTemplate{kIdcTempSpinA, ControlKind::UpDown, {}, kSpinStyle, 87, 20, 10, 12},
    ControlTemplate{kIdcTempUnitA, ControlKind::Static, "degree C", 0, 91, 22, 36, 10},
    ControlTemplate{kIdcTempBeepA, ControlKind::CheckBox, "Beep Status", 0, 130, 21, 58, 10},
    ControlTemplate{kIdcTempLabelB, ControlKind::Static, "CPU B", 0, 15, 38, 28, 10},
    ControlTemplate{kIdcTempEditB, ControlKind::Edit, {}, kValueEditStyle, 45, 36, 42, 12},
    ControlTemplate{kIdcTempSpinB, ControlKind::UpDown, {}, kSpinStyle, 87, 36, 10, 12},
    ControlTemplate{kIdcTempUnitB, ControlKind::Static, "degree C", 0, 91, 38, 36, 10},
    ControlTemplate{kIdcTempBeepB, ControlKind::CheckBox, "Beep Status", 0, 130, 37, 58, 10},
    ControlTemplate{kIdStatic, ControlKind::GroupBox, "Fans low limit", 0, 7, 62, 186, 50},
    ControlTemplate{kIdcFanLabelA, ControlKind::Static, "CPU A", 0, 15, 77, 28, 10},
    ControlTemplate{kIdcFanEditA, ControlKind::Edit, {}, kValueEditStyle, 45, 75, 42, 12},
    ControlTemplate{kIdcFanSpinA, ControlKind::UpDown, {}, kSpinStyle, 87, 75, 10, 12},
    ControlTemplate{kIdcFanUnitA, ControlKind::Static, "RPM", 0, 91, 77, 36, 10},
    ControlTemplate{kIdcFanBeepA, ControlKind::CheckBox, "Beep Status", 0, 130, 76, 58, 10},
    ControlTemplate{kIdcFanLabelB, ControlKind::Static, "CPU B", 0, 15, 93, 28, 10},
    ControlTemplate{kIdcFanEditB, ControlKind::Edit, {}, kValueEditStyle, 45, 91, 42, 12},
    ControlTemplate{kIdcFanSpinB, ControlKind::UpDown, {}, kSpinStyle, 87, 91, 10, 12},
    ControlTemplate{kIdcFanUnitB, ControlKind::Static, "RPM", 0, 91, 93, 36, 10},
    ControlTemplate{kIdcFanBeepB, ControlKind::CheckBox, "Beep Status", 0, 130, 92, 58, 10},
    // What the last Save left in the chip.
    ControlTemplate{kIdcSaveStatus, ControlKind::Static, {}, 0, 9, 117, 184, 10},
    ControlTemplate{kIdcSaveButton, ControlKind::PushButton, "Save", 0, 85, 132, 50, 14},
    ControlTemplate{kIdOk, ControlKind::DefPushButton, "Exit", 0, 143, 132, 50, 14},
};

}  // namespace

const ui::DialogTemplate kAboutTemplate{"About Brovik", "MS Sans Serif", 8, 220, 120, 0,
                                        kAboutControls};
const ui::DialogTemplate kDrivePageTemplate{"Hard Drive Space", "Arial", 9, 247, 150, 0,
                                            kDrivePageControls};
const ui::DialogTemplate kMemoryPageTemplate{"Memory Resource", "Arial", 10, 216, 135, 0,
                                             kMemoryPageControls};
const ui::DialogTemplate kHardwarePageTemplate{"HardWare Monitor", "Arial", 9, 247, 150, 0,
                                               kHardwarePageControls};
const ui::DialogTemplate kSettingTemplate{"Setting", "Times New Roman", 8, 200, 153,
                                          ui::dialogstyle::kSystemMenu, kSettingControls};
// Made of plain Qt widgets in layouts (SensorsPage), which fill the room of the tab: the template
// gives its caption and its size at the start, a little wider than the other pages, so that the
// sheet's four tabs fit in one row.
const ui::DialogTemplate kSensorsPageTemplate{"Sensors", "Arial", 9, 272, 150, 0, {}};
// The Fans page (FansPage) is made the same way.
const ui::DialogTemplate kFansPageTemplate{"Fans", "Arial", 9, 272, 150, 0, {}};

}  // namespace monitor
