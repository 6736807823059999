// Detection of the monitoring hardware into chip kinds, the chipset probes that set up the SMBus
// and southbridge roads, the dual-processor test and the identity exports.
#include "detect.h"

#include "access.h"
#include "export_table.h"
#include "mbsense.h"
#include "roads.h"
#include "state.h"

namespace mbsense {
namespace {

constexpr uint32_t kHostBridgeId = 0x80000000;     // 0:0.0 register 0x00
constexpr uint32_t kViaMonitorId = 0x80003C00;     // 0:7.4 register 0x00
constexpr uint32_t kViaMonitorBase = 0x80003C70;   // 0:7.4 register 0x70
constexpr uint32_t kAmdPmBase = 0x80003B58;        // 0:7.3 register 0x58
constexpr uint32_t kProcessorStrapDword = 0x8000384C;  // 0:7.0 registers 0x4C-0x4F

constexpr uint32_t kViaSouthMonitor = 0x30571106;  // vendor 0x1106, device 0x3057
constexpr uint32_t kViaBaseMask = 0xFF80;
constexpr uint32_t kAmdHostBridge = 0x70061022;    // vendor 0x1022, device 0x7006
constexpr uint32_t kAmdPmBaseMask = 0xFFF0;
constexpr uint32_t kSmbusHostOffset = 0xE0;

// Winbond-family identification registers.
constexpr uint8_t kBankSelect = 0x4E;
constexpr uint32_t kVendorHighSelect = 0x80;  // bit 7 of 0x4E: 0x4F shows the vendor id's high byte
constexpr uint8_t kVendorId = 0x4F;
constexpr uint8_t kChipIdReg = 0x58;
constexpr uint32_t kWinbondVendor = 0x5CA3;
constexpr uint8_t kIteChipId = 0x90;  // the ITE chip answers 0x90 at register 0x58

constexpr int32_t kSignatureKind = kChipBios;

struct WinbondChip {
  uint8_t chipId;
  uint16_t kind;
};
constexpr WinbondChip kWinbondChips[] = {
    {0x10, kChipWinbond10},
    {0x11, kChipWinbond11},
    {0x30, kChipWinbond30},
    {0x21, kChipWinbond21},
};

// What a host bridge says about a second processor.
enum class DualRule : uint8_t { Single, BoardHN4PR113, ProcessorStrap };
struct HostBridgeRule {
  uint32_t id;
  DualRule rule;
};
constexpr HostBridgeRule kHostBridgeRules[] = {
    {0x71208086, DualRule::Single},
    {0x71228086, DualRule::Single},
    {0x71248086, DualRule::Single},
    {0x25008086, DualRule::BoardHN4PR113},
    {0x25018086, DualRule::BoardHN4PR113},
    {0x71808086, DualRule::ProcessorStrap},
    {0x71908086, DualRule::ProcessorStrap},
    {0x71A08086, DualRule::ProcessorStrap},
};
// Bit 0 of configuration byte 0x4F of 0:7.0, seen as bit 24 of the dword at 0x4C.
constexpr uint32_t kSecondProcessorBit = 1u << 24;

int32_t DualFromRule(DualRule rule) {
  switch (rule) {
    case DualRule::Single:
      return 0;
    case DualRule::BoardHN4PR113:
      return gState.BoardHN4PR113;
    case DualRule::ProcessorStrap:
      return (PciConfigRead(kProcessorStrapDword, 32) & kSecondProcessorBit) ? 1 : 0;
  }
  return 0;
}

constexpr uint16_t kLibraryVersion = 0x0160;
// What W_SMI_Test answers on a board without the BIOS call.
constexpr uint16_t kSmiTestBx = 0x5678;
constexpr uint16_t kSmiTestCx = 0x1234;

}  // namespace

void DetectViaSouthbridge(int32_t* result) {
  if (PciConfigRead(kViaMonitorId, 32) != kViaSouthMonitor) return;
  gState.SouthBase = PciConfigRead(kViaMonitorBase, 16) & kViaBaseMask;
  *result = kChipViaSouth;
}

void DetectAmdSmbus(int32_t* result) {
  *result = 0;
  if (PciConfigRead(kHostBridgeId, 32) != kAmdHostBridge) return;
  *result = 1;
  gState.SmbusBase =
      static_cast<uint16_t>((PciConfigRead(kAmdPmBase, 16) & kAmdPmBaseMask) + kSmbusHostOffset);
  gState.AmdHostBridge = 1;
}

}  // namespace mbsense

using namespace mbsense;

extern "C" {

void MBAPI W_IsHWM(int32_t* kind) {
  MBS_EXPORT_ENTRY(W_IsHWM, kind);
  if (!kind) return;
  // The order matters: a signature board is never probed, and the Winbond probe, which writes
  // to the chip, runs only when the ITE probe found nothing.
  using Probe = void (*)(int32_t*);
  static constexpr Probe kProbes[] = {
      [](int32_t* r) { W_IsQXR(r); },
      [](int32_t* r) { W_IsITE(r); },
      [](int32_t* r) { W_IsMBSENSE(r); },
      [](int32_t* r) { DetectViaSouthbridge(r); },
  };
  *kind = 0;
  for (Probe probe : kProbes) {
    probe(kind);
    if (*kind != 0) return;
  }
}

void MBAPI W_IsQXR(int32_t* kind) {
  MBS_EXPORT_ENTRY(W_IsQXR, kind);
  if (!kind) return;
  *kind = gState.SignatureBoard == 1 ? kSignatureKind : 0;
}

void MBAPI W_IsITE(int32_t* kind) {
  MBS_EXPORT_ENTRY(W_IsITE, kind);
  if (!kind) return;
  const uint8_t chipId = ChipReadReg(kChipIdReg);
  *kind = chipId == kIteChipId ? kChipIte : 0;
}

void MBAPI W_IsMBSENSE(int32_t* kind) {
  MBS_EXPORT_ENTRY(W_IsMBSENSE, kind);
  if (!kind) return;
  // Bits 0-2 of 0x4E (the bank) stay as they were, so the chip id is read in that bank.
  ChipWriteRegMasked(kBankSelect, 0x7F, kVendorHighSelect);
  const uint32_t high = ChipReadReg(kVendorId);
  ChipWriteRegMasked(kBankSelect, 0x7F, 0x00);
  const uint32_t low = ChipReadReg(kVendorId);
  const uint8_t chipId = ChipReadReg(kChipIdReg);
  *kind = 0;
  if ((high << 8 | low) != kWinbondVendor) return;
  for (const WinbondChip& chip : kWinbondChips) {
    if (chip.chipId == chipId) *kind = chip.kind;
  }
}

void MBAPI W_IsDualCPU(int32_t* dual) {
  MBS_EXPORT_ENTRY(W_IsDualCPU, dual);
  if (!dual) return;
  *dual = 0;
  const uint32_t hostBridge = PciConfigRead(kHostBridgeId, 32);
  for (const HostBridgeRule& bridge : kHostBridgeRules) {
    if (bridge.id == hostBridge) {
      *dual = DualFromRule(bridge.rule);
      return;
    }
  }
  *dual = gState.BoardHN38527;
}

void MBAPI W_Get_Version(uint16_t* version) {
  MBS_EXPORT_ENTRY(W_Get_Version, version);
  if (!version) return;
  *version = kLibraryVersion;
}

void MBAPI W_SMI_Test(int32_t function, uint16_t* bx, uint16_t* cx) {
  MBS_EXPORT_ENTRY(W_SMI_Test, function, bx, cx);
  if (!bx || !cx) return;
  if (!gState.SignatureBoard) {
    *bx = kSmiTestBx;
    *cx = kSmiTestCx;
    return;
  }
  const SmiWords words = SmiCall(static_cast<uint8_t>(function & 0xFF), *bx, *cx);
  *bx = words.bx;
  *cx = words.cx;
}

void MBAPI MBS_Get_AccessRoad(int32_t* road, int32_t* port) {
  MBS_EXPORT_ENTRY(MBS_Get_AccessRoad, road, port);
  // From the state record alone: asking must not disturb the hardware.
  int32_t chosen = MBS_ROAD_NONE;
  int32_t base = 0;
  switch (CurrentRoad()) {
    case Road::Winbond:
    case Road::Ite:
      // Every chip register access takes the SMBus host once attach found it.
      if (gState.SmbusPath) {
        chosen = MBS_ROAD_SMBUS;
        base = gState.SmbusBase;
      } else {
        chosen = MBS_ROAD_ISA;
        base = kChipIndexPort;
      }
      break;
    case Road::South:
      chosen = MBS_ROAD_SOUTH;
      base = static_cast<int32_t>(gState.SouthBase);
      break;
    case Road::Bios:
      chosen = MBS_ROAD_BIOS;
      base = gState.SmiPort;
      break;
    case Road::None:
      break;
  }
  if (road) *road = chosen;
  if (port) *port = base;
}

}  // extern "C"
