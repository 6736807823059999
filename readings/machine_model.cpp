// Both sources opened once, and one pass over them.
#include "machine_model.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "board_chip.h"
#include "hwmon_source.h"

namespace readings {
namespace {

// Where the hardware service listens; a program without root reaches the chip only through it.
constexpr const char* kServiceSocket = "/run/mbsensed/socket";

// Why the library found no monitoring hardware.
SourceState NoBoardReason(const Hardware& hw) {
  // The simulation is tested first because it explains the missing chip whoever runs the program.
  // secure_getenv returns null in a set-user-ID program, so the variable has no effect there.
  if (const char* sim = ::secure_getenv("PYXDRV_SIM"); sim != nullptr && *sim != '\0')
    return {Missing::SimulatedBoardHasNoChip, sim};
  struct stat st {};
  // Only the socket's existence is tested, not whether anything answers on it. Root skips the
  // test, since it does not depend on the service.
  if (geteuid() != 0 && ::stat(kServiceSocket, &st) != 0) return {Missing::ServiceUnreachable, {}};
  return {Missing::NoMonitoringHardware, hw.platformCode == 0 ? "" : "no known chip answered"};
}

bool AnyFeature(const std::vector<kernel::Chip>& chips) {
  for (const kernel::Chip& c : chips)
    if (!c.features.empty()) return true;
  return false;
}

}  // namespace

Machine::Machine(MachineOptions options) : m_options(std::move(options)) {
  if (!m_options.board) {
    m_boardProbeState = {Missing::NotWanted, {}};
  } else {
    if (m_options.library) {
      m_library = *m_options.library;
      m_libraryLoaded = true;
    } else {
      std::string error;
      m_libraryLoaded = OpenSensorLibrary(&m_library, &error);
      if (!m_libraryLoaded) {
        // Clears whatever a failed open may have filled in, so that Library() holds only null
        // entries.
        m_library = Exports{};
        m_boardProbeState = {Missing::LibraryNotLoadable, error};
      }
    }
    if (m_libraryLoaded) {
      Hardware hw = ProbeHardware(m_library);
      // m_hardware is set only when a chip was found; Read, Apply and UpdateStates take an empty
      // one to mean there is no board to use.
      if (hw.chipKind != MBS_CHIP_NONE)
        m_hardware = std::move(hw);
      else
        m_boardProbeState = NoBoardReason(hw);
    }
  }
  std::vector<kernel::Chip> kernelChips;
  if (!m_options.kernel) {
    m_kernelState = {Missing::NotWanted, {}};
  } else {
    std::string error;
    m_kernel = kernel::HwmonSource::Open(m_options.sensorsConfig, &error);
    if (m_kernel) {
      // Set before the first Poll, so the interval already holds for the chips read here.
      m_kernel->SetLimitsInterval(m_options.limitsInterval);
      // The scan's full read: the first pass hands it out.
      m_openedChips = m_kernel->Poll();
      kernelChips = *m_openedChips;
    } else {
      m_kernelOpenError = error;
    }
  }
  UpdateStates(kernelChips);
}

// Defined here because the header only declares HwmonSource, and unique_ptr needs the complete
// type to delete it.
Machine::~Machine() = default;

void Machine::UpdateStates(const std::vector<kernel::Chip>& kernelChips) {
  if (m_options.kernel) {
    if (!m_kernel)
      m_kernelState = {Missing::KernelInitFailed, m_kernelOpenError};
    else if (kernelChips.empty() && !m_kernel->RescanError().empty())
      m_kernelState = {Missing::KernelInitFailed, m_kernel->RescanError()};
    else if (kernelChips.empty())
      m_kernelState = {Missing::NoKernelChips, {}};
    else if (!AnyFeature(kernelChips))
      m_kernelState = {Missing::NoKernelReadings, {}};
    else
      m_kernelState = {};
  }
  // Starts again from the probe's result on every pass, so a board hidden behind a kernel driver
  // is read through the library again once that driver's chip is gone.
  m_boardState = m_boardProbeState;
  if (!m_hardware) return;
  // The board's chip served by a kernel driver too is shown once, from the kernel.
  for (const kernel::Chip& c : kernelChips)
    if (kernel::IsBoardChip(*m_hardware, c)) {
      m_boardState = {Missing::ServedByKernel, c.prefix};
      return;
    }
}

Sample Machine::Read(ReadMode mode, Clock::time_point now) {
  const bool valuesOnly = mode == ReadMode::ValuesOnly;
  std::vector<kernel::Chip> kernelChips;
  if (m_openedChips) {
    kernelChips = std::move(*m_openedChips);
    // Moving from the optional's content does not empty it; without the reset, the next pass would
    // take the moved-from vector instead of polling.
    m_openedChips.reset();
  } else if (m_kernel) {
    kernelChips = m_kernel->Poll(now);
  }
  // Must run after the kernel chips are fetched and before they are moved into the sample: it
  // decides whether the board is read at all in this pass.
  UpdateStates(kernelChips);
  std::optional<Snapshot> board;
  if (m_boardState.Present() && m_hardware) {
    board.emplace();
    board->hardware = *m_hardware;
    board->readings = valuesOnly ? ReadSensorValues(m_library, *m_hardware)
                                 : ReadSensors(m_library, *m_hardware);
  }
  Sample sample = MakeSample(std::move(board), std::move(kernelChips), now, valuesOnly);
  // The sources' own reasons: why the board was not read, why libsensors has no chips.
  sample.boardState = m_boardState;
  sample.kernelState = m_kernelState;
  return sample;
}

void Machine::RefreshLimits() {
  if (m_kernel) m_kernel->RefreshLimits();
}

ChangeResult Machine::Apply(const Change& change) {
  // Tests the probed hardware, not m_boardState, so a change still goes to the library while a
  // kernel driver supplies the readings.
  if (!m_hardware) return {};
  return ApplyChange(m_library, change);
}

}  // namespace readings
