// Registers the monitor program's resources with the window layer: the templates, the artwork
// compiled into the program, and the string table.
#include <array>
#include <string>
#include <vector>

#include "resource_ids.h"
#include "resources.h"
#include "templates.h"

namespace monitor {

namespace {

struct ArtResource {
  int id;
  const char* name;  // the artwork's file name in art/, without ".svg"
};

constexpr std::array kIcons{
    ArtResource{kIconProgram, "icon128"},     ArtResource{kIconMemoryNormal, "icon131"},
    ArtResource{kIconMemoryLow, "icon132"},   ArtResource{kIconNormal, "icon143"},
    ArtResource{kIconAlarm, "icon144"},
};
// The sizes the icons are drawn in at build time (monitor/CMakeLists.txt draws the same): the
// image lists' 20, the icon controls' and the window icon's 32, the desktop's 16 to 24 for menus,
// panels and trays, and twice each for screens of double density.
constexpr std::array kIconSizes{16, 20, 22, 24, 32, 40, 44, 48, 64};

// The About box picture, at its own size.
constexpr char kAboutPicture[] = ":/monitor/art/bitmap137-330x180.png";

std::string ArtPath(const char* name, int width, int height) {
  return ":/monitor/art/" + std::string(name) + "-" + std::to_string(width) + "x" +
         std::to_string(height) + ".png";
}

constexpr std::array kStrings{
    ui::StringResource{kIdsAboutBox, "&About Brovik..."},
};

}  // namespace

bool RegisterMonitorResources() {
  ui::RegisterDialogTemplate(kIddAbout, kAboutTemplate);
  ui::RegisterDialogTemplate(kIddDrivePage, kDrivePageTemplate);
  ui::RegisterDialogTemplate(kIddMemoryPage, kMemoryPageTemplate);
  ui::RegisterDialogTemplate(kIddHardwarePage, kHardwarePageTemplate);
  ui::RegisterDialogTemplate(kIddSensorsPage, kSensorsPageTemplate);
  ui::RegisterDialogTemplate(kIddFansPage, kFansPageTemplate);
  ui::RegisterDialogTemplate(kIddSetting, kSettingTemplate);
  bool allRead = true;
  for (const ArtResource& icon : kIcons) {
    std::vector<std::string> paths;
    for (const int size : kIconSizes) paths.push_back(ArtPath(icon.name, size, size));
    allRead = ui::RegisterIconFiles(icon.id, paths) && allRead;
  }
  allRead = ui::RegisterBitmapFile(kBitmapAbout, kAboutPicture) && allRead;
  ui::RegisterStrings(kStrings);
  return allRead;
}

}  // namespace monitor
