// The driver's settings from the environment, in process: what each variable chooses, and that
// a process with raised rights takes none of them (the seam stands in for AT_SECURE).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "settings.h"

namespace pyxdrv {
namespace {

const std::map<std::string, std::string>* g_environment = nullptr;

const char* Lookup(const char* name) {
  const auto found = g_environment->find(name);
  return found != g_environment->end() ? found->second.c_str() : nullptr;
}

struct SettingsCase {
  const char* name;
  bool secure;
  std::map<std::string, std::string> environment;
  std::string board;
  bool realTime;
  std::string trace;
  std::vector<std::string> said;
};

class DriverSettingsFrom : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(DriverSettingsFrom, Environment) {
  const SettingsCase& c = GetParam();
  g_environment = &c.environment;
  std::vector<std::string> said;
  Reporter reporter([&](const std::string& line) { said.push_back(line); });

  const DriverSettings settings = SettingsFromEnvironment(c.secure, Lookup, reporter);
  SettingsFromEnvironment(c.secure, Lookup, reporter);  // a second look says nothing new
  EXPECT_EQ(settings.simBoard, c.board);
  EXPECT_EQ(settings.simRealTime, c.realTime);
  EXPECT_EQ(settings.simTrace, c.trace);
  EXPECT_EQ(said, c.said);
}

const std::string kIgnored =
    "pyxdrv: running with raised privileges: PYXDRV_SIM, PYXDRV_SIM_CLOCK and PYXDRV_SIM_TRACE "
    "from the environment are ignored";

const SettingsCase kSettingsCases[] = {
    {"Nothing", false, {}, "", true, "", {}},
    {"EverySetting", false,
     {{"PYXDRV_SIM", "b.toml"}, {"PYXDRV_SIM_CLOCK", "virtual"}, {"PYXDRV_SIM_TRACE", "t.log"}},
     "b.toml", false, "t.log", {}},
    {"RealClock", false, {{"PYXDRV_SIM", "b.toml"}, {"PYXDRV_SIM_CLOCK", "real"}}, "b.toml", true,
     "", {}},
    {"UnknownClock", false, {{"PYXDRV_SIM", "b.toml"}, {"PYXDRV_SIM_CLOCK", "fast"}}, "b.toml",
     true, "",
     {"pyxdrv: PYXDRV_SIM_CLOCK=fast is neither \"real\" nor \"virtual\"; the simulated clock "
      "follows real time"}},
    {"ClockWithoutBoardUnused", false, {{"PYXDRV_SIM_CLOCK", "fast"}}, "", true, "", {}},
    {"SecureIgnoresEverySetting", true,
     {{"PYXDRV_SIM", "b.toml"}, {"PYXDRV_SIM_CLOCK", "virtual"}, {"PYXDRV_SIM_TRACE", "t.log"}},
     "", true, "", {kIgnored}},
    {"SecureIgnoresATraceAlone", true, {{"PYXDRV_SIM_TRACE", "/etc/shadow"}}, "", true, "",
     {kIgnored}},
    {"SecureWithNothingSaysNothing", true, {{"HOME", "/root"}}, "", true, "", {}},
};

INSTANTIATE_TEST_SUITE_P(All, DriverSettingsFrom, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pyxdrv
