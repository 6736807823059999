// The threshold Setting dialog: what it reads from and writes to the monitoring hardware, in
// the order the hardware is given it.
#include "settingdialog.h"

#include <array>

#include "mbsense.h"
#include "resources/resource_ids.h"

namespace monitor {

namespace {

// Library indexes of each CPU's sensors and beep switches.
struct CpuSensors {
  int32_t cpu;
  int32_t temperatureChannel;
  int32_t fan;
  int32_t temperatureBeep;
  int32_t fanBeep;
};
constexpr CpuSensors kCpuA{1, 2, 1, 13, 9};
constexpr CpuSensors kCpuB{2, 3, 2, 14, 10};

constexpr int kTemperatureLower = 0;
constexpr int kTemperatureUpper = 200;
constexpr int kFanLower = 2657;
constexpr int kFanUpper = 7000;

// The labels, units, edits and check boxes of an absent CPU; its up-downs stay enabled.
constexpr std::array kCpuAControls{
    kIdcTempLabelA, kIdcTempUnitA, kIdcFanLabelA, kIdcFanUnitA,
    kIdcTempEditA,  kIdcFanEditA,  kIdcTempBeepA, kIdcFanBeepA,
};
constexpr std::array kCpuBControls{
    kIdcTempLabelB, kIdcTempUnitB, kIdcFanLabelB, kIdcFanUnitB,
    kIdcTempEditB,  kIdcFanEditB,  kIdcTempBeepB, kIdcFanBeepB,
};

bool CpuPresent(const CpuSensors& sensors) {
  int32_t vid = 0;
  W_Get_VIDVcore(sensors.cpu, &vid);
  return vid != 0;
}

}  // namespace

SettingDialog::SettingDialog() : ui::Dialog(kIddSetting) {
  OnClicked(kIdcSaveButton, [this] { OnSave(); });
}

void SettingDialog::DoDataExchange(ui::DataExchange& dx) {
  ui::DdxControl(dx, kIdcFanSpinB, m_fanSpinB);
  ui::DdxControl(dx, kIdcFanSpinA, m_fanSpinA);
  ui::DdxControl(dx, kIdcTempSpinB, m_tempSpinB);
  ui::DdxControl(dx, kIdcTempSpinA, m_tempSpinA);
  ui::DdxText(dx, kIdcTempEditA, m_tempLimitA);
  ui::DdxText(dx, kIdcTempEditB, m_tempLimitB);
  ui::DdxText(dx, kIdcFanEditA, m_fanLimitA);
  ui::DdxText(dx, kIdcFanEditB, m_fanLimitB);
  ui::DdxCheck(dx, kIdcTempBeepA, m_tempBeepA);
  ui::DdxCheck(dx, kIdcTempBeepB, m_tempBeepB);
  ui::DdxCheck(dx, kIdcFanBeepA, m_fanBeepA);
  ui::DdxCheck(dx, kIdcFanBeepB, m_fanBeepB);
}

bool SettingDialog::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  if (CpuPresent(kCpuA)) {
    W_Get_Beep_Status(kCpuA.temperatureBeep, &m_tempBeepA);
    W_Get_Beep_Status(kCpuA.fanBeep, &m_fanBeepA);
  }
  if (CpuPresent(kCpuB)) {
    W_Get_Beep_Status(kCpuB.temperatureBeep, &m_tempBeepB);
    W_Get_Beep_Status(kCpuB.fanBeep, &m_fanBeepB);
  }
  LoadLimits();
  return true;
}

void SettingDialog::LoadLimits() {
  // The hysteresis comes with the threshold; the dialog does not show it.
  int32_t hysteresis = 0;
  if (CpuPresent(kCpuA)) {
    m_tempSpinA.SetRange(kTemperatureLower, kTemperatureUpper);
    W_Get_TempLimitValue(kCpuA.temperatureChannel, &m_tempLimitA, &hysteresis);
    m_fanSpinA.SetRange(kFanLower, kFanUpper);
    W_Get_FanLoLimit(kCpuA.fan, &m_fanLimitA);
  } else {
    for (int id : kCpuAControls) GetDlgItem(id).EnableWindow(false);
  }
  if (CpuPresent(kCpuB)) {
    m_tempSpinB.SetRange(kTemperatureLower, kTemperatureUpper);
    W_Get_TempLimitValue(kCpuB.temperatureChannel, &m_tempLimitB, &hysteresis);
    m_fanSpinB.SetRange(kFanLower, kFanUpper);
    W_Get_FanLoLimit(kCpuB.fan, &m_fanLimitB);
  } else {
    for (int id : kCpuBControls) GetDlgItem(id).EnableWindow(false);
  }
  UpdateData(false);
}

void SettingDialog::OnSave() {
  UpdateData(true);
  if (CpuPresent(kCpuA)) {
    W_Set_Beep_Status(kCpuA.temperatureBeep, m_tempBeepA);
    W_Set_Beep_Status(kCpuA.fanBeep, m_fanBeepA);
    W_Set_TempLimitValue(kCpuA.temperatureChannel, m_tempLimitA);
    W_Set_FanLoLimitValue(kCpuA.fan, m_fanLimitA);
  }
  if (CpuPresent(kCpuB)) {
    W_Set_Beep_Status(kCpuB.temperatureBeep, m_tempBeepB);
    W_Set_Beep_Status(kCpuB.fanBeep, m_fanBeepB);
    W_Set_TempLimitValue(kCpuB.temperatureChannel, m_tempLimitB);
    W_Set_FanLoLimitValue(kCpuB.fan, m_fanLimitB);
  }
  // The hardware may hold a limit other than the one set (a fan limit is kept as a count).
  LoadLimits();
}

}  // namespace monitor
