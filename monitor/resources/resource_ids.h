// The monitor program's resource numbers and control ids, shared by its templates and windows.
// Each id names one control: the drive and memory pages share the ids of their two common
// controls (the alert switch and the limit edit), the hardware page's controls are numbered from
// 1100, the Setting dialog's from 1200, the About box's from 1300 and the Sensors page's from 1400, so an id found in a trace or a widget name says which
// control it is.
#pragma once

namespace monitor {

// Dialog templates.
inline constexpr int kIddAbout = 100;
inline constexpr int kIddDrivePage = 135;
inline constexpr int kIddMemoryPage = 136;
inline constexpr int kIddHardwarePage = 139;
inline constexpr int kIddSetting = 140;
inline constexpr int kIddSensorsPage = 141;
inline constexpr int kIddFansPage = 142;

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
inline constexpr int kIdcSettingButton = 1100;
inline constexpr int kIdcVoltageList = 1101;
inline constexpr int kIdcTemperatureList = 1102;
inline constexpr int kIdcFanList = 1103;

// Controls of the Setting dialog.
inline constexpr int kIdcSaveButton = 1200;
inline constexpr int kIdcTempLabelA = 1201;
inline constexpr int kIdcTempEditA = 1202;
inline constexpr int kIdcTempSpinA = 1203;
inline constexpr int kIdcTempUnitA = 1204;
inline constexpr int kIdcTempBeepA = 1205;
inline constexpr int kIdcTempLabelB = 1206;
inline constexpr int kIdcTempEditB = 1207;
inline constexpr int kIdcTempSpinB = 1208;
inline constexpr int kIdcTempUnitB = 1209;
inline constexpr int kIdcTempBeepB = 1210;
inline constexpr int kIdcFanLabelA = 1211;
inline constexpr int kIdcFanEditA = 1212;
inline constexpr int kIdcFanSpinA = 1213;
inline constexpr int kIdcFanUnitA = 1214;
inline constexpr int kIdcFanBeepA = 1215;
inline constexpr int kIdcFanLabelB = 1216;
inline constexpr int kIdcFanEditB = 1217;
inline constexpr int kIdcFanSpinB = 1218;
inline constexpr int kIdcFanUnitB = 1219;
inline constexpr int kIdcFanBeepB = 1220;
inline constexpr int kIdcSaveStatus = 1221;

// Controls of the About box.
inline constexpr int kIdcAboutVersion = 1300;

// Registers every template, icon, bitmap and string above with the window layer. False when an
// image could not be read (the program then shows the window without that picture).
bool RegisterMonitorResources();

}  // namespace monitor
