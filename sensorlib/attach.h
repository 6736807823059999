// Attach and detach of the library, and the initialisation run at attach.
#pragma once

namespace mbsense {

// The process-attach sequence: platform code, driver and BIOS windows, signature scan, board
// identification, LibraryInit. The shared library runs it once from its ELF constructor.
void Attach();
// The process-detach sequence: closes the port driver if attach opened it.
void Detach();
// Detection into ChipKind, processor class, fan low limits, dual-processor test.
void LibraryInit();

// Test builds only: puts the state record back to its load-time values so that Attach can run
// again on another simulated board in the same process.
void ResetStateForTest();

}  // namespace mbsense
