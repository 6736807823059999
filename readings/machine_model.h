// The machine's monitoring as one model: the board's chip through the sensor library and the
// kernel's hwmon chips through libsensors, each opened once, de-duplicated once, and read as one
// Sample per pass. A Machine belongs to one thread at a time (the sensor worker, a command's
// main): its calls reach the hardware.
//
// Kernel chips: every subfeature is read through libsensors when the chips are opened; after
// that, limits and labels are read again every `limitsInterval` (kLimitsInterval, 30 s: limits
// change only when someone sets them) or at the next pass after RefreshLimits(), while inputs,
// alarm flags and the rest are read on every pass from descriptors kept open
// (kernel::HwmonSource::Poll). A subfeature the configuration computes is read through libsensors
// on every pass, so its value is the one `sensors` prints. A driver that goes away (a read failing with ENODEV, ENOENT or EIO, or its
// chip's directory gone or replaced) makes the next pass scan the hwmon class again, and so does
// a change of /sys/class/hwmon seen at the limits interval (a driver loaded).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exports.h"
#include "hardware_change.h"
#include "hwmon_model.h"
#include "machine_sample.h"
#include "snapshot.h"

namespace readings::kernel {
class HwmonSource;
}

namespace readings {

inline constexpr std::chrono::seconds kLimitsInterval{30};

struct MachineOptions {
  bool board = true;   // read the board's chip through the sensor library
  bool kernel = true;  // read the kernel's hwmon chips
  // The sensor library's exports (the linked library's, or a test's fake); nothing: opens
  // libmbsense.so with OpenSensorLibrary.
  std::optional<Exports> library;
  std::string sensorsConfig;  // libsensors' configuration; empty: its own defaults
  Clock::duration limitsInterval = kLimitsInterval;
};

enum class ReadMode {
  Full,        // everything
  ValuesOnly,  // the board's values alone: no limits, alarm statuses or beep switches (a third
               // of the library calls), for a history kept while nothing shows the readings
};

class Machine {
 public:
  // Opens the sources the options ask for: probes the board, starts libsensors and reads every
  // kernel chip once. Never fails: a source that is missing says why in BoardState/KernelState.
  // Opening the sensor library runs its attach, which touches the hardware: construct a Machine
  // once the command line has been read, and off the GUI thread.
  explicit Machine(MachineOptions options = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Why each source is missing, as of the last pass (kernel chips come and go).
  const SourceState& BoardState() const { return m_boardState; }
  const SourceState& KernelState() const { return m_kernelState; }
  // The board's identity, probed once; nullptr without monitoring hardware (also when a kernel
  // driver serves the chip: the identity stays known, the readings come from the kernel).
  const Hardware* BoardHardware() const { return m_hardware ? &*m_hardware : nullptr; }
  // The sensor library's exports (all null when it could not be loaded).
  const Exports& Library() const { return m_library; }
  bool LibraryLoaded() const { return m_libraryLoaded; }
  // libsensors, for its configuration's warnings and set statements; nullptr when not started.
  kernel::HwmonSource* KernelSource() { return m_kernel.get(); }

  // One pass over both sources.
  Sample Read(ReadMode mode = ReadMode::Full, Clock::time_point now = Clock::now());
  // The kernel chips' limits and labels are read again at the next pass.
  void RefreshLimits();

  // A change to the board's chip (ApplyChange). Without the board: not taken, and nothing held.
  ChangeResult Apply(const Change& change);

 private:
  // The sources' states for the kernel chips of this pass.
  void UpdateStates(const std::vector<kernel::Chip>& kernelChips);

  MachineOptions m_options;
  Exports m_library;
  bool m_libraryLoaded = false;
  std::optional<Hardware> m_hardware;
  SourceState m_boardState, m_kernelState;
  SourceState m_boardProbeState;  // the board's own state, before the kernel is looked at
  std::unique_ptr<kernel::HwmonSource> m_kernel;
  std::string m_kernelOpenError;
  std::optional<std::vector<kernel::Chip>> m_openedChips;  // the open's read, for the first pass
};

}  // namespace readings
