// The chassis-intrusion latch (read and cleared on each road) and the chipset's battery-fail
// input.
#include "intrusion.h"

#include <cstdint>

#include "access.h"
#include "export_table.h"
#include "mbsense.h"
#include "roads.h"
#include "state.h"

namespace mbsense {
namespace {

constexpr uint32_t kBatteryPort = 0x4032;  // bit 1: battery failed
constexpr uint8_t kIntrusionBit = 4;       // in every road's intrusion register
constexpr uint16_t kSmiIntrusionItem = 11;  // bit of the query's AX
constexpr uint16_t kSmiIntrusionStatus = 0xA0AB;
constexpr uint16_t kSmiIntrusionClear = 0xA1AB;

int32_t IntrusionBit(uint8_t reg) { return (reg >> kIntrusionBit) & 1; }

// The capability query; the BIOS reports intrusion only when it says it can.
bool SmiReportsIntrusion(SmiWords* query) {
  *query = SmiCall(kSmiQuery, 0, 0);
  return ((query->ax >> kSmiIntrusionItem) & 1) != 0;
}

}  // namespace

void SmiCaseOpenStatus(int32_t* status) {
  *status = 0;
  SmiWords query;
  if (!SmiReportsIntrusion(&query)) return;
  const SmiWords report = SmiCall(kSmiVoltage, kSmiIntrusionStatus, query.cx);
  // The BIOS reports the latch active low in AL bit 0.
  *status = (report.ax & 1) == 0 ? 1 : 0;
}

void SmiCaseOpenClear() {
  SmiWords query;
  if (SmiReportsIntrusion(&query)) SmiCall(kSmiVoltage, kSmiIntrusionClear, query.cx);
}

void RoadCaseOpenStatus(int32_t* status) {
  switch (CurrentRoad()) {
    case Road::Winbond: W_Get_CaseO_Status(status); break;
    case Road::Ite: *status = IntrusionBit(ChipReadReg(0x01)); break;
    case Road::South: *status = IntrusionBit(SouthReadReg(0x42)); break;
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
  *failed = (PortReadByte(kBatteryPort) >> 1) & 1;
}

// Reads the chip at the monitoring ports whatever the chip kind; register 0x42 is one of those
// the access layer waits 40 ms for.
MBSENSE_EXPORT void MBAPI W_Get_CaseO_Status(int32_t* opened) {
  MBS_EXPORT_ENTRY(W_Get_CaseO_Status, opened);
  if (opened == nullptr) return;
  *opened = IntrusionBit(ChipReadReg(0x42));
}

MBSENSE_EXPORT void MBAPI W_CaseO_Clear(void) {
  MBS_EXPORT_ENTRY(W_CaseO_Clear);
  switch (CurrentRoad()) {
    case Road::Winbond: ChipWriteRegMasked(0x46, 0, 0x80); break;  // the latch-reset bit
    case Road::Ite: ChipWriteRegMasked(0x00, 0xFF, 0x20); break;    // bit 5 resets the latch
    case Road::Bios: SmiCaseOpenClear(); break;
    case Road::South:  // the southbridge latch has no reset the library knows
    case Road::None: break;
  }
}

}  // extern "C"
