// In-process control of the simulated backend, for tests and tools that link the static driver
// library (pyxdrv_static). Not exported from libpyxdrv.so.
#pragma once

#include <memory>

namespace boardsim {
class Machine;
}

namespace pyxdrv {

// Every pyxdrv function and the processor seam serve `machine` from now on; nullptr makes them
// behave as absent hardware. Replaces whatever PYXDRV_SIM or the hardware backend chose, and
// forgets which devices were open.
void UseSimulatedMachine(std::shared_ptr<boardsim::Machine> machine);

// The machine now served, or nullptr.
boardsim::Machine* SimulatedMachine();

}  // namespace pyxdrv
