/*
 * Merges the kernel's hwmon chips and the board's chip into one list and turns its temperature
 * features into a map keyed "chip/feature". The constructor probes the board once; each Read then
 * takes fresh values from whichever sources exist.
 */
#include "machine_sources.h"

#include "board_chip.h"

#include <cstdio>

namespace fans {

MachineTemperatures::MachineTemperatures(const kernel::HwmonSource* hwmon, const readings::Exports* board)
    : m_hwmon(hwmon), m_board(board) {
  if (m_board) {
    m_hardware = readings::ProbeHardware(*m_board);
    // Dropping the probe result for kind 0 makes Read skip the board. A set m_hardware also
    // implies a non-null m_board, which Read relies on when it dereferences the pointer.
    if (m_hardware->chipKind == 0) m_hardware.reset();
  }
}

Temperatures TemperaturesOf(const std::vector<kernel::Chip>& chips) {
  Temperatures temps;
  for (const kernel::Chip& chip : chips)
    for (const kernel::Feature& f : chip.features) {
      if (f.type != kernel::FeatureType::Temperature) continue;
      Temperature t;
      const kernel::Subfeature* input = f.Find("input");
      if (input && input->value) t.celsius = *input->value;
      else t.error = input ? (input->error.empty() ? "cannot be read" : input->error) : "has no input";
      // An open or shorted diode reads far outside what a machine can be: no reading at all.
      if (t.celsius && (*t.celsius < kPlausibleLowC || *t.celsius > kPlausibleHighC)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "reads %.1f °C, beyond what it can measure (a broken sensor?)", *t.celsius);
        t.celsius.reset();
        t.error = buf;
      }
      // Failed readings are stored too, with their error, so that a missing key can mean the
      // sensor vanished.
      temps[chip.name + "/" + f.name] = t;
    }
  return temps;
}

Temperatures MachineTemperatures::Read() {
  std::vector<kernel::Chip> chips = m_hwmon ? m_hwmon->Read() : std::vector<kernel::Chip>{};
  readings::Snapshot snap;
  if (m_hardware) {
    snap.hardware = *m_hardware;
    snap.readings = readings::ReadSensorValues(*m_board, snap.hardware);
  }
  return TemperaturesOf(kernel::AllChips(m_hardware ? &snap : nullptr, std::move(chips), nullptr));
}

std::vector<KernelChipPlace> MachineTemperatures::KernelChips() const {
  std::vector<KernelChipPlace> places;
  if (!m_hwmon) return places;
  for (const kernel::Chip& c : m_hwmon->Read()) places.push_back({c.name, c.path});
  return places;
}

}  // namespace fans
