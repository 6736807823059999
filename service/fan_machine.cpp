#include "fan_machine.h"

#include "board_chip.h"
#include "linked_exports.h"
#include "snapshot.h"

namespace mbsensed {

FanMachine::FanMachine(bool kernel, bool board) : m_exports(readings::LinkedExports()) {
  if (kernel) m_hwmon = kernel::HwmonSource::Open({}, &m_hwmonProblem);
  const readings::Hardware hw = board ? readings::ProbeHardware(m_exports) : readings::Hardware{};
  bool boardShown = hw.chipKind != 0;
  if (boardShown && m_hwmon) boardShown = kernel::BoardChipShown(hw, m_hwmon->Read());
  m_temperatures = std::make_unique<fans::MachineTemperatures>(m_hwmon.get(), boardShown ? &m_exports : nullptr);
  if (m_hwmon) {
    fans::MachineTemperatures* temps = m_temperatures.get();
    m_kernelOutputs = std::make_unique<fans::KernelOutputCatalog>([temps] { return temps->KernelChips(); });
    m_catalog.Add(m_kernelOutputs.get());
  }
  // Where a kernel driver serves the board's chip, its outputs are the kernel's to drive.
  if (boardShown) {
    m_boardOutputs = std::make_unique<fans::BoardOutputCatalog>(fans::LinkedBoardPwmExports());
    m_catalog.Add(m_boardOutputs.get());
  }
}

std::string FanMachine::Description() {
  std::string text = std::to_string(m_catalog.Ids().size()) + " fan outputs";
  if (!m_hwmonProblem.empty()) text += " (the kernel's chips: " + m_hwmonProblem + ")";
  return text;
}

}  // namespace mbsensed
