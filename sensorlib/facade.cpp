// The simplified facade: board queries answered as the function's value (0 yes, -1 no) and a
// fixed choice of readings, each a thin mapping onto a main export with a board-dependent channel.
#include <cstdint>

#include "detect.h"
#include "export_table.h"
#include "mbsense.h"
#include "state.h"

namespace mbsense {
namespace {

constexpr int32_t kYes = 0;
constexpr int32_t kNo = -1;

// The makers the library does not recognise: one answer serves both of their queries.
int32_t OtherMakerBoard() { return kNo; }

// Fan and voltage channels of the facade's readings.
constexpr int32_t kCpuFan = 1;
constexpr int32_t kSignatureSystemFan = 5;
constexpr int32_t kSouthbridgeSystemFan = 2;
constexpr int32_t kChipSystemFan = 3;
constexpr int32_t kCpuTempChannel = 2;
constexpr int32_t kVinCpuCore = 0;
constexpr int32_t kVin33 = 2;
constexpr int32_t kVin5 = 3;
constexpr int32_t kVin12 = 4;
constexpr int32_t kVinBios33 = 8;  // the BIOS's own +3.3 V item, preferred where it reads

}  // namespace
}  // namespace mbsense

using namespace mbsense;

extern "C" {

MBSENSE_EXPORT int32_t MBAPI QV_IsCalvMainBoard(void) {
  MBS_EXPORT_ENTRY(QV_IsCalvMainBoard);
  return gState.MakerBoard == 1 ? kYes : kNo;
}
MBSENSE_EXPORT int32_t MBAPI QV_IsMSIMainBoard(void) {
  MBS_EXPORT_ENTRY(QV_IsMSIMainBoard);
  return OtherMakerBoard();
}
MBSENSE_EXPORT int32_t MBAPI QV_IsQDIMainBoard(void) {
  MBS_EXPORT_ENTRY(QV_IsQDIMainBoard);
  return OtherMakerBoard();
}

MBSENSE_EXPORT void MBAPI QV_Get_CPUFanCount(int32_t* rpm) {
  MBS_EXPORT_ENTRY(QV_Get_CPUFanCount, rpm);
  W_Get_FanCount(kCpuFan, rpm);
}

MBSENSE_EXPORT void MBAPI QV_Get_SystemFanValue(int32_t* rpm) {
  MBS_EXPORT_ENTRY(QV_Get_SystemFanValue, rpm);
  if (rpm == nullptr) return;
  if (gState.SignatureBoard == 1) {
    W_Get_FanCount(kSignatureSystemFan, rpm);
    return;
  }
  // Probed on every call: the southbridge wires the system fan to its second input, and the
  // probe also refreshes SouthBase.
  int32_t south = 0;
  DetectViaSouthbridge(&south);
  W_Get_FanCount(south == kChipViaSouth ? kSouthbridgeSystemFan : kChipSystemFan, rpm);
}

MBSENSE_EXPORT void MBAPI QV_Get_CPUTempValue(int32_t* degrees) {
  MBS_EXPORT_ENTRY(QV_Get_CPUTempValue, degrees);
  W_Get_TempValue(kCpuTempChannel, degrees);
}

MBSENSE_EXPORT void MBAPI QV_Get_VoltageP12Value(int32_t* millivolts) {
  MBS_EXPORT_ENTRY(QV_Get_VoltageP12Value, millivolts);
  W_Get_VINValue(kVin12, millivolts);
}
MBSENSE_EXPORT void MBAPI QV_Get_VoltageP5Value(int32_t* millivolts) {
  MBS_EXPORT_ENTRY(QV_Get_VoltageP5Value, millivolts);
  W_Get_VINValue(kVin5, millivolts);
}

MBSENSE_EXPORT void MBAPI QV_Get_VoltageP33Value(int32_t* millivolts) {
  MBS_EXPORT_ENTRY(QV_Get_VoltageP33Value, millivolts);
  if (millivolts == nullptr) return;
  if (gState.SignatureBoard == 1) {
    W_Get_VINValue(kVinBios33, millivolts);
    // Where the first reading wrote nothing, the caller's own value decides.
    if (*millivolts != 0) return;
  }
  W_Get_VINValue(kVin33, millivolts);
}

MBSENSE_EXPORT void MBAPI QV_Get_VoltageCPUValue(int32_t* millivolts) {
  MBS_EXPORT_ENTRY(QV_Get_VoltageCPUValue, millivolts);
  W_Get_VINValue(kVinCpuCore, millivolts);
}

}  // extern "C"
