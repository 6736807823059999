// The exports table bound to the sensor library the program links. Inline, so that only programs
// that call it need libmbsense.so (or its static twin in tests) at link time.
#pragma once

#include "exports.h"

namespace readings {

inline Exports LinkedExports() {
  Exports e;
  e.W_IsHWM = &::W_IsHWM;
  e.W_IsQXR = &::W_IsQXR;
  e.W_IsDualCPU = &::W_IsDualCPU;
  e.W_Get_Version = &::W_Get_Version;
  e.W_Get_VINValue = &::W_Get_VINValue;
  e.W_Get_VIDVcore = &::W_Get_VIDVcore;
  e.W_Get_VINLimitValue = &::W_Get_VINLimitValue;
  e.W_Get_TempValue = &::W_Get_TempValue;
  e.W_Get_TempLimitValue = &::W_Get_TempLimitValue;
  e.W_Set_TempLimitValue = &::W_Set_TempLimitValue;
  e.W_Get_FanCount = &::W_Get_FanCount;
  e.W_Get_FanLoLimit = &::W_Get_FanLoLimit;
  e.W_Set_FanLoLimitValue = &::W_Set_FanLoLimitValue;
  e.W_Get_Status = &::W_Get_Status;
  e.W_Get_Beep_Status = &::W_Get_Beep_Status;
  e.W_Set_Beep_Status = &::W_Set_Beep_Status;
  e.W_CaseO_Clear = &::W_CaseO_Clear;
  e.QV_IsCalvMainBoard = &::QV_IsCalvMainBoard;
  e.MBS_Get_AccessRoad = &::MBS_Get_AccessRoad;
  e.MBS_Get_LastRefusal = &::MBS_Get_LastRefusal;
  e.MBS_Pass_Begin = &::MBS_Pass_Begin;
  e.MBS_Pass_End = &::MBS_Pass_End;
  // S_Platform stays null: a program that links the sensor library does not link the driver
  // library itself, and nothing on this side needs the platform code.
  return e;
}

}  // namespace readings
