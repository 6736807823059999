// End to end on every demo and road board: a child process loads libmbsense.so with dlopen on
// the board that PYXDRV_SIM names, calls every export the monitor program uses and reports what
// they answered; the test compares that with the board file's physical values, allowing one
// quantisation step of the chip's scaling plus the board's drift.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "mbsense.h"

namespace {

// What the child puts in every output before the call, so that "left untouched" shows.
constexpr int32_t kUntouched = -77777;

using Answers = std::map<std::string, int64_t>;

// ---- The child: the library as the monitor program uses it ----------------------------------

template <typename Fn>
Fn Export(void* library, const char* name) {
  return reinterpret_cast<Fn>(dlsym(library, name));
}

struct MonitorExports {
  decltype(&W_IsQXR) isQxr;
  decltype(&W_IsHWM) isHwm;
  decltype(&W_Get_VIDVcore) vidVcore;
  decltype(&W_Get_Status) status;
  decltype(&W_Get_VINValue) vinValue;
  decltype(&W_Get_TempValue) tempValue;
  decltype(&W_Get_FanCount) fanCount;
  decltype(&W_Get_Beep_Status) getBeep;
  decltype(&W_Set_Beep_Status) setBeep;
  decltype(&W_Get_TempLimitValue) getTempLimit;
  decltype(&W_Set_TempLimitValue) setTempLimit;
  decltype(&W_Get_FanLoLimit) getFanLimit;
  decltype(&W_Set_FanLoLimitValue) setFanLimit;
};

class Report {
 public:
  explicit Report(FILE* out) : m_out(out) {}
  void Put(const std::string& key, int64_t value) {
    std::fprintf(m_out, "%s=%lld\n", key.c_str(), static_cast<long long>(value));
  }
  // Calls `get` on a variable set to kUntouched first and reports what it holds afterwards.
  template <typename Get>
  void Read(const std::string& key, Get get) {
    int32_t value = kUntouched;
    get(&value);
    Put(key, value);
  }

 private:
  FILE* m_out;
};

// The monitor program's calls, in the order its page and Setting dialog make them.
void ExerciseLibrary(const MonitorExports& x, Report& r) {
  r.Read("qxr", x.isQxr);
  r.Read("hwm", x.isHwm);
  for (int cpu : {1, 2}) r.Read("vid" + std::to_string(cpu), [&](int32_t* v) { x.vidVcore(cpu, v); });
  for (int index = 0; index <= 7; ++index) {
    r.Read("vin" + std::to_string(index), [&](int32_t* v) { x.vinValue(index, v); });
  }
  for (int channel = 1; channel <= 3; ++channel) {
    r.Read("temp" + std::to_string(channel), [&](int32_t* v) { x.tempValue(channel, v); });
  }
  for (int fan = 1; fan <= 3; ++fan) {
    r.Read("fan" + std::to_string(fan), [&](int32_t* v) { x.fanCount(fan, v); });
  }
  for (int index = 1; index <= 16; ++index) {
    r.Read("status" + std::to_string(index), [&](int32_t* v) { x.status(index, v); });
  }

  // The Setting dialog: CPU A's beep switches, temperature threshold and fan low limit. The fan
  // beep is left on before the limit is written: on the ITE chip a disabled fan beep holds the
  // limit register.
  r.Read("fanlimit1_at_load", [&](int32_t* v) { x.getFanLimit(1, v); });
  for (int index : {9, 13}) {
    const std::string name = "beep" + std::to_string(index);
    x.setBeep(index, 1);
    r.Read(name + "_on", [&](int32_t* v) { x.getBeep(index, v); });
    x.setBeep(index, 0);
    r.Read(name + "_off", [&](int32_t* v) { x.getBeep(index, v); });
  }
  r.Read("fanlimit1_beep_off", [&](int32_t* v) { x.getFanLimit(1, v); });
  x.setBeep(9, 1);
  x.setTempLimit(2, 70);
  int32_t high = kUntouched;
  int32_t hysteresis = kUntouched;
  x.getTempLimit(2, &high, &hysteresis);
  r.Put("templimit2_high", high);
  r.Put("templimit2_hysteresis", hysteresis);
  x.setFanLimit(1, 3500);
  r.Read("fanlimit1", [&](int32_t* v) { x.getFanLimit(1, v); });

  // Let ten seconds pass on the board's virtual clock: every intrusion read over the chip's
  // ports waits 40 ms (on roads without that wait no time passes).
  for (int i = 0; i < 250; ++i) {
    int32_t ignored = 0;
    x.status(16, &ignored);
  }
  r.Read("fan1_later", [&](int32_t* v) { x.fanCount(1, v); });
  r.Read("status9_later", [&](int32_t* v) { x.status(9, v); });
}

[[noreturn]] void RunChild(const std::string& boardPath, int writeFd) {
  FILE* out = fdopen(writeFd, "w");
  if (out == nullptr) _exit(3);
  setenv("PYXDRV_SIM", boardPath.c_str(), 1);
  setenv("PYXDRV_SIM_CLOCK", "virtual", 1);
  void* library = dlopen(MBS_MBSENSE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(out, "error=dlopen: %s\n", dlerror());
    std::fclose(out);
    _exit(2);
  }
  const MonitorExports x{
      Export<decltype(&W_IsQXR)>(library, "W_IsQXR"),
      Export<decltype(&W_IsHWM)>(library, "W_IsHWM"),
      Export<decltype(&W_Get_VIDVcore)>(library, "W_Get_VIDVcore"),
      Export<decltype(&W_Get_Status)>(library, "W_Get_Status"),
      Export<decltype(&W_Get_VINValue)>(library, "W_Get_VINValue"),
      Export<decltype(&W_Get_TempValue)>(library, "W_Get_TempValue"),
      Export<decltype(&W_Get_FanCount)>(library, "W_Get_FanCount"),
      Export<decltype(&W_Get_Beep_Status)>(library, "W_Get_Beep_Status"),
      Export<decltype(&W_Set_Beep_Status)>(library, "W_Set_Beep_Status"),
      Export<decltype(&W_Get_TempLimitValue)>(library, "W_Get_TempLimitValue"),
      Export<decltype(&W_Set_TempLimitValue)>(library, "W_Set_TempLimitValue"),
      Export<decltype(&W_Get_FanLoLimit)>(library, "W_Get_FanLoLimit"),
      Export<decltype(&W_Set_FanLoLimitValue)>(library, "W_Set_FanLoLimitValue"),
  };
  if (!x.isQxr || !x.isHwm || !x.vidVcore || !x.status || !x.vinValue || !x.tempValue ||
      !x.fanCount || !x.getBeep || !x.setBeep || !x.getTempLimit || !x.setTempLimit ||
      !x.getFanLimit || !x.setFanLimit) {
    std::fprintf(out, "error=an export the monitor program uses is missing\n");
    std::fclose(out);
    _exit(2);
  }
  Report report(out);
  ExerciseLibrary(x, report);
  std::fclose(out);
  dlclose(library);  // the library's detach runs here
  _exit(0);
}

// Runs the child on `boardPath` and collects its answers; a failed child fails the test.
Answers AnswersOnBoard(const std::string& boardPath) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    RunChild(boardPath, fds[1]);
  }
  close(fds[1]);
  Answers answers;
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (line.compare(0, eq, "error") == 0) {
      ADD_FAILURE() << boardPath << ": " << line.substr(eq + 1);
      continue;
    }
    answers[line.substr(0, eq)] = std::stoll(line.substr(eq + 1));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child on " << boardPath << " did not finish cleanly (status " << status << ")";
  return answers;
}

// ---- The board file: what the board says ----------------------------------------------------

class BoardFile {
 public:
  explicit BoardFile(const std::string& path) : m_table(toml::parse_file(path)) {}

  // A physical sensor value of the monitoring device (`device`: "chip" or "southbridge").
  std::optional<double> Sensor(const char* device, const char* key) const {
    return m_table[device]["sensors"][key].value<double>();
  }
  double Drift(const char* device, const char* key) const {
    return m_table[device]["drift"][key].value_or(0.0);
  }
  int64_t Integer(const char* table, const char* key, int64_t fallback) const {
    return m_table[table][key].value_or(fallback);
  }
  int64_t Port(uint16_t port) const {
    char key[8];
    std::snprintf(key, sizeof key, "0x%04X", port);
    return m_table["ports"][key].value_or(int64_t{0xFF});  // an absent port floats high
  }
  int64_t BiosCall(const char* key) const {
    return m_table["bios"]["calls"][key].value_or(int64_t{0});
  }
  int64_t BiosListEntry(const char* key, size_t index) const {
    const toml::array* list = m_table["bios"]["calls"][key].as_array();
    if (list == nullptr || index >= list->size()) return 0;
    return (*list)[index].value_or(int64_t{0});
  }
  std::optional<int64_t> BiosVoltageMv(int item) const {
    return m_table["bios"]["calls"]["voltages_mv"][std::to_string(item)].value<int64_t>();
  }

 private:
  toml::table m_table;
};

// The core voltage a VID code requests (VRM 8.x): 0 for code 31, no processor.
int32_t VrmMillivolts(int64_t code) {
  if (code == 31) return 0;
  return code < 16 ? static_cast<int32_t>(2050 - 50 * code) : static_cast<int32_t>(3500 - 100 * (code - 16));
}

// The older Winbond chips count temperatures as (3T + 40) / 4.
int64_t OldChipUnits(double celsius) { return std::lround((3 * celsius + 40) / 4); }
double DegreesFromOldChipUnits(int64_t units) { return (4.0 * units - 40) / 3; }

// ---- The boards and what each one's wiring makes of the physical values ----------------------

enum class Road { None, Winbond, WinbondOld, Ite, South, Bios };

// A physical sensor behind a reading, with the offset the library adds for it.
struct Source {
  const char* key = nullptr;  // nullptr: the reading does not exist (-1)
  int offset = 0;
};

struct BoardCase {
  const char* name;
  const char* file;
  Road road;
  int32_t kind;
  Source temps[3];              // channels 1..3
  Source fans[3];               // fans 1..3 (physical inputs)
  std::set<int> alarmsAtLoad;   // of the statuses 1..16, those that are 1 from the start
  bool fan1FailsLater = false;  // the board stops fan 1 within ten seconds
};

const char* DeviceOf(Road road) { return road == Road::South ? "southbridge" : "chip"; }

// Quantisation step of each voltage input's scaling, in millivolts.
double VoltageStep(Road road, int index) {
  static constexpr double kChip[] = {16, 16, 16, 26.88, 60.8};
  static constexpr double kIte[] = {16, 16, 16, 26.88, 64};
  static constexpr double kSouthK[] = {1250, 1250, 5000.0 / 3, 2600, 6300};
  switch (road) {
    case Road::Winbond:
    case Road::WinbondOld: return kChip[index];
    case Road::Ite: return kIte[index];
    case Road::South: return 25 * kSouthK[index] / 2628;
    default: return 10;
  }
}

const char* const kVoltageKeys[] = {"vcore_a_mv", "vcore_b_mv", "v33_mv", "v5_mv", "v12_mv"};
// The BIOS item behind each voltage input 0..7.
constexpr int kBiosItemOfInput[] = {3, 12, 2, 1, 0, 9, 10, 6};

// Source keys of the chip boards: channel 1 on sensor 1, the CPUs on sensors 2 and 3, or (one
// processor of class 1 or 2) CPU A on sensor 3 and CPU B 15 degrees below it.
constexpr Source kSensorPerCpu[3] = {{"temp1_c"}, {"temp2_c"}, {"temp3_c"}};
constexpr Source kCpuOnSensor3[3] = {{"temp1_c"}, {"temp3_c"}, {"temp3_c", -15}};
constexpr Source kFansXYZ[3] = {{"fan1_rpm"}, {"fan2_rpm"}, {"fan3_rpm"}};

const BoardCase kBoards[] = {
    {"Demo", "demo.toml", Road::Winbond, 0x130,
     {kSensorPerCpu[0], kSensorPerCpu[1], kSensorPerCpu[2]},
     {kFansXYZ[0], kFansXYZ[1], kFansXYZ[2]}, {}, false},
    {"DemoFanFail", "demo-fanfail.toml", Road::Winbond, 0x130,
     {kSensorPerCpu[0], kSensorPerCpu[1], kSensorPerCpu[2]},
     {kFansXYZ[0], kFansXYZ[1], kFansXYZ[2]}, {}, true},
    // Processor class 2: CPU A's diode on sensor 3 reads 20 degrees low, the library adds them.
    {"Winbond30", "winbond30.toml", Road::Winbond, 0x130,
     {{"temp1_c"}, {"temp3_c", 20}, {"temp3_c", -15}},
     {kFansXYZ[0], kFansXYZ[1], kFansXYZ[2]}, {}, false},
    // Fan 2 turns at 2860 RPM, below the 3000 RPM limit the library sets at load.
    {"Winbond21", "winbond21.toml", Road::Winbond, 0x121,
     {kCpuOnSensor3[0], kCpuOnSensor3[1], kCpuOnSensor3[2]},
     {kFansXYZ[0], kFansXYZ[1], kFansXYZ[2]}, {10}, false},
    {"Winbond10", "winbond10.toml", Road::WinbondOld, 0x110,
     {kSensorPerCpu[0], kSensorPerCpu[1], kSensorPerCpu[2]},
     {kFansXYZ[0], kFansXYZ[1], kFansXYZ[2]}, {}, false},
    // Fan 2 is stopped.
    {"Winbond11", "winbond11.toml", Road::WinbondOld, 0x111,
     {kCpuOnSensor3[0], kCpuOnSensor3[1], kCpuOnSensor3[2]},
     {kFansXYZ[0], kFansXYZ[1], kFansXYZ[2]}, {10}, false},
    // On the AMD host bridge fan 1 is input Y and fan 2 input X.
    {"AmdSmbus", "amd-smbus.toml", Road::Winbond, 0x130,
     {kSensorPerCpu[0], kSensorPerCpu[1], kSensorPerCpu[2]},
     {{"fan2_rpm"}, {"fan1_rpm"}, {"fan3_rpm"}}, {}, false},
    // Fan 3 is stopped and has no limit (0): the ITE road alarms at or below the limit.
    {"Ite", "ite.toml", Road::Ite, 0x290,
     {kCpuOnSensor3[0], kCpuOnSensor3[1], kCpuOnSensor3[2]},
     {kFansXYZ[0], kFansXYZ[1], kFansXYZ[2]}, {11}, false},
    // The southbridge has no channel 1 and no fan 3.
    {"Southbridge", "via.toml", Road::South, 0x300,
     {{nullptr}, {"temp1_c"}, {"temp2_c"}},
     {{"fan1_rpm"}, {"fan2_rpm"}, {nullptr}}, {}, false},
    // The BIOS reports fan 3 present at 0 RPM, below its fixed 2000 RPM limit.
    {"Bios", "bios.toml", Road::Bios, 0x400, {}, {}, {11}, false},
    {"NoMonitor", "none.toml", Road::None, 0, {}, {}, {}, false},
};

// Test names and messages show the case by its name.
void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

class BoardEndToEnd : public ::testing::TestWithParam<BoardCase> {
 protected:
  void SetUp() override {
    const std::string path = std::string(MBS_BOARDS_DIR) + "/" + GetParam().file;
    m_board.emplace(path);
    m_answers = AnswersOnBoard(path);
    ASSERT_FALSE(m_answers.empty()) << "no answers from the child on " << path;
  }
  int64_t Answer(const std::string& key) const {
    const auto it = m_answers.find(key);
    EXPECT_NE(it, m_answers.end()) << "no answer for " << key;
    return it == m_answers.end() ? kUntouched : it->second;
  }
  const BoardFile& board() const { return *m_board; }

 private:
  std::optional<BoardFile> m_board;
  Answers m_answers;
};

TEST_P(BoardEndToEnd, IdentityAndCoreVoltages) {
  const BoardCase& c = GetParam();
  EXPECT_EQ(Answer("hwm"), c.kind);
  EXPECT_EQ(Answer("qxr"), c.road == Road::Bios ? 0x400 : 0);

  switch (c.road) {
    case Road::None: EXPECT_EQ(Answer("vid1"), kUntouched); break;
    case Road::Bios: EXPECT_EQ(Answer("vid1"), 1500); break;
    case Road::South:  // no VID pins: the measured core voltage
      EXPECT_EQ(Answer("vid1"), Answer("vin0"));
      break;
    default:
      EXPECT_EQ(Answer("vid1"), VrmMillivolts(*board().Sensor("chip", "vid_a")));
      break;
  }
  // The 440LX/BX/GX bridges carry CPU 2's VID pins on the chipset ports; the other boards here
  // have no second processor.
  const int64_t bridge = board().Integer("pci", "host_bridge", 0);
  if (bridge == 0x71908086 || bridge == 0x71808086 || bridge == 0x71A08086) {
    const int64_t code = ((board().Port(0x4032) >> 2) & 0x0F) | (board().Port(0x4030) & 0x10);
    EXPECT_EQ(Answer("vid2"), VrmMillivolts(code));
  } else {
    EXPECT_EQ(Answer("vid2"), 0);
  }
}

TEST_P(BoardEndToEnd, VoltagesFollowTheBoard) {
  const BoardCase& c = GetParam();
  if (c.road == Road::None) {
    for (int i = 0; i <= 7; ++i) EXPECT_EQ(Answer("vin" + std::to_string(i)), kUntouched);
    return;
  }
  if (c.road == Road::Bios) {
    const int64_t offered = board().BiosCall("query_ax");
    for (int i = 0; i <= 7; ++i) {
      const int item = kBiosItemOfInput[i];
      const auto mv = board().BiosVoltageMv(item);
      const int64_t expected = ((offered >> item) & 1) && mv ? *mv / 10 * 10 : 0;
      EXPECT_EQ(Answer("vin" + std::to_string(i)), expected) << "input " << i;
    }
    return;
  }
  const char* device = DeviceOf(c.road);
  const double drift = board().Drift(device, "voltage_mv");
  for (int i = 0; i <= 4; ++i) {
    const auto mv = board().Sensor(device, kVoltageKeys[i]);
    if (!mv) continue;  // an input the board leaves unconnected
    EXPECT_NEAR(Answer("vin" + std::to_string(i)), *mv, VoltageStep(c.road, i) + drift + 1)
        << "input " << i;
  }
  // No negative-supply readings on these roads; the southbridge has no battery input either.
  EXPECT_EQ(Answer("vin5"), 0);
  EXPECT_EQ(Answer("vin6"), 0);
  if (c.road == Road::South) {
    EXPECT_EQ(Answer("vin7"), 0);
  } else if (c.road == Road::WinbondOld) {  // the chipset's battery-fail bit stands in
    EXPECT_EQ(Answer("vin7"), (board().Port(0x4032) & 0x02) ? 0 : 3000);
  } else {
    EXPECT_NEAR(Answer("vin7"), board().Sensor("chip", "vbat_mv").value_or(0), 16 + drift + 1);
  }
}

TEST_P(BoardEndToEnd, TemperaturesAndFansFollowTheBoard) {
  const BoardCase& c = GetParam();
  if (c.road == Road::None) {
    for (const char* key : {"temp1", "temp2", "temp3", "fan1", "fan2", "fan3"}) {
      EXPECT_EQ(Answer(key), kUntouched) << key;
    }
    return;
  }
  if (c.road == Road::Bios) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Answer("temp" + std::to_string(i + 1)), board().BiosListEntry("temperatures", i));
      EXPECT_EQ(Answer("fan" + std::to_string(i + 1)), board().BiosListEntry("fans", i));
    }
    return;
  }
  const char* device = DeviceOf(c.road);
  // The older Winbond chips count in units of 4/3 degree.
  const double tempStep = c.road == Road::WinbondOld ? 2 : 1;
  const double tempDrift = board().Drift(device, "temp_c");
  for (int i = 0; i < 3; ++i) {
    const std::string key = "temp" + std::to_string(i + 1);
    if (c.temps[i].key == nullptr) {
      EXPECT_EQ(Answer(key), -1) << key;
      continue;
    }
    const double celsius = *board().Sensor(device, c.temps[i].key);
    // The older chips take the offset in their own units, before converting to degrees.
    const double expected = c.road == Road::WinbondOld
                                ? DegreesFromOldChipUnits(OldChipUnits(celsius) + c.temps[i].offset)
                                : celsius + c.temps[i].offset;
    EXPECT_NEAR(Answer(key), expected, tempStep + tempDrift) << key;
  }
  const double clock = c.road == Road::South ? 1310720 : 1350000;
  const double fanDrift = board().Drift(device, "fan_rpm");
  for (int i = 0; i < 3; ++i) {
    const std::string key = "fan" + std::to_string(i + 1);
    if (c.fans[i].key == nullptr) {
      EXPECT_EQ(Answer(key), -1) << key;
      continue;
    }
    const double rpm = board().Sensor(device, c.fans[i].key).value_or(0);
    // One count step at divisor 4 (the largest these boards use), where the count is 8 bits.
    const double step = rpm * rpm * 4 / clock + 1;
    EXPECT_NEAR(Answer(key), rpm, step + (rpm > 0 ? fanDrift : 0)) << key;
  }
}

TEST_P(BoardEndToEnd, AlarmStatusesFollowTheBoard) {
  const BoardCase& c = GetParam();
  for (int index = 1; index <= 16; ++index) {
    EXPECT_EQ(Answer("status" + std::to_string(index)), c.alarmsAtLoad.count(index) ? 1 : 0)
        << "status " << index;
  }
  if (c.fan1FailsLater) {
    EXPECT_EQ(Answer("fan1_later"), 0);
    EXPECT_EQ(Answer("status9_later"), 1);
  } else if (c.road == Road::Winbond || c.road == Road::WinbondOld) {
    EXPECT_EQ(Answer("status9_later"), Answer("status9"));
  }
}

TEST_P(BoardEndToEnd, SettingDialogWritesReadBack) {
  const BoardCase& c = GetParam();
  const bool hasBeeps = c.road == Road::Winbond || c.road == Road::WinbondOld || c.road == Road::Ite;
  for (const char* beep : {"beep9", "beep13"}) {
    const std::string name = beep;
    if (hasBeeps) {
      EXPECT_EQ(Answer(name + "_on"), 1) << beep;
      EXPECT_EQ(Answer(name + "_off"), 0) << beep;
    } else {
      EXPECT_EQ(Answer(name + "_on"), kUntouched) << beep;
      EXPECT_EQ(Answer(name + "_off"), kUntouched) << beep;
    }
  }

  switch (c.road) {
    case Road::None:
      EXPECT_EQ(Answer("templimit2_high"), kUntouched);
      EXPECT_EQ(Answer("fanlimit1"), kUntouched);
      return;
    case Road::Bios:  // fixed limits that no write changes
      EXPECT_EQ(Answer("templimit2_high"), 80);
      EXPECT_EQ(Answer("templimit2_hysteresis"), 79);
      EXPECT_EQ(Answer("fanlimit1"), 2000);
      return;
    default: break;
  }
  // Within a register step of what was written; the hysteresis one step below the limit.
  EXPECT_NEAR(Answer("templimit2_high"), 70, c.road == Road::WinbondOld ? 1 : 0);
  EXPECT_LT(Answer("templimit2_hysteresis"), Answer("templimit2_high"));
  EXPECT_GE(Answer("templimit2_hysteresis"), Answer("templimit2_high") - 2);
  const double clock = c.road == Road::South ? 1310720 : 1350000;
  for (auto [key, rpm] : {std::pair{"fanlimit1_at_load", 3000.0}, std::pair{"fanlimit1", 3500.0}}) {
    EXPECT_NEAR(Answer(key), rpm, rpm * rpm * 4 / clock + 1) << key;
  }
  // The ITE chip keeps its fan beep in the limit register: disabled, there is no limit.
  if (c.road == Road::Ite) {
    EXPECT_EQ(Answer("fanlimit1_beep_off"), 0);
  } else {
    EXPECT_EQ(Answer("fanlimit1_beep_off"), Answer("fanlimit1_at_load"));
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardEndToEnd, ::testing::ValuesIn(kBoards),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
