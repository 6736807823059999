// The machine as mbsensed's fan controller sees it: the kernel's hwmon chips through libsensors
// (their temperatures and pwmN outputs) and the board's chip through the linked sensor library
// (its temperatures and PWM outputs), unless a kernel driver serves that chip itself.
#pragma once

#include <memory>
#include <string>

#include "board_output.h"
#include "hwmon_source.h"
#include "kernel_output.h"
#include "machine_sources.h"

namespace mbsensed {

class FanMachine {
 public:
  // `kernel`: the kernel's chips take part (not on a simulated board unless asked for);
  // `board`: the board's chip does (the library is attached).
  explicit FanMachine(bool kernel, bool board = true);
  fans::OutputCatalog& catalog() { return m_catalog; }
  fans::TemperatureSource& temperatures() { return *m_temperatures; }
  // What the fan controller found, for the log.
  std::string Description();

 private:
  std::unique_ptr<kernel::HwmonSource> m_hwmon;
  readings::Exports m_exports;
  std::unique_ptr<fans::MachineTemperatures> m_temperatures;
  std::unique_ptr<fans::KernelOutputCatalog> m_kernelOutputs;
  std::unique_ptr<fans::BoardOutputCatalog> m_boardOutputs;
  fans::CombinedCatalog m_catalog;
  std::string m_hwmonProblem;
};

}  // namespace mbsensed
