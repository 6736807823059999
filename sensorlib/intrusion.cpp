// The chassis-intrusion latch (read and cleared on each road) and the chipset's battery-fail
// input.
#include "intrusion.h"

#include <cstdint>

#include "access.h"
#include "bios_area.h"
#include "chipset_regs.h"
#include "export_table.h"
#include "ite_regs.h"
#include "mbsense.h"
#include "roads.h"
#include "state.h"
#include "via_regs.h"
#include "winbond_regs.h"

namespace mbsense {
namespace {

// Every road keeps its intrusion latch in bit 4 of its status register.
constexpr uint8_t kIntrusionBit = winbond::kStatus2CaseOpenShift;
static_assert(ite::kStatus1CaseOpenShift == kIntrusionBit);
static_assert(via::kStatus2CaseOpenShift == kIntrusionBit);

int32_t IntrusionBit(uint8_t reg) { return (reg >> kIntrusionBit) & 1; }

// The capability query; the BIOS reports intrusion only when it says it can.
bool SmiReportsIntrusion(SmiWords* query) {
  *query = SmiCall(bios::kSmiQuery, 0, 0);
  return ((query->ax >> bios::kIntrusionItem) & 1) != 0;
}

}  // namespace

void SmiCaseOpenStatus(int32_t* status) {
  *status = 0;
  SmiWords query;
  if (!SmiReportsIntrusion(&query)) return;
  const SmiWords report = SmiCall(bios::kSmiVoltage, bios::kIntrusionStatus, query.cx);
  // The BIOS reports the latch active low in AL bit 0.
  *status = (report.ax & 1) == 0 ? 1 : 0;
}

void SmiCaseOpenClear() {
  SmiWords query;
  if (SmiReportsIntrusion(&query)) SmiCall(bios::kSmiVoltage, bios::kIntrusionClear, query.cx);
}

void RoadCaseOpenStatus(int32_t* status) {
  switch (CurrentRoad()) {
    case Road::Winbond: W_Get_CaseO_Status(status); break;
    case Road::Ite: *status = IntrusionBit(ChipReadReg(ite::kRegStatus1)); break;
    case Road::South: *status = IntrusionBit(SouthReadReg(via::kRegStatus2)); break;
    case Road::Bios: SmiCaseOpenStatus(status); break;
    case Road::None: *status = 0; break;
  }
}

}  // namespace mbsense

using namespace mbsense;

extern "C" {

MBSENSE_EXPORT void MBAPI W_Get_Battery_Status(int32_t* failed) {
  MBS_EXPORT_ENTRY(W_Get_Battery_Status, failed);
  if (failed == nullptr) return;
  *failed = (PortReadByte(chipset::kInputPortB) >> chipset::kInputBBatteryFailShift) & 1;
}

// Reads the Winbond-family latch register whatever the chip kind; it is one of those the access
// layer waits 40 ms for.
MBSENSE_EXPORT void MBAPI W_Get_CaseO_Status(int32_t* opened) {
  MBS_EXPORT_ENTRY(W_Get_CaseO_Status, opened);
  if (opened == nullptr) return;
  *opened = IntrusionBit(ChipReadReg(winbond::kRegStatus2));
}

MBSENSE_EXPORT void MBAPI W_CaseO_Clear(void) {
  MBS_EXPORT_ENTRY(W_CaseO_Clear);
  switch (CurrentRoad()) {
    case Road::Winbond:
      ChipWriteRegMasked(winbond::kRegChassisClear, 0, winbond::kChassisClearLatch);
      break;
    case Road::Ite:  // the other configuration bits stay
      ChipWriteRegMasked(ite::kRegConfig, 0xFF, ite::kConfigCaseClear);
      break;
    case Road::Bios: SmiCaseOpenClear(); break;
    case Road::South:  // the southbridge latch has no reset the library knows
    case Road::None: break;
  }
}

}  // extern "C"
