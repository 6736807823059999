// The four roads a sensor export can take, chosen from ChipKind on every call.
#pragma once

#include <cstdint>

#include "state.h"

namespace mbsense {

enum class Road : uint8_t {
  None,     // no supported monitoring hardware: the caller's variables stay untouched
  Winbond,  // a Winbond-family chip, 0x110, 0x111, 0x121, 0x130
  Ite,      // the ITE chip, 0x290
  South,    // the VIA southbridge's hardware monitor, 0x300
  Bios,     // readings supplied by the BIOS through system-management calls, 0x400
};

inline Road RoadOf(uint16_t kind) {
  if (IsWinbond(kind)) return Road::Winbond;
  switch (kind) {
    case kChipIte: return Road::Ite;
    case kChipViaSouth: return Road::South;
    case kChipBios: return Road::Bios;
    default: return Road::None;
  }
}

inline Road CurrentRoad() { return RoadOf(gState.ChipKind); }

// The Winbond chips with ids 0x10 and 0x11 are the older generation: temperatures in their own
// units, no battery input, negative supplies on plain dividers.
inline bool IsOlderWinbond(uint16_t kind) {
  return kind == kChipWinbond10 || kind == kChipWinbond11;
}

}  // namespace mbsense
