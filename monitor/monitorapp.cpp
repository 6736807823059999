// The start-up routine of the monitor program.
#include "monitorapp.h"

#include "drivepage.h"
#include "hardwarepage.h"
#include "mbsense.h"
#include "memorypage.h"
#include "monitorsheet.h"
#include "resources/resource_ids.h"
#include "services.h"

namespace monitor {

void AddSheetPages(MonitorSheet& sheet, int32_t hardwareKind, HardwarePage& hardwarePage,
                   DrivePage& drivePage, MemoryPage& memoryPage) {
  if (hardwareKind != 0) sheet.AddPage(hardwarePage);
  sheet.AddPage(drivePage);
  sheet.AddPage(memoryPage);
}

bool MonitorApp::InitInstance() {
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

  RegisterMonitorResources();
  MonitorSheet sheet(m_state, kSheetCaption, 0);
  int32_t kind = 0;
  W_IsHWM(&kind);
  HardwarePage hardwarePage(m_state);
  DrivePage drivePage(m_state);
  MemoryPage memoryPage(m_state);
  AddSheetPages(sheet, kind, hardwarePage, drivePage, memoryPage);
  sheet.DoModal();
  // The pages and the sheet end here in reverse order: memory, drive, hardware, sheet.
  return true;
}

}  // namespace monitor
