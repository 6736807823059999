// In-process control of the simulated backend, for tests and tools that link the static driver
// library (pyxdrv_static). Not in libpyxdrv.so.
#pragma once

#include <memory>

namespace boardsim {
class Machine;
}

namespace pyxdrv {

// Every pyxdrv function and the processor seam serve `machine` from now on, on a virtual clock;
// nullptr makes them behave as absent hardware. Replaces whatever PYXDRV_SIM or the hardware
// backend chose, and forgets which devices were open. The BIOS windows mapped from the machine
// served before stay readable until it is replaced: a process that serves one machine keeps them
// to its end, and one that serves machine after machine does not pile up their copies. Call it
// only while no other thread is inside a driver function.
void UseSimulatedMachine(std::shared_ptr<boardsim::Machine> machine);

// The machine now served, or nullptr.
boardsim::Machine* SimulatedMachine();

}  // namespace pyxdrv
