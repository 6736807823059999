// The threshold Setting dialog: what it reads from and writes to the monitoring hardware, in
// the order the hardware is given it.
#include "settingdialog.h"

#include <array>
#include <functional>
#include <string>

#include "alerts.h"
#include "hardware_change.h"
#include "sensorlibrary.h"
#include "snapshot.h"
#include "resources/resource_ids.h"
#include "sensorworker.h"

namespace monitor {

namespace {

// A CPU's rows of the readings table: its temperature (channel, beep switch, the threshold's
// range) and its fan (number, beep switch, the low limit's range).
struct CpuSensors {
  readings::Cpu cpu;
  const readings::Row& temperature;
  const readings::Row& fan;
};

const readings::Row& RowOf(readings::Kind kind, readings::Cpu cpu) {
  // The table has both rows for both CPUs; its own tests hold it to that.
  return *readings::CpuRow(kind, cpu);
}

const CpuSensors kCpuA{readings::Cpu::A, RowOf(readings::Kind::Temperature, readings::Cpu::A),
                       RowOf(readings::Kind::Fan, readings::Cpu::A)};
const CpuSensors kCpuB{readings::Cpu::B, RowOf(readings::Kind::Temperature, readings::Cpu::B),
                       RowOf(readings::Kind::Fan, readings::Cpu::B)};

// The range a user may set a row's limit to.
readings::LimitRange RangeOf(const readings::Row& row) {
  return row.settable.value_or(readings::LimitRange{0, 0});
}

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

// The dialog's library calls run on the sensor worker, after the page's read in flight if there
// is one; the dialog waits for its own calls, since it shows their outcome at once.
void OnSensorWorker(const std::function<void()>& calls) { SensorWorker::Instance().Run(calls); }

}  // namespace

SettingDialog::SettingDialog() : SettingDialog(SensorLibrary()) {}

SettingDialog::SettingDialog(readings::Exports library)
    : ui::Dialog(kIddSetting), m_library(library) {
  OnClicked(kIdcSaveButton, [this] { OnSave(); });
  for (int id : {kIdcTempEditA, kIdcTempEditB, kIdcFanEditA, kIdcFanEditB}) {
    OnChanged(id, [this, id] { m_changedEdits.insert(id); });
  }
}

void SettingDialog::DoDataExchange(ui::DataExchange& dx) {
  // A value the user typed or stepped must lie in its up-down's range to be saved; one shown as
  // the chip holds it is saved back as it is.
  auto value = [&](int id, int32_t& member, readings::LimitRange range) {
    ui::DdxText(dx, id, member);
    if (dx.IsSaving() && m_changedEdits.count(id) != 0) {
      ui::DdvMinMaxInt(dx, member, range.lowest, range.highest);
    }
  };
  ui::DdxControl(dx, kIdcFanSpinB, m_fanSpinB);
  ui::DdxControl(dx, kIdcFanSpinA, m_fanSpinA);
  ui::DdxControl(dx, kIdcTempSpinB, m_tempSpinB);
  ui::DdxControl(dx, kIdcTempSpinA, m_tempSpinA);
  value(kIdcTempEditA, m_tempLimitA, RangeOf(kCpuA.temperature));
  value(kIdcTempEditB, m_tempLimitB, RangeOf(kCpuB.temperature));
  value(kIdcFanEditA, m_fanLimitA, RangeOf(kCpuA.fan));
  value(kIdcFanEditB, m_fanLimitB, RangeOf(kCpuB.fan));
  ui::DdxCheck(dx, kIdcTempBeepA, m_tempBeepA);
  ui::DdxCheck(dx, kIdcTempBeepB, m_tempBeepB);
  ui::DdxCheck(dx, kIdcFanBeepA, m_fanBeepA);
  ui::DdxCheck(dx, kIdcFanBeepB, m_fanBeepB);
}

bool SettingDialog::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  for (const ui::UpDown* spin : {&m_tempSpinA, &m_tempSpinB}) {
    spin->SetPageStep(kTemperaturePageStep);
  }
  for (const ui::UpDown* spin : {&m_fanSpinA, &m_fanSpinB}) spin->SetPageStep(kFanPageStep);
  ReadBeeps();
  LoadLimits();
  return true;
}

bool SettingDialog::Present(readings::Cpu cpu) const {
  return readings::CpuPresent(m_library, cpu);
}

void SettingDialog::SetRange(const ui::UpDown& spin, const readings::Row& row) {
  const readings::LimitRange range = RangeOf(row);
  spin.SetRange(range.lowest, range.highest);
}

void SettingDialog::OnOK() {
  // Exit writes nothing, so what the edits hold is not needed: it closes also over a half-typed
  // value.
  EndDialog(ui::kIdOk);
}

void SettingDialog::ReadBeeps() {
  OnSensorWorker([this] {
    if (Present(kCpuA.cpu)) {
      m_library.W_Get_Beep_Status(kCpuA.temperature.beepIndex, &m_tempBeepA);
      m_library.W_Get_Beep_Status(kCpuA.fan.beepIndex, &m_fanBeepA);
    }
    if (Present(kCpuB.cpu)) {
      m_library.W_Get_Beep_Status(kCpuB.temperature.beepIndex, &m_tempBeepB);
      m_library.W_Get_Beep_Status(kCpuB.fan.beepIndex, &m_fanBeepB);
    }
  });
}

void SettingDialog::LoadLimits() {
  bool cpuA = false;
  bool cpuB = false;
  OnSensorWorker([&] {
    // The hysteresis comes with the threshold; the dialog does not show it.
    int32_t hysteresis = 0;
    cpuA = Present(kCpuA.cpu);
    if (cpuA) {
      m_library.W_Get_TempLimitValue(kCpuA.temperature.index, &m_tempLimitA, &hysteresis);
      m_library.W_Get_FanLoLimit(kCpuA.fan.index, &m_fanLimitA);
    }
    cpuB = Present(kCpuB.cpu);
    if (cpuB) {
      m_library.W_Get_TempLimitValue(kCpuB.temperature.index, &m_tempLimitB, &hysteresis);
      m_library.W_Get_FanLoLimit(kCpuB.fan.index, &m_fanLimitB);
    }
  });
  if (cpuA) {
    SetRange(m_tempSpinA, kCpuA.temperature);
    SetRange(m_fanSpinA, kCpuA.fan);
  } else {
    for (int id : kCpuAControls) GetDlgItem(id).EnableWindow(false);
  }
  if (cpuB) {
    SetRange(m_tempSpinB, kCpuB.temperature);
    SetRange(m_fanSpinB, kCpuB.fan);
  } else {
    for (int id : kCpuBControls) GetDlgItem(id).EnableWindow(false);
  }
  UpdateData(false);
  // The edits now show what the chip holds.
  m_changedEdits.clear();
}

std::string SettingDialog::LastRefusal() const { return readings::LastRefusal(m_library); }

void SettingDialog::OnSave() {
  // A value that is no number or lies outside its range has been named in a box, with the focus
  // back on its edit; nothing is written then.
  if (!UpdateData(true)) return;
  bool cpuA = false;
  bool cpuB = false;
  // The reason of the first refused change; each change is asked about on the worker thread
  // that made it. What the chip holds is read once all are made, below.
  std::string refusal;
  const auto change = [&](readings::Change::What what, int32_t index, int32_t value) {
    const readings::ChangeResult result =
        readings::ApplyChange(m_library, {what, index, value}, readings::ReadBack::No);
    if (refusal.empty()) refusal = result.refusal;
  };
  // A present CPU's beeps, threshold and fan limit, in that order.
  const auto write = [&](const CpuSensors& sensors, int32_t tempBeep, int32_t fanBeep,
                         int32_t tempLimit, int32_t fanLimit) {
    using What = readings::Change::What;
    change(What::Beep, sensors.temperature.beepIndex, tempBeep);
    change(What::Beep, sensors.fan.beepIndex, fanBeep);
    change(What::TemperatureLimit, sensors.temperature.index, tempLimit);
    change(What::FanLowLimit, sensors.fan.index, fanLimit);
  };
  OnSensorWorker([&] {
    cpuA = Present(kCpuA.cpu);
    if (cpuA) write(kCpuA, m_tempBeepA, m_fanBeepA, m_tempLimitA, m_fanLimitA);
    cpuB = Present(kCpuB.cpu);
    if (cpuB) write(kCpuB, m_tempBeepB, m_fanBeepB, m_tempLimitB, m_fanLimitB);
  });
  if (!refusal.empty()) {
    MessageBox("The settings were not saved: " + refusal, kAlertCaption,
               ui::MessageIcon::Exclamation, ui::MessageButtons::Ok);
  }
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
  } else if (!refusal.empty()) {
    status = "Not saved: the hardware service refused the change.";
  } else if (keptAsEntered) {
    status = "Saved. The chip holds the values shown.";
  } else {
    status = "Saved. The chip holds the values shown; it did not keep all of them as entered.";
  }
  GetDlgItem(kIdcSaveStatus).SetWindowText(status);
}

}  // namespace monitor
