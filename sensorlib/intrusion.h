// Chassis intrusion and the battery-fail input (internal part; the exports are in mbsense.h).
#pragma once

#include <cstdint>

namespace mbsense {

// BIOS-mediated intrusion status: 1 when the BIOS reports the case opened, else 0.
void SmiCaseOpenStatus(int32_t* status);
// BIOS-mediated clear of the intrusion latch.
void SmiCaseOpenClear();
// The intrusion status of the road that ChipKind names (alarm index 16); 0 on other kinds.
void RoadCaseOpenStatus(int32_t* status);

}  // namespace mbsense
