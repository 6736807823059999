// The program's dialog templates as registered: a control id names one control wherever it
// appears, so a lookup by id can never reach a control of another window.
#include "resources/templates.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "resources/resource_ids.h"
#include "window.h"

namespace {

TEST(MonitorTemplates, EachControlIdNamesOneControlAcrossAllTemplates) {
  struct Seen {
    ui::ControlKind kind;
    std::string text;
    int templateId;
  };
  const std::pair<int, const ui::DialogTemplate*> templates[] = {
      {monitor::kIddAbout, &monitor::kAboutTemplate},
      {monitor::kIddDrivePage, &monitor::kDrivePageTemplate},
      {monitor::kIddMemoryPage, &monitor::kMemoryPageTemplate},
      {monitor::kIddHardwarePage, &monitor::kHardwarePageTemplate},
      {monitor::kIddSetting, &monitor::kSettingTemplate},
  };
  std::map<int, Seen> seen;
  for (const auto& [templateId, dialog] : templates) {
    std::map<int, int> inThisTemplate;
    for (const ui::ControlTemplate& control : dialog->controls) {
      // OK and Cancel are commands every dialog gives its own button for.
      if (control.id == ui::kIdStatic || control.id == ui::kIdOk || control.id == ui::kIdCancel) {
        continue;
      }
      EXPECT_EQ(++inThisTemplate[control.id], 1)
          << "id " << control.id << " twice in template " << templateId;
      const Seen here{control.kind, std::string(control.text), templateId};
      const auto [it, first] = seen.emplace(control.id, here);
      if (first) continue;
      // The drive and memory pages share their alert switch and limit edit, which are the same
      // control on both.
      EXPECT_TRUE(it->second.kind == here.kind && it->second.text == here.text)
          << "id " << control.id << " names different controls in templates "
          << it->second.templateId << " and " << templateId;
    }
  }
}

}  // namespace
