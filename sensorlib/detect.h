// The chipset probes that set up the access paths (internal; the probes exported by name are in
// mbsense.h).
#pragma once

#include <cstdint>

namespace mbsense {

// Writes 0x300 and sets SouthBase when the VIA southbridge monitor is present, else nothing.
void DetectViaSouthbridge(int32_t* result);
// Writes 1 and sets SmbusBase and AmdHostBridge on the AMD host bridge, else writes 0.
void DetectAmdSmbus(int32_t* result);

}  // namespace mbsense
