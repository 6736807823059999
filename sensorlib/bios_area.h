// The BIOS of a signature board: where its identifiers and signature block lie in the BIOS area,
// and the system-management call protocol the BIOS-mediated readings use.
#pragma once

#include <cstdint>

namespace mbsense::bios {

// ---- The BIOS area ----

inline constexpr uint32_t kAreaStart = 0xF0000;
inline constexpr uint32_t kAreaBytes = 0x10000;
// The board identifier strings.
inline constexpr uint32_t kIdentifierA = 0xFECE0;
inline constexpr uint32_t kIdentifierB = 0xFF4F0;
inline constexpr uint32_t kIdentifierBytes = 15;

// The signature block: "$QXR" on a 16-byte boundary, the BIOS call port and code behind it.
inline constexpr uint32_t kSignature = 0x52585124;  // "$QXR" read as a little-endian dword
inline constexpr uint32_t kBlockAlignment = 16;
inline constexpr uint32_t kBlockSmiPort = 27;  // a word
inline constexpr uint32_t kBlockSmiCode = 29;  // a byte

// ---- System-management calls: AH = function, AL = the block's code, DX = the block's port ----

inline constexpr uint8_t kSmiQuery = 0xA0;  // AX, BX, CX: bit sets of the items offered
inline constexpr uint8_t kSmiTemperature = 0xA1;
inline constexpr uint8_t kSmiFan = 0xA2;
inline constexpr uint8_t kSmiVoltage = 0xA3;

// A request names its item n as BX = kItemSelector + n.
inline constexpr uint16_t kItemSelector = 0xA0;
// The chassis-intrusion item (a bit of the query's AX) and its two requests of kSmiVoltage.
inline constexpr uint16_t kIntrusionItem = 11;
inline constexpr uint16_t kIntrusionStatus = 0xA0AB;
inline constexpr uint16_t kIntrusionClear = 0xA1AB;

}  // namespace mbsense::bios
