// The controller's view of this machine through readings/: every temperature of the kernel's
// hwmon chips (libsensors, sensors.conf applied) and of the board's chip, by "chip/feature", and
// the places of the kernel's chips for their pwmN outputs.
#pragma once

#include <optional>

#include "exports.h"
#include "hwmon_source.h"
#include "kernel_output.h"
#include "snapshot.h"
#include "sources.h"

namespace fans {

class MachineTemperatures : public TemperatureSource {
 public:
  // Either may be absent: `hwmon` null (no sysfs), `board` null (no board chip).
  MachineTemperatures(const kernel::HwmonSource* hwmon, const readings::Exports* board);
  Temperatures Read() override;
  // Where the kernel's chips are, for KernelOutputCatalog.
  std::vector<KernelChipPlace> KernelChips() const;

 private:
  const kernel::HwmonSource* m_hwmon;
  const readings::Exports* m_board;
  std::optional<readings::Hardware> m_hardware;
};

// Readings outside this range are taken for a broken sensor (the range of the diode and
// thermistor sensors boards carry).
inline constexpr double kPlausibleLowC = -55;
inline constexpr double kPlausibleHighC = 150;

// The temperatures of a list of chips in the model of hwmon_model.h.
Temperatures TemperaturesOf(const std::vector<kernel::Chip>& chips);

}  // namespace fans
