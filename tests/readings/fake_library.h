// A sensor library made of answers: each export records its call and writes what the test's
// board says, or leaves the output untouched where the board has no answer. Any exports table
// with the library's export names can be bound to it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "mbsense.h"

namespace fakelib {

struct Answers {
  int32_t chipKind = 0x130;
  int32_t dual = 1;
  int32_t road = MBS_ROAD_ISA, roadPort = 0x295;
  std::map<int32_t, int32_t> vid{{1, 1650}, {2, 1650}};
  std::map<int32_t, int32_t> vin, temp, fan, fanLow, status, beep;
  std::map<int32_t, std::pair<int32_t, int32_t>> vinLimits, tempLimits;
};

// The board every fake export answers from, and the calls made, one word each.
inline Answers gAnswers;
inline std::string gCalls;

inline void Record(const std::string& call) { gCalls += (gCalls.empty() ? "" : " ") + call; }

inline void Answer(const std::map<int32_t, int32_t>& table, int32_t key, int32_t* out) {
  if (auto it = table.find(key); it != table.end()) *out = it->second;
}

inline void IsHWM(int32_t* k) { Record("IsHWM"), *k = gAnswers.chipKind; }
inline void IsQXR(int32_t* k) { Record("IsQXR"), *k = 0; }
inline void IsDualCPU(int32_t* d) { Record("IsDualCPU"), *d = gAnswers.dual; }
inline void GetVersion(uint16_t* v) { Record("Version"), *v = 0x160; }
inline int32_t IsCalvMainBoard() { return Record("IsCalv"), -1; }
inline int32_t Platform(int32_t* code) { return Record("Platform"), *code = 2, 0; }
inline void GetVIDVcore(int32_t cpu, int32_t* mv) {
  Record("VID" + std::to_string(cpu)), Answer(gAnswers.vid, cpu, mv);
}
inline void GetVINValue(int32_t i, int32_t* mv) {
  Record("VIN" + std::to_string(i)), Answer(gAnswers.vin, i, mv);
}
inline void GetVINLimitValue(int32_t i, int32_t* high, int32_t* low) {
  Record("VINLimit" + std::to_string(i));
  if (auto it = gAnswers.vinLimits.find(i); it != gAnswers.vinLimits.end())
    *high = it->second.first, *low = it->second.second;
}
inline void GetTempValue(int32_t c, int32_t* d) {
  Record("Temp" + std::to_string(c)), Answer(gAnswers.temp, c, d);
}
inline void GetTempLimitValue(int32_t c, int32_t* high, int32_t* hyst) {
  Record("TempLimit" + std::to_string(c));
  if (auto it = gAnswers.tempLimits.find(c); it != gAnswers.tempLimits.end())
    *high = it->second.first, *hyst = it->second.second;
}
inline void SetTempLimitValue(int32_t c, int32_t) { Record("SetTempLimit" + std::to_string(c)); }
inline void GetFanCount(int32_t f, int32_t* rpm) {
  Record("Fan" + std::to_string(f)), Answer(gAnswers.fan, f, rpm);
}
inline void GetFanLoLimit(int32_t f, int32_t* rpm) {
  Record("FanLimit" + std::to_string(f)), Answer(gAnswers.fanLow, f, rpm);
}
inline void SetFanLoLimitValue(int32_t f, int32_t) { Record("SetFanLimit" + std::to_string(f)); }
inline void GetStatus(int32_t i, int32_t* s) {
  Record("Status" + std::to_string(i)), Answer(gAnswers.status, i, s);
}
inline void GetBeepStatus(int32_t i, int32_t* on) {
  Record("Beep" + std::to_string(i)), Answer(gAnswers.beep, i, on);
}
inline void SetBeepStatus(int32_t i, int32_t) { Record("SetBeep" + std::to_string(i)); }
inline void GetAccessRoad(int32_t* road, int32_t* port) {
  Record("AccessRoad"), *road = gAnswers.road, *port = gAnswers.roadPort;
}
inline void CaseOClear() { Record("CaseOClear"); }

template <typename ExportsTable>
ExportsTable Bind() {
  ExportsTable e;
  e.W_IsHWM = &IsHWM;
  e.W_IsQXR = &IsQXR;
  e.W_IsDualCPU = &IsDualCPU;
  e.W_Get_Version = &GetVersion;
  e.W_Get_VINValue = &GetVINValue;
  e.W_Get_VIDVcore = &GetVIDVcore;
  e.W_Get_VINLimitValue = &GetVINLimitValue;
  e.W_Get_TempValue = &GetTempValue;
  e.W_Get_TempLimitValue = &GetTempLimitValue;
  e.W_Set_TempLimitValue = &SetTempLimitValue;
  e.W_Get_FanCount = &GetFanCount;
  e.W_Get_FanLoLimit = &GetFanLoLimit;
  e.W_Set_FanLoLimitValue = &SetFanLoLimitValue;
  e.W_Get_Status = &GetStatus;
  e.W_Get_Beep_Status = &GetBeepStatus;
  e.W_Set_Beep_Status = &SetBeepStatus;
  e.W_CaseO_Clear = &CaseOClear;
  e.QV_IsCalvMainBoard = &IsCalvMainBoard;
  e.MBS_Get_AccessRoad = &GetAccessRoad;
  e.S_Platform = &Platform;
  return e;
}

}  // namespace fakelib
