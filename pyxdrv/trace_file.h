// PYXDRV_SIM_TRACE: every access of a simulated board written to a file as it happens, one line
// each, so that a test or a developer can see what a whole program did to the hardware.
#pragma once

#include <string>

namespace boardsim {
class Machine;
struct TraceEvent;
}  // namespace boardsim

namespace pyxdrv {

// One line of the trace file, e.g. "out8 driver 0x0295 0x4E", "sleep 40",
// "bios 0x00B2 AX=0xA05F BX=0x0000 CX=0x0000 DX=0x00B2 -> AX=... ", "call PyxDio_Open".
std::string TraceLine(const boardsim::TraceEvent& event);

// Appends the machine's accesses to `path` from now on. On failure returns false with a reason.
bool WriteTraceTo(boardsim::Machine& machine, const std::string& path, std::string* error);

}  // namespace pyxdrv
