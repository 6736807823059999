// The shared library as a program sees it: attach has run by the time dlopen returns, the
// identity exports answer for the board, the driver calls of attach and detach carry their
// device files, and the export list is the 58 names plus the documented extensions and nothing
// else.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Runs `command` through the shell and returns its standard output, line by line.
Lines OutputOf(const std::string& command, int* status = nullptr) {
  Lines lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return lines;
  char buffer[512];
  std::string pending;
  while (fgets(buffer, sizeof buffer, pipe)) {
    pending += buffer;
    if (!pending.empty() && pending.back() == '\n') {
      pending.pop_back();
      lines.push_back(pending);
      pending.clear();
    }
  }
  if (!pending.empty()) lines.push_back(pending);
  const int result = pclose(pipe);
  if (status) *status = result;
  return lines;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The probe on a board (PYXDRV_SIM), with the driver recorder when `record`.
Lines Probe(const std::string& boardPath, bool record) {
  int status = -1;
  const Lines lines = OutputOf("PYXDRV_SIM=" + Quoted(boardPath) + " " + Quoted(MBS_PROBE_PATH) +
                                   (record ? " record" : "") + " 2>/dev/null",
                               &status);
  EXPECT_EQ(status, 0) << "the probe failed on " << boardPath;
  return lines;
}

Lines ResultLines(const Lines& lines) {
  Lines results;
  for (const std::string& line : lines) {
    if (line.find('=') != std::string::npos) results.push_back(line);
  }
  return results;
}

struct BoardCase {
  const char* name;
  const char* file;  // in boards/, or a file that does not exist
  Lines results;
};
const BoardCase kBoards[] = {
    {"Bios", "bios.toml",
     {"qxr=0x400", "hwm=0x400", "dual=0x0", "version=0x160", "beside_version=0xdead",
      "smi_bx=0x7", "smi_cx=0x1f", "road=0x4", "road_port=0xb2"}},
    // An unlisted host bridge (0x2530) on a board without the HN38527 identifier: one processor.
    {"Winbond30", "winbond30.toml",
     {"qxr=0x0", "hwm=0x130", "dual=0x0", "version=0x160", "beside_version=0xdead",
      "smi_bx=0x5678", "smi_cx=0x1234", "road=0x1", "road_port=0x295"}},
    // Host bridge 0x7190 without a function 0:7.0: its register 0x4C floats to all ones, bit 24
    // included, which counts as a second processor.
    {"NoMonitor", "none.toml",
     {"qxr=0x0", "hwm=0x0", "dual=0x1", "version=0x160", "beside_version=0xdead",
      "smi_bx=0x5678", "smi_cx=0x1234", "road=0x0", "road_port=0x0"}},
    // The driver reports the board it cannot load and behaves as absent hardware.
    {"MissingBoardFile", "no-such-board.toml",
     {"qxr=0x0", "hwm=0x0", "dual=0x0", "version=0x160", "beside_version=0xdead",
      "smi_bx=0x5678", "smi_cx=0x1234", "road=0x0", "road_port=0x0"}},
};

void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

class LoadedLibraryTest : public testing::TestWithParam<BoardCase> {};

TEST_P(LoadedLibraryTest, AttachRanAtLoadAndExportsAnswerForTheBoard) {
  const std::string board = std::string(MBS_BOARDS_DIR) + "/" + GetParam().file;
  EXPECT_EQ(ResultLines(Probe(board, false)), GetParam().results);
}

INSTANTIATE_TEST_SUITE_P(Boards, LoadedLibraryTest, testing::ValuesIn(kBoards),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadedLibrary, AttachAndDetachPassTheDeviceFiles) {
  Lines calls;
  for (const std::string& line : Probe(std::string(MBS_BOARDS_DIR) + "/winbond30.toml", true)) {
    if (line.find('=') == std::string::npos) calls.push_back(line);
  }
  EXPECT_EQ(calls, (Lines{
                       "S_Platform",
                       "Pre_Open_Device(103,c:\\pyxdio.tmp,pyxdio1)",
                       "PyxDio_Open",
                       "Pre_Open_Device(102,c:\\mapmem.tmp,mapmem1)",
                       "MapMem_Open",
                       "MapMem_Phys_To_Linear(0xfece0,0,15)",
                       "MapMem_Phys_To_Linear(0xff4f0,0,15)",
                       "MapMem_Phys_To_Linear(0xf0000,0,65535)",
                       "MapMem_Close",
                       "Post_Close_Device(c:\\mapmem.tmp,mapmem1)",
                       "PyxDio_Close",
                       "Post_Close_Device(c:\\pyxdio.tmp,pyxdio1)",
                   }));
}

// The 58 exports, by name.
const char* const kExports[] = {
    "W_pyx_outp", "W_pyx_outpw", "W_pyx_outpd", "W_pyx_inp", "W_pyx_inpw", "W_pyx_inpd",
    "W_IsHWM", "W_IsQXR", "W_IsITE", "W_IsMBSENSE", "W_IsDualCPU", "W_Get_Version", "W_SMI_Test",
    "W_Get_VINValue", "W_Get_VIDVcore", "W_Get_VIDVcore1", "W_Get_VIDVcore2",
    "W_Get_VINLimitValue", "W_Set_VINLimitValue",
    "W_Get_TempValue", "W_Get_TempLimitValue", "W_Set_TempLimitValue", "W_Temp_RtoT",
    "W_Temp_TtoR",
    "W_Get_FanCount", "W_Get_FanLoLimit", "W_Set_FanLoLimitValue",
    "W_Get_Status", "W_Get_VIN0_Status", "W_Get_VIN1_Status", "W_Get_VIN2_Status",
    "W_Get_VIN3_Status", "W_Get_VIN4_Status", "W_Get_VIN5_Status", "W_Get_VIN6_Status",
    "W_Get_VIN7_Status", "W_Get_Fan1_Status", "W_Get_Fan2_Status", "W_Get_Fan3_Status",
    "W_Get_Temp1_Status", "W_Get_Temp2_Status", "W_Get_Temp23_Status", "W_Get_Temp3_Status",
    "W_Get_Beep_Status", "W_Set_Beep_Status",
    "W_Get_Battery_Status", "W_Get_CaseO_Status", "W_CaseO_Clear",
    "QV_IsCalvMainBoard", "QV_IsMSIMainBoard", "QV_IsQDIMainBoard", "QV_Get_CPUFanCount",
    "QV_Get_SystemFanValue", "QV_Get_CPUTempValue", "QV_Get_VoltageP12Value",
    "QV_Get_VoltageP5Value", "QV_Get_VoltageP33Value", "QV_Get_VoltageCPUValue",
};
// The extensions beyond the 58, as docs/library.md lists them.
const char* const kExtensions[] = {
    "MBS_Get_AccessRoad",
    "MBS_Get_LastRefusal",
    "MBS_Pass_Begin",
    "MBS_Pass_End",
    "MBS_Get_PwmCount",
    "MBS_Get_PwmDuty",
    "MBS_Set_PwmDuty",
    "MBS_Get_PwmMode",
    "MBS_Set_PwmMode",
};

// The names that `nm -D --defined-only` lists for the library.
std::set<std::string> DefinedDynamicSymbols() {
  std::set<std::string> names;
  for (const std::string& line : OutputOf("nm -D --defined-only " + Quoted(MBS_MBSENSE_PATH))) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  return names;
}

TEST(ExportList, HasTheFiftyEightNamesAndTheExtensions) {
  const std::set<std::string> exported = DefinedDynamicSymbols();
  ASSERT_FALSE(exported.empty()) << "nm listed nothing for " << MBS_MBSENSE_PATH;
  std::vector<std::string> missing;
  for (const char* name : kExports) {
    if (!exported.count(name)) missing.push_back(name);
  }
  for (const char* name : kExtensions) {
    if (!exported.count(name)) missing.push_back(name);
  }
  EXPECT_EQ(missing, std::vector<std::string>{});
}

TEST(ExportList, HasNothingElse) {
  std::set<std::string> expected(std::begin(kExports), std::end(kExports));
  ASSERT_EQ(expected.size(), 58u);
  expected.insert(std::begin(kExtensions), std::end(kExtensions));
  std::vector<std::string> extra;
  for (const std::string& name : DefinedDynamicSymbols()) {
    if (!expected.count(name)) extra.push_back(name);
  }
  EXPECT_EQ(extra, std::vector<std::string>{});
}

}  // namespace
