// The entry of the simulator library (libpyxdrv_sim.so), the one symbol it exports. The driver
// library loads it only when a simulated board is asked for, so a program on real hardware maps
// neither the simulated machine nor its board-file parser. Both libraries are built together;
// the version guards against a stale copy of one beside the other.
#pragma once

#include <cstdint>

#include "backend.h"

namespace pyxdrv {

inline constexpr uint32_t kSimEntryVersion = 1;
inline constexpr const char* kSimLibraryName = "libpyxdrv_sim.so";
inline constexpr const char* kSimEntryName = "PyxdrvSim_OpenBoard";

struct SimRequest {
  uint32_t version = kSimEntryVersion;
  const char* boardPath = nullptr;
  const char* tracePath = nullptr;  // nullptr: no trace file
  bool realTime = true;             // false: the machine's clock is virtual, sleeps take no time
  void (*report)(const char* message) = nullptr;  // says a problem; called at most a few times
};

using SimEntry = Backend* (*)(const SimRequest* request);

}  // namespace pyxdrv

// A new backend serving the board (the caller owns it), or nullptr when the board cannot be
// served, after reporting why. A trace file that cannot be opened is reported, and the board
// served without it.
extern "C" __attribute__((visibility("default"))) pyxdrv::Backend* PyxdrvSim_OpenBoard(
    const pyxdrv::SimRequest* request);
