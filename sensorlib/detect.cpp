// Detection of the monitoring hardware into chip kinds, the chipset probes that set up the SMBus
// and southbridge roads, the dual-processor test and the identity exports.
#include "detect.h"

#include "access.h"
#include "chipset_regs.h"
#include "export_table.h"
#include "ite_regs.h"
#include "mbs_version.h"
#include "mbsense.h"
#include "roads.h"
#include "smbus_regs.h"
#include "state.h"
#include "via_regs.h"
#include "winbond_regs.h"

namespace mbsense {
namespace {

using chipset::kHostBridgeId;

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
    {chipset::kHostBridge7120, DualRule::Single},
    {chipset::kHostBridge7122, DualRule::Single},
    {chipset::kHostBridge7124, DualRule::Single},
    {chipset::kHostBridge2500, DualRule::BoardHN4PR113},
    {chipset::kHostBridge2501, DualRule::BoardHN4PR113},
    {chipset::kHostBridge440LX, DualRule::ProcessorStrap},
    {chipset::kHostBridge440BX, DualRule::ProcessorStrap},
    {chipset::kHostBridge440GX, DualRule::ProcessorStrap},
};

int32_t DualFromRule(DualRule rule) {
  switch (rule) {
    case DualRule::Single:
      return 0;
    case DualRule::BoardHN4PR113:
      return gState.BoardHN4PR113;
    case DualRule::ProcessorStrap:
      return (PciConfigRead(chipset::kProcessorStrap, 32) & chipset::kStrapSecondProcessor) ? 1 : 0;
  }
  return 0;
}

constexpr uint16_t kLibraryVersion = MBS_LIBRARY_VERSION;
// What W_SMI_Test answers on a board without the BIOS call.
constexpr uint16_t kSmiTestBx = 0x5678;
constexpr uint16_t kSmiTestCx = 0x1234;

}  // namespace

void DetectViaSouthbridge(int32_t* result) {
  if (PciConfigRead(via::kMonitorIdAddress, 32) != via::kMonitorId) return;
  gState.SouthBase = PciConfigRead(via::kMonitorBaseAddress, 16) & via::kMonitorBaseMask;
  *result = kChipViaSouth;
}

void DetectAmdSmbus(int32_t* result) {
  *result = 0;
  if (PciConfigRead(kHostBridgeId, 32) != smbus::kAmdHostBridge) return;
  *result = 1;
  gState.SmbusBase = static_cast<uint16_t>((PciConfigRead(smbus::kPmBase, 16) & smbus::kPmBaseMask) +
                                           smbus::kHostOffset);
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
  *kind = ChipReadReg(ite::kRegVendorId) == ite::kVendorId ? kChipIte : 0;
}

void MBAPI W_IsMBSENSE(int32_t* kind) {
  MBS_EXPORT_ENTRY(W_IsMBSENSE, kind);
  if (!kind) return;
  // Only the vendor-byte bit changes: the bank stays as it was, so the chip id is read in that
  // bank.
  using namespace winbond;
  constexpr uint8_t kKeepAllButVendorHigh = static_cast<uint8_t>(~kBankSelectVendorHigh);
  ChipWriteRegMasked(kRegBankSelect, kKeepAllButVendorHigh, kBankSelectVendorHigh);
  const uint32_t high = ChipReadReg(kRegVendorId);
  ChipWriteRegMasked(kRegBankSelect, kKeepAllButVendorHigh, 0x00);
  const uint32_t low = ChipReadReg(kRegVendorId);
  const uint8_t chipId = ChipReadReg(kRegChipId);
  *kind = 0;
  if ((high << 8 | low) != kVendorId) return;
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
