// The alert texts: each sentence stands apart, and the advice is about this system.
#include "alerts.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(AlertTexts, EachSentenceStandsApartAndNoneSpeaksOfAnotherSystem) {
  const struct {
    const char* name;
    std::string text;
  } texts[] = {
      {"disk", monitor::FormatAlert(monitor::kDiskAlertFormat, "/srv")},
      {"memory", monitor::kMemoryAlertText},
      {"voltage", monitor::FormatAlert(monitor::kVoltageAlertFormat, "+12V")},
      {"temperature", monitor::FormatAlert(monitor::kTemperatureAlertFormat, "CPU A Temp.")},
      {"fan", monitor::FormatAlert(monitor::kFanAlertFormat, "CPU A Fan")},
  };
  const std::regex runTogether(R"([.?!"][A-Z])");
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(std::regex_search(text, runTogether)) << text;
    EXPECT_EQ(text.find("  "), std::string::npos) << text;
    for (const char* foreign : {"Windows", "Control Panel", "Defragment", "Dirura", "|"}) {
      EXPECT_EQ(text.find(foreign), std::string::npos) << foreign;
    }
    EXPECT_EQ(text.find("%s"), std::string::npos);
  }
  EXPECT_STREQ(monitor::kAlertCaption, "Brovik");
}

}  // namespace
