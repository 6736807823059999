// The library state record: one process-wide record written at attach (and by the few later
// writes that the probes and the temperature writes make), read by every sensor export.
#pragma once

#include <cstdint>

#include "mbsense.h"
#include "winbond_regs.h"

namespace mbsense {

struct LibraryState {
  int32_t UseDriver = 0;        // port access and BIOS calls go through pyxdrv
  int32_t SignatureBoard = 0;   // the BIOS signature block "$QXR" was found
  uint16_t SmiPort = 0;         // BIOS call port, from the signature block
  uint8_t SmiCode = 0;          // BIOS call code byte, from the signature block
  int32_t Board5M38WQ4E = 0;    // identifier "5M38WQ4E" at 0xFECE0
  int32_t Board5M38XQ47 = 0;    // identifier "5M38XQ47" at 0xFECE0
  int32_t BoardHN4PR113 = 0;    // identifier "HN4PR113" at 0xFF4F0
  uint8_t BoardHN5TR = 0;       // 1 for "HN5TR221", 2 for "HN5TR222" at 0xFF4F0
  uint8_t BoardHN38527 = 0;     // "HN38527" (seven characters) at 0xFF4F0
  int32_t MakerBoard = 0;       // an identifier begins with one of the maker's prefixes
  int32_t SmbusPath = 0;        // the monitoring chip is reached over the SMBus host
  int32_t AmdHostBridge = 0;    // the AMD host bridge was found (fan wiring)
  uint16_t SmbusBase = 0;       // SMBus host I/O base
  uint32_t SouthBase = 0;       // VIA southbridge hardware-monitor I/O base
  uint8_t SmbusSlaveAddress = winbond::kSmbusAddress;  // address byte on the SMBus (8-bit form)
  uint16_t ChipKind = 0;        // code of the monitoring hardware
  int32_t CpuClass = 0;         // 0, 1 or 2 from the processor signature
  int32_t DualCpu = 0;          // a second processor is fitted
  // The four words of the BIOS call made at attach; their contents afterwards are not used.
  uint16_t AttachAx = 0, AttachBx = 0, AttachCx = 0, AttachDx = 0;
};

// The one record of the process.
extern LibraryState gState;

// ChipKind codes, as the public header names them.
inline constexpr uint16_t kChipNone = MBS_CHIP_NONE;
inline constexpr uint16_t kChipWinbond10 = MBS_CHIP_WINBOND_10;
inline constexpr uint16_t kChipWinbond11 = MBS_CHIP_WINBOND_11;
inline constexpr uint16_t kChipWinbond21 = MBS_CHIP_WINBOND_21;
inline constexpr uint16_t kChipWinbond30 = MBS_CHIP_WINBOND_30;
inline constexpr uint16_t kChipIte = MBS_CHIP_ITE;
inline constexpr uint16_t kChipViaSouth = MBS_CHIP_VIA_SOUTH;
inline constexpr uint16_t kChipBios = MBS_CHIP_BIOS;

inline bool IsWinbond(uint16_t kind) {
  return kind == kChipWinbond10 || kind == kChipWinbond11 || kind == kChipWinbond21 ||
         kind == kChipWinbond30;
}

}  // namespace mbsense
