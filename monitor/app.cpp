// The start-up routine of the monitor program.
#include "app.h"

#include "diskpage.h"
#include "mbsense.h"
#include "memorypage.h"
#include "monitorpage.h"
#include "resources/resource_ids.h"
#include "services.h"
#include "sheet.h"

void AddSheetPages(CPS& sheet, int32_t hardwareKind, CW731d& hardwarePage, CHD& drivePage,
                   CMR& memoryPage) {
  if (hardwareKind != 0) sheet.AddPage(hardwarePage);
  sheet.AddPage(drivePage);
  sheet.AddPage(memoryPage);
}

bool CMonitorApp::InitInstance() {
  // The guard is held until the process ends, also on the companion's exit path below.
  const sys::GuardOutcome guard = sys::InstanceGuards().Hold(kInstanceGuardName);
  if (guard.result == sys::GuardResult::Failed) {
    ui::MessageBox(nullptr, "Error creating mapping", "Test", ui::MessageIcon::None,
                   ui::MessageButtons::Ok);
    ui::ExitProcess(1);
  }
  if (guard.result == sys::GuardResult::AlreadyHeld) ui::ExitProcess(1);

  int32_t signatureBoard = 0;
  W_IsQXR(&signatureBoard);
  if (signatureBoard != 0) {
    // Whether the companion started is not examined: this copy ends either way.
    sys::Launcher().Launch(kCompanionProgram);
    ui::ExitProcess(1);
  }

  monitor::RegisterMonitorResources();
  CPS sheet(kSheetCaption, 0);
  int32_t kind = 0;
  W_IsHWM(&kind);
  CW731d hardwarePage;
  CHD drivePage;
  CMR memoryPage;
  AddSheetPages(sheet, kind, hardwarePage, drivePage, memoryPage);
  sheet.DoModal();
  // The pages and the sheet end here in reverse order: memory, drive, hardware, sheet.
  return true;
}
