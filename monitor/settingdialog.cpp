// The threshold Setting dialog: what it reads from and writes to the monitoring hardware, in
// the order the hardware is given it.
#include "settingdialog.h"

#include <array>
#include <functional>
#include <string>

#include "mbsense.h"
#include "resources/resource_ids.h"
#include "sensorworker.h"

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

// Page Up and Page Down in an edit step this far.
constexpr int kTemperaturePageStep = 10;
constexpr int kFanPageStep = 100;

bool CpuPresent(const CpuSensors& sensors) {
  int32_t vid = 0;
  W_Get_VIDVcore(sensors.cpu, &vid);
  return vid != 0;
}

// The dialog's library calls run on the sensor worker, after the page's read in flight if there
// is one; the dialog waits for its own calls, since it shows their outcome at once.
void OnSensorWorker(const std::function<void()>& calls) { SensorWorker::Instance().Run(calls); }

}  // namespace

SettingDialog::SettingDialog() : ui::Dialog(kIddSetting) {
  OnClicked(kIdcSaveButton, [this] { OnSave(); });
  for (int id : {kIdcTempEditA, kIdcTempEditB, kIdcFanEditA, kIdcFanEditB}) {
    OnChanged(id, [this, id] { m_changedEdits.insert(id); });
  }
}

void SettingDialog::DoDataExchange(ui::DataExchange& dx) {
  // A value the user typed or stepped must lie in its up-down's range to be saved; one shown as
  // the chip holds it is saved back as it is.
  auto value = [&](int id, int32_t& member, int lower, int upper) {
    ui::DdxText(dx, id, member);
    if (dx.IsSaving() && m_changedEdits.count(id) != 0) {
      ui::DdvMinMaxInt(dx, member, lower, upper);
    }
  };
  ui::DdxControl(dx, kIdcFanSpinB, m_fanSpinB);
  ui::DdxControl(dx, kIdcFanSpinA, m_fanSpinA);
  ui::DdxControl(dx, kIdcTempSpinB, m_tempSpinB);
  ui::DdxControl(dx, kIdcTempSpinA, m_tempSpinA);
  value(kIdcTempEditA, m_tempLimitA, kTemperatureLower, kTemperatureUpper);
  value(kIdcTempEditB, m_tempLimitB, kTemperatureLower, kTemperatureUpper);
  value(kIdcFanEditA, m_fanLimitA, kFanLower, kFanUpper);
  value(kIdcFanEditB, m_fanLimitB, kFanLower, kFanUpper);
  ui::DdxCheck(dx, kIdcTempBeepA, m_tempBeepA);
  ui::DdxCheck(dx, kIdcTempBeepB, m_tempBeepB);
  ui::DdxCheck(dx, kIdcFanBeepA, m_fanBeepA);
  ui::DdxCheck(dx, kIdcFanBeepB, m_fanBeepB);
}

bool SettingDialog::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  for (const ui::UpDown* spin : {&m_tempSpinA, &m_tempSpinB}) spin->SetPageStep(kTemperaturePageStep);
  for (const ui::UpDown* spin : {&m_fanSpinA, &m_fanSpinB}) spin->SetPageStep(kFanPageStep);
  ReadBeeps();
  LoadLimits();
  return true;
}

void SettingDialog::OnOK() {
  // Exit writes nothing, so what the edits hold is not needed: it closes also over a half-typed
  // value.
  EndDialog(ui::kIdOk);
}

void SettingDialog::ReadBeeps() {
  OnSensorWorker([this] {
    if (CpuPresent(kCpuA)) {
      W_Get_Beep_Status(kCpuA.temperatureBeep, &m_tempBeepA);
      W_Get_Beep_Status(kCpuA.fanBeep, &m_fanBeepA);
    }
    if (CpuPresent(kCpuB)) {
      W_Get_Beep_Status(kCpuB.temperatureBeep, &m_tempBeepB);
      W_Get_Beep_Status(kCpuB.fanBeep, &m_fanBeepB);
    }
  });
}

void SettingDialog::LoadLimits() {
  bool cpuA = false;
  bool cpuB = false;
  OnSensorWorker([&] {
    // The hysteresis comes with the threshold; the dialog does not show it.
    int32_t hysteresis = 0;
    cpuA = CpuPresent(kCpuA);
    if (cpuA) {
      W_Get_TempLimitValue(kCpuA.temperatureChannel, &m_tempLimitA, &hysteresis);
      W_Get_FanLoLimit(kCpuA.fan, &m_fanLimitA);
    }
    cpuB = CpuPresent(kCpuB);
    if (cpuB) {
      W_Get_TempLimitValue(kCpuB.temperatureChannel, &m_tempLimitB, &hysteresis);
      W_Get_FanLoLimit(kCpuB.fan, &m_fanLimitB);
    }
  });
  if (cpuA) {
    m_tempSpinA.SetRange(kTemperatureLower, kTemperatureUpper);
    m_fanSpinA.SetRange(kFanLower, kFanUpper);
  } else {
    for (int id : kCpuAControls) GetDlgItem(id).EnableWindow(false);
  }
  if (cpuB) {
    m_tempSpinB.SetRange(kTemperatureLower, kTemperatureUpper);
    m_fanSpinB.SetRange(kFanLower, kFanUpper);
  } else {
    for (int id : kCpuBControls) GetDlgItem(id).EnableWindow(false);
  }
  UpdateData(false);
  // The edits now show what the chip holds.
  m_changedEdits.clear();
}

void SettingDialog::OnSave() {
  // A value that is no number or lies outside its range has been named in a box, with the focus
  // back on its edit; nothing is written then.
  if (!UpdateData(true)) return;
  bool cpuA = false;
  bool cpuB = false;
  OnSensorWorker([&] {
    cpuA = CpuPresent(kCpuA);
    cpuB = CpuPresent(kCpuB);
    if (cpuA) {
      W_Set_Beep_Status(kCpuA.temperatureBeep, m_tempBeepA);
      W_Set_Beep_Status(kCpuA.fanBeep, m_fanBeepA);
      W_Set_TempLimitValue(kCpuA.temperatureChannel, m_tempLimitA);
      W_Set_FanLoLimitValue(kCpuA.fan, m_fanLimitA);
    }
    if (cpuB) {
      W_Set_Beep_Status(kCpuB.temperatureBeep, m_tempBeepB);
      W_Set_Beep_Status(kCpuB.fanBeep, m_fanBeepB);
      W_Set_TempLimitValue(kCpuB.temperatureChannel, m_tempLimitB);
      W_Set_FanLoLimitValue(kCpuB.fan, m_fanLimitB);
    }
  });
  const std::array entered{m_tempLimitA, m_fanLimitA, m_tempBeepA, m_fanBeepA,
                           m_tempLimitB, m_fanLimitB, m_tempBeepB, m_fanBeepB};
  // The hardware may hold other values than those set (a fan limit is kept as a count, a road
  // may keep no limit or no beep switch of its own): the dialog shows what it holds now.
  ReadBeeps();
  LoadLimits();
  const std::array held{m_tempLimitA, m_fanLimitA, m_tempBeepA, m_fanBeepA,
                        m_tempLimitB, m_fanLimitB, m_tempBeepB, m_fanBeepB};
  bool keptAsEntered = true;
  for (size_t i = 0; i < entered.size(); ++i) {
    const bool present = i < 4 ? cpuA : cpuB;
    if (present && entered[i] != held[i]) keptAsEntered = false;
  }
  std::string status;
  if (!cpuA && !cpuB) {
    status = "No CPU is present: nothing was saved.";
  } else if (keptAsEntered) {
    status = "Saved. The chip holds the values shown.";
  } else {
    status = "Saved. The chip holds the values shown; it did not keep all of them as entered.";
  }
  GetDlgItem(kIdcSaveStatus).SetWindowText(status);
}

}  // namespace monitor
