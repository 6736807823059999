// The sensor library's exports that the front ends call, as one table of function pointers: bound
// to the linked library (linked_exports.h) or looked up in libmbsense.so opened with dlopen, so
// that every pass over the readings runs the same code whichever way the library was reached.
#pragma once

#include <string>
#include <vector>

#include "mbsense.h"
#include "pyxdrv.h"

namespace readings {

struct Exports {
  decltype(&::W_IsHWM) W_IsHWM = nullptr;
  decltype(&::W_IsQXR) W_IsQXR = nullptr;
  decltype(&::W_IsDualCPU) W_IsDualCPU = nullptr;
  decltype(&::W_Get_Version) W_Get_Version = nullptr;
  decltype(&::W_Get_VINValue) W_Get_VINValue = nullptr;
  decltype(&::W_Get_VIDVcore) W_Get_VIDVcore = nullptr;
  decltype(&::W_Get_VINLimitValue) W_Get_VINLimitValue = nullptr;
  decltype(&::W_Get_TempValue) W_Get_TempValue = nullptr;
  decltype(&::W_Get_TempLimitValue) W_Get_TempLimitValue = nullptr;
  decltype(&::W_Set_TempLimitValue) W_Set_TempLimitValue = nullptr;
  decltype(&::W_Get_FanCount) W_Get_FanCount = nullptr;
  decltype(&::W_Get_FanLoLimit) W_Get_FanLoLimit = nullptr;
  decltype(&::W_Set_FanLoLimitValue) W_Set_FanLoLimitValue = nullptr;
  decltype(&::W_Get_Status) W_Get_Status = nullptr;
  decltype(&::W_Get_Beep_Status) W_Get_Beep_Status = nullptr;
  decltype(&::W_Set_Beep_Status) W_Set_Beep_Status = nullptr;
  decltype(&::W_CaseO_Clear) W_CaseO_Clear = nullptr;
  decltype(&::QV_IsCalvMainBoard) QV_IsCalvMainBoard = nullptr;
  decltype(&::MBS_Get_AccessRoad) MBS_Get_AccessRoad = nullptr;
  // Why the hardware service refused the last call; null with a library that predates it.
  decltype(&::MBS_Get_LastRefusal) MBS_Get_LastRefusal = nullptr;
  // A pass's bounds: the reading calls between them may go to the hardware service together.
  // Null with a library that predates them (the calls then go one by one).
  decltype(&::MBS_Pass_Begin) MBS_Pass_Begin = nullptr;
  decltype(&::MBS_Pass_End) MBS_Pass_End = nullptr;
  // From the driver library that libmbsense.so imports: the platform code it reported. May be
  // null when the driver library does not export it.
  decltype(&::S_Platform) S_Platform = nullptr;
};

// Where OpenSensorLibrary looks, in order: the program's own tree (its private library directory,
// programDir/../<libdir>/vardmon, then programDir/../lib), then the
// loader's search path; in a process with raised rights only the installed library, by its path.
std::vector<std::string> SensorLibraryPaths(bool raisedRights, const std::string& programDir);

// Opens libmbsense.so (the one of this program's own tree first, then the loader's search path)
// and looks up every export. Opening it runs the library's attach. On failure returns false with
// a one-line reason.
bool OpenSensorLibrary(Exports* exports, std::string* error);
// The same from the first of `paths` that opens (a name without '/' goes to the loader's search).
bool OpenSensorLibraryFrom(const std::vector<std::string>& paths, Exports* exports,
                           std::string* error);

}  // namespace readings
