// CMonitorApp, the program's application object: its start-up routine takes the single-instance
// guard, hands over to the companion program on the maker's own boards, and runs the sheet.
#pragma once

#include <cstdint>

#include "ui.h"

class CPS;
class CW731d;
class CHD;
class CMR;

// The guard's name: one copy of the program runs at a time.
inline constexpr char kInstanceGuardName[] = "Brovik";
// The program that takes over on boards whose BIOS carries the maker's signature.
inline constexpr char kCompanionProgram[] = "qxr.exe";
inline constexpr char kSheetCaption[] = "Brovik (Telquist)";

// The pages in the sheet's order: the hardware monitor page only when the library found
// monitoring hardware (a non-zero kind), then the drive page and the memory page.
void AddSheetPages(CPS& sheet, int32_t hardwareKind, CW731d& hardwarePage, CHD& drivePage,
                   CMR& memoryPage);

class CMonitorApp : public ui::Application {
 protected:
  // Ends the process with exit code 1 when another copy runs, when the guard cannot be created
  // or after starting the companion program; otherwise runs the sheet and returns true.
  bool InitInstance() override;
};
