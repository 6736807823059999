// The monitor program's resource numbers and control ids, shared by its templates and windows.
#pragma once

namespace monitor {

// Dialog templates.
inline constexpr int kIddAbout = 100;
inline constexpr int kIddDrivePage = 135;
inline constexpr int kIddMemoryPage = 136;
inline constexpr int kIddHardwarePage = 139;
inline constexpr int kIddSetting = 140;

// Icons and bitmaps.
inline constexpr int kIconProgram = 128;
inline constexpr int kIconMemoryNormal = 131;
inline constexpr int kIconMemoryLow = 132;
inline constexpr int kIconNormal = 143;
inline constexpr int kIconAlarm = 144;
inline constexpr int kBitmapAbout = 137;

// Strings.
inline constexpr int kIdsAboutBox = 101;

// Controls of the drive and memory pages.
inline constexpr int kIdcVirtualIcon = 1000;
inline constexpr int kIdcAvailableVirtual = 1001;
inline constexpr int kIdcTotalPhysical = 1002;
inline constexpr int kIdcAvailablePhysical = 1003;
inline constexpr int kIdcPhysicalIcon = 1004;
inline constexpr int kIdcTotalVirtual = 1005;
inline constexpr int kIdcDisplayMessage = 1006;
inline constexpr int kIdcLimitEdit = 1008;
inline constexpr int kIdcDriveList = 1015;

// Controls of the hardware monitor page.
inline constexpr int kIdcSettingButton = 1007;
inline constexpr int kIdcVoltageList = 1015;
inline constexpr int kIdcTemperatureList = 1023;
inline constexpr int kIdcFanList = 1024;

// Controls of the Setting dialog.
inline constexpr int kIdcTempBeepA = 1006;
inline constexpr int kIdcSaveButton = 1007;
inline constexpr int kIdcTempBeepB = 1008;
inline constexpr int kIdcFanBeepA = 1009;
inline constexpr int kIdcTempEditA = 1010;
inline constexpr int kIdcFanBeepB = 1011;
inline constexpr int kIdcTempEditB = 1016;
inline constexpr int kIdcFanEditA = 1017;
inline constexpr int kIdcFanEditB = 1018;
inline constexpr int kIdcTempSpinA = 1028;
inline constexpr int kIdcTempSpinB = 1029;
inline constexpr int kIdcFanSpinA = 1030;
inline constexpr int kIdcFanSpinB = 1031;
inline constexpr int kIdcTempLabelA = 1032;
inline constexpr int kIdcTempLabelB = 1033;
inline constexpr int kIdcFanLabelA = 1034;
inline constexpr int kIdcFanLabelB = 1035;
inline constexpr int kIdcTempUnitA = 1036;
inline constexpr int kIdcTempUnitB = 1037;
inline constexpr int kIdcFanUnitA = 1038;
inline constexpr int kIdcFanUnitB = 1039;

// Registers every template, icon, bitmap and string above with the window layer. False when an
// image could not be read (the program then shows the window without that picture).
bool RegisterMonitorResources();

}  // namespace monitor
