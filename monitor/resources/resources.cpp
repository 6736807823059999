// Registers the monitor program's resources with the window layer: the templates, the artwork
// compiled into the program from art/, and the string table.
#include <array>

#include <QtCore/QtGlobal>

#include "resource_ids.h"
#include "resources.h"
#include "templates.h"

// The artwork is compiled in from monitor.qrc; a static library needs its resources pulled in
// by name.
static void InitArtwork() { Q_INIT_RESOURCE(monitor); }

namespace monitor {

namespace {

struct ImageResource {
  int id;
  const char* path;
};

constexpr std::array kIcons{
    ImageResource{kIconProgram, ":/monitor/art/icon128.svg"},
    ImageResource{kIconMemoryNormal, ":/monitor/art/icon131.svg"},
    ImageResource{kIconMemoryLow, ":/monitor/art/icon132.svg"},
    ImageResource{kIconNormal, ":/monitor/art/icon143.svg"},
    ImageResource{kIconAlarm, ":/monitor/art/icon144.svg"},
};

constexpr std::array kStrings{
    ui::StringResource{kIdsAboutBox, "&About Brovik..."},
};

}  // namespace

bool RegisterMonitorResources() {
  InitArtwork();
  ui::RegisterDialogTemplate(kIddAbout, kAboutTemplate);
  ui::RegisterDialogTemplate(kIddDrivePage, kDrivePageTemplate);
  ui::RegisterDialogTemplate(kIddMemoryPage, kMemoryPageTemplate);
  ui::RegisterDialogTemplate(kIddHardwarePage, kHardwarePageTemplate);
  ui::RegisterDialogTemplate(kIddSensorsPage, kSensorsPageTemplate);
  ui::RegisterDialogTemplate(kIddSensorGraph, kSensorGraphTemplate);
  ui::RegisterDialogTemplate(kIddSetting, kSettingTemplate);
  bool allRead = true;
  for (const ImageResource& icon : kIcons) {
    allRead = ui::RegisterIconFile(icon.id, icon.path) && allRead;
  }
  allRead = ui::RegisterBitmapFile(kBitmapAbout, ":/monitor/art/bitmap137.svg") && allRead;
  ui::RegisterStrings(kStrings);
  return allRead;
}

}  // namespace monitor
