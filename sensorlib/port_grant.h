// The I/O ports the library reaches on the board attach found, and keeping only those in a
// process that runs with raised rights, so that nothing else in the program (a fault, a bad
// call of the port pass-through exports) can reach another device through the grant.
#pragma once

#include <cstdint>

#include "pyxdrv.h"
#include "state.h"

namespace mbsense {

struct PortsInUse {
  static constexpr int kMax = 8;
  PyxPortRange ranges[kMax] = {};
  int32_t count = 0;
};

// The chip's index/data pair, the PCI configuration ports and the chipset's input ports on every
// board; the SMBus host's registers, the southbridge monitor's window and the BIOS call port
// (with the POST-code port when the call is made directly) where attach found them.
PortsInUse PortsOfBoard(const LibraryState& state, bool directCalls);

// True when the kernel started the process with raised rights (AT_SECURE), or what a test said.
bool SecureExecution();
// Test builds only: stands in for the kernel's answer until reset with `claimed` cleared.
void ClaimSecureExecutionForTest(bool claimed, bool secure);

// Tells the driver to keep only the board's ports; attach does it in a process with raised
// rights.
void KeepOnlyPortsOfBoard(bool directCalls);

}  // namespace mbsense
