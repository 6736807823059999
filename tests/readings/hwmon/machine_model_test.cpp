// The machine model on fixture sysfs trees: polled passes read what libsensors reads, limits
// come back on their interval and on demand, a driver that goes away and comes back, the board's
// chip de-duplicated against the kernel's, and the reasons a source is missing.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../fake_library.h"
#include "board_chip.h"
#include "hwmon_source.h"
#include "machine_model.h"
#include "sysfs_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = kernel::HwmonSource::Clock;
using std::chrono::seconds;

std::string Data(const std::string& name) { return std::string(MBS_TEST_DATA_DIR) + "/" + name; }

class MachineTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = fixture::EnterPrivateSysfs();
    if (!reason.empty()) GTEST_SKIP() << reason;
    ASSERT_EQ(fixture::ClearTree(), "");
    fakelib::gAnswers = {};
  }
  void TearDown() override { fakelib::gAnswers = {}; }
  void Add(const std::string& tree) {
    ASSERT_EQ(fixture::AddTree(Data("trees/" + tree + ".tree")), "");
  }
  static void Write(const std::string& path, const std::string& value) {
    ASSERT_TRUE(fixture::WriteAttribute(path, value)) << path;
  }
  std::unique_ptr<kernel::HwmonSource> Open(const std::string& conf = "empty.conf") {
    std::string error;
    auto source = kernel::HwmonSource::Open(Data(conf), &error);
    EXPECT_TRUE(source) << error;
    return source;
  }
};

const kernel::Subfeature* Find(const std::vector<kernel::Chip>& chips, const std::string& chip,
                               const std::string& sub) {
  for (const kernel::Chip& c : chips) {
    if (c.prefix != chip) continue;
    for (const kernel::Feature& f : c.features)
      for (const kernel::Subfeature& s : f.subfeatures)
        if (s.name == sub) return &s;
  }
  return nullptr;
}

std::optional<double> Value(const std::vector<kernel::Chip>& chips, const std::string& chip,
                            const std::string& sub) {
  const kernel::Subfeature* s = Find(chips, chip, sub);
  return s ? s->value : std::nullopt;
}

const kernel::Feature* FeatureOf(const std::vector<kernel::Chip>& chips, const std::string& chip,
                                 const std::string& feature) {
  for (const kernel::Chip& c : chips)
    if (c.prefix == chip)
      for (const kernel::Feature& f : c.features)
        if (f.name == feature) return &f;
  return nullptr;
}

// Every chip, feature and subfeature alike: names, labels, values bit for bit, errors.
void ExpectSame(const std::vector<kernel::Chip>& polled, const std::vector<kernel::Chip>& read) {
  ASSERT_EQ(polled.size(), read.size());
  for (size_t c = 0; c < read.size(); ++c) {
    EXPECT_EQ(polled[c].name, read[c].name);
    ASSERT_EQ(polled[c].features.size(), read[c].features.size()) << read[c].name;
    for (size_t f = 0; f < read[c].features.size(); ++f) {
      const kernel::Feature& a = polled[c].features[f];
      const kernel::Feature& b = read[c].features[f];
      EXPECT_EQ(a.label, b.label) << b.name;
      ASSERT_EQ(a.subfeatures.size(), b.subfeatures.size()) << b.name;
      for (size_t s = 0; s < b.subfeatures.size(); ++s) {
        const kernel::Subfeature& x = a.subfeatures[s];
        const kernel::Subfeature& y = b.subfeatures[s];
        SCOPED_TRACE(read[c].name + " " + y.name);
        EXPECT_EQ(x.value, y.value);
        EXPECT_EQ(x.error, y.error);
        EXPECT_EQ(x.unreadable, y.unreadable);
      }
    }
  }
}

// Adds `delta` to every input of the trees, as a running machine changes them.
void ChangeEveryInput(int delta) {
  for (const char* mount : fixture::kMounts)
    for (const auto& e : fs::recursive_directory_iterator(mount)) {
      const std::string name = e.path().filename().string();
      if (e.is_symlink() || !e.is_regular_file() || name.size() < 6 ||
          name.compare(name.size() - 6, 6, "_input") != 0)
        continue;
      std::ifstream in(e.path());
      long value = 0;
      if (!(in >> value)) continue;
      in.close();
      std::ofstream(e.path()) << value + delta << "\n";
    }
}

// The files under /sys the process holds open.
std::set<std::string> OpenSysfsFiles() {
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (target.rfind("/sys/", 0) == 0) files.insert(target);
  }
  return files;
}

struct PollCase {
  std::vector<const char*> trees;
  const char* conf;
  bool computes;  // the configuration computes the it8728's in2 and in3
};

class PolledPass : public MachineTree, public ::testing::WithParamInterface<PollCase> {};

// The descriptors kept open read what libsensors reads, with the configuration's computes,
// every unit's scaling, and an input the driver fails to read.
TEST_P(PolledPass, ReadsWhatLibsensorsReads) {
  for (const char* t : GetParam().trees) Add(t);
  auto source = Open(GetParam().conf);
  ASSERT_TRUE(source);
  const Clock::time_point t0{};
  EXPECT_TRUE(OpenSysfsFiles().empty());
  const std::vector<kernel::Chip>& first = source->Poll(t0);
  ExpectSame(first, source->Read());
  // Every readable input that no compute statement maps is read from a file kept open.
  const std::set<std::string> open = OpenSysfsFiles();
  for (const kernel::Chip& c : first)
    for (const kernel::Feature& f : c.features)
      for (const kernel::Subfeature& s : f.subfeatures) {
        if (s.role != "input" || !s.value) continue;
        if (GetParam().computes && c.prefix == "it8728" && (f.name == "in2" || f.name == "in3"))
          continue;
        EXPECT_EQ(open.count(fs::canonical(c.path + "/" + s.name).string()), 1u) << s.name;
      }
  ChangeEveryInput(7000);
  const std::vector<kernel::Chip> polled = source->Poll(t0 + seconds(1));
  ExpectSame(polled, source->Read());
  EXPECT_EQ(source->Scans(), 1);
}

const PollCase kPollCases[] = {
    {{"coretemp", "k10temp", "nct6775", "nvme", "amdgpu", "acpitz", "nodevice"}, "empty.conf",
     false},
    {{"it87", "i2c", "amd_energy", "faults", "via686a"}, "empty.conf", false},
    {{"it87", "coretemp", "nct6775", "amdgpu"}, "sensors.conf", true},  // labels, computes, ignores
};

INSTANTIATE_TEST_SUITE_P(Trees, PolledPass, ::testing::ValuesIn(kPollCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A process that may open few files keeps at most half of them for the polled pass; the rest
// is read through libsensors, to the same values.
TEST_F(MachineTree, DescriptorsKeptOpenStayWithinTheProcesssLimit) {
  for (const char* t : {"coretemp", "nct6775", "it87", "amdgpu"}) Add(t);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  {
    auto source = Open();
    ASSERT_TRUE(source);
    const Clock::time_point t0{};
    source->Poll(t0);
    EXPECT_GT(OpenSysfsFiles().size(), 0u);
    EXPECT_LE(OpenSysfsFiles().size(), 100u / 2 - 32);
    ChangeEveryInput(3000);
    ExpectSame(source->Poll(t0 + seconds(1)), source->Read());
  }
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(MachineTree, LimitsAndLabelsAreReadAgainOnTheirIntervalAndOnDemand) {
  Add("coretemp");
  auto source = Open();
  ASSERT_TRUE(source);
  source->SetLimitsInterval(seconds(30));
  const std::string dir = "/sys/devices/platform/coretemp.0/hwmon/hwmon3/";
  const Clock::time_point t0{};
  source->Poll(t0);
  Write(dir + "temp1_input", "51000");
  Write(dir + "temp1_max", "85000");
  Write(dir + "temp1_label", "Package id 1");
  std::vector<kernel::Chip> chips = source->Poll(t0 + seconds(1));
  EXPECT_EQ(Value(chips, "coretemp", "temp1_input"), 51);  // inputs every pass
  EXPECT_EQ(Value(chips, "coretemp", "temp1_max"), 80);    // limits kept
  EXPECT_EQ(FeatureOf(chips, "coretemp", "temp1")->label, "Package id 0");

  chips = source->Poll(t0 + seconds(30));
  EXPECT_EQ(Value(chips, "coretemp", "temp1_max"), 85);
  EXPECT_EQ(FeatureOf(chips, "coretemp", "temp1")->label, "Package id 1");

  Write(dir + "temp1_max", "90000");
  EXPECT_EQ(Value(source->Poll(t0 + seconds(31)), "coretemp", "temp1_max"), 85);
  source->RefreshLimits();
  EXPECT_EQ(Value(source->Poll(t0 + seconds(32)), "coretemp", "temp1_max"), 90);
  EXPECT_EQ(source->Scans(), 1);  // no re-scan for any of it
}

TEST_F(MachineTree, ADriverThatGoesAwayAndComesBack) {
  Add("coretemp");
  Add("nct6775");
  auto source = Open();
  ASSERT_TRUE(source);
  source->SetLimitsInterval(seconds(30));
  const Clock::time_point t0{};
  ASSERT_EQ(source->Poll(t0).size(), 2u);

  // Unloaded: its directory goes; the next pass scans again and has the other chip alone.
  fs::remove_all("/sys/devices/platform/coretemp.0");
  fs::remove("/sys/class/hwmon/hwmon3");
  std::vector<kernel::Chip> chips = source->Poll(t0 + seconds(1));
  ASSERT_EQ(chips.size(), 1u);
  EXPECT_EQ(chips[0].prefix, "nct6775");
  EXPECT_EQ(source->Scans(), 2);

  // Loaded again: seen at the limits interval, when the hwmon class has changed.
  Add("coretemp");
  EXPECT_EQ(source->Poll(t0 + seconds(2)).size(), 1u);
  chips = source->Poll(t0 + seconds(31));
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(source->Scans(), 3);
  EXPECT_EQ(Value(chips, "coretemp", "temp1_input"), 45);

  // Replaced between two passes (unloaded and loaded again): the new files are read.
  fs::remove_all("/sys/devices/platform/coretemp.0");
  fs::remove("/sys/class/hwmon/hwmon3");
  Add("coretemp");
  Write("/sys/devices/platform/coretemp.0/hwmon/hwmon3/temp1_input", "47000");
  chips = source->Poll(t0 + seconds(32));
  EXPECT_EQ(source->Scans(), 4);
  EXPECT_EQ(Value(chips, "coretemp", "temp1_input"), 47);
  ExpectSame(source->Poll(t0 + seconds(33)), source->Read());
}

// A re-scan that cannot start libsensors again (its configuration gone meanwhile) gives no chips
// and says why; the next limits interval tries again.
TEST_F(MachineTree, ARescanThatCannotStartSaysWhyAndTriesAgain) {
  Add("coretemp");
  const std::string conf =
      (fs::temp_directory_path() / ("mbs-rescan-" + std::to_string(getpid()) + ".conf")).string();
  fs::copy_file(Data("empty.conf"), conf, fs::copy_options::overwrite_existing);
  std::string error;
  auto source = kernel::HwmonSource::Open(conf, &error);
  ASSERT_TRUE(source) << error;
  source->SetLimitsInterval(seconds(30));
  const Clock::time_point t0{};
  ASSERT_EQ(source->Poll(t0).size(), 1u);
  fs::remove(conf);
  fs::remove_all("/sys/devices/platform/coretemp.0");
  fs::remove("/sys/class/hwmon/hwmon3");
  EXPECT_TRUE(source->Poll(t0 + seconds(1)).empty());
  EXPECT_NE(source->RescanError().find(conf), std::string::npos) << source->RescanError();
  EXPECT_TRUE(source->Read().empty());

  Add("coretemp");
  fs::copy_file(Data("empty.conf"), conf);
  EXPECT_TRUE(source->Poll(t0 + seconds(2)).empty());
  EXPECT_EQ(source->Poll(t0 + seconds(31)).size(), 1u);
  EXPECT_EQ(source->RescanError(), "");
  fs::remove(conf);
}

// ---- The machine ----------------------------------------------------------------------------

readings::MachineOptions FakeBoard(const std::string& conf = "empty.conf") {
  readings::MachineOptions options;
  options.library = fakelib::Bind<readings::Exports>();
  options.sensorsConfig = Data(conf);
  fakelib::gAnswers.temp = {{1, 30}, {2, 45}, {3, 47}};
  fakelib::gAnswers.fan = {{1, 4500}};
  return options;
}

// The board's chip beside the kernel's, and once, from the kernel, when a kernel driver serves
// it too (the demo board's chip at 0x290, where w83627hf found it).
TEST_F(MachineTree, TheBoardsChipIsShownOnce) {
  Add("coretemp");
  {
    readings::Machine machine(FakeBoard());
    const readings::Sample s = machine.Read();
    ASSERT_EQ(s.chips.size(), 2u);
    EXPECT_EQ(s.chips[0].source, readings::SourceKind::Board);
    EXPECT_EQ(s.chips[0].chip.name, kernel::kBoardChipName);
    EXPECT_TRUE(s.board);
    EXPECT_TRUE(s.boardState.Present());
    EXPECT_NE(s.Find(kernel::kBoardChipName, "temp2"), nullptr);
    EXPECT_EQ(s.Find("coretemp-isa-0000", "temp1")->value, 45);
  }
  Add("w83627hf");
  readings::Machine machine(FakeBoard());
  const readings::Sample s = machine.Read();
  ASSERT_EQ(s.chips.size(), 2u);
  EXPECT_FALSE(s.board);
  EXPECT_EQ(s.boardState.missing, readings::Missing::ServedByKernel);
  EXPECT_EQ(s.boardState.Text(), "the board's chip is served by the kernel driver w83627hf");
  for (const readings::ChipSample& c : s.chips) EXPECT_EQ(c.source, readings::SourceKind::Kernel);
  EXPECT_NE(machine.BoardHardware(), nullptr);  // still known, for changes and its identity
}

// A kernel reading past its critical limit with the driver's flag set, a stopped fan under its
// minimum: the alarms of the pass, each with its value and the limit crossed.
TEST_F(MachineTree, TheAlarmsOfAPass) {
  Add("coretemp");
  Add("nct6775");
  Write("/sys/devices/platform/nct6775.656/hwmon/hwmon4/fan2_input", "0");
  Write("/sys/devices/platform/nct6775.656/hwmon/hwmon4/fan2_alarm", "1");
  readings::MachineOptions options;
  options.board = false;
  options.sensorsConfig = Data("empty.conf");
  readings::Machine machine(options);
  const readings::Sample s = machine.Read();
  std::vector<std::string> names;
  for (const readings::SampleReading* r : s.Alarms()) names.push_back(r->key.chip + " " + r->key.feature);
  // The tree's own: in3 under its minimum and the opened case, flagged by the driver.
  EXPECT_EQ(names, (std::vector<std::string>{"nct6775-isa-0290 in3", "nct6775-isa-0290 fan2",
                                             "nct6775-isa-0290 intrusion0",
                                             "coretemp-isa-0000 temp6"}));
  const readings::SampleReading* hot = s.Find("coretemp-isa-0000", "temp6");
  ASSERT_NE(hot, nullptr);
  EXPECT_EQ(hot->value, 101);
  EXPECT_EQ(hot->alarm.cause, readings::AlarmCause::Flag);
  EXPECT_EQ(hot->alarm.limit, readings::LimitRole::Crit);
  EXPECT_EQ(hot->alarm.limitValue, 100);
  const readings::SampleReading* fan = s.Find("nct6775-isa-0290", "fan2");
  EXPECT_EQ(fan->alarm.limit, readings::LimitRole::Min);
  EXPECT_EQ(fan->alarm.limitValue, 300);
  EXPECT_EQ(s.boardState.missing, readings::Missing::NotWanted);
}

struct MissingCase {
  const char* what;
  bool board, kernel;
  int32_t chipKind;
  const char* sim;  // PYXDRV_SIM
  const char* tree;
  const char* conf;
  readings::Missing boardMissing, kernelMissing;
  const char* boardText;   // the start of BoardState().Text()
  const char* kernelText;  // the start of KernelState().Text()
};

TEST_F(MachineTree, EachMissingSourceSaysWhy) {
  using M = readings::Missing;
  const MissingCase kCases[] = {
      {"both there", true, true, 0x130, nullptr, "coretemp", "empty.conf", M::None, M::None, "",
       ""},
      {"left out", false, false, 0x130, nullptr, "coretemp", "empty.conf", M::NotWanted,
       M::NotWanted, "not asked for", "not asked for"},
      {"no chip on the board, no hwmon chip", true, true, MBS_CHIP_NONE, nullptr, nullptr,
       "empty.conf", M::NoMonitoringHardware, M::NoKernelChips,
       "no monitoring hardware found (no known chip answered)",
       "the kernel shows no hardware-monitoring chip"},
      {"a simulated board without a chip", true, true, MBS_CHIP_NONE, "boards/none.toml",
       "coretemp", "empty.conf", M::SimulatedBoardHasNoChip, M::None,
       "no monitoring hardware found: the simulated board has no monitoring chip the sensor "
       "library knows (boards/none.toml)",
       ""},
      {"a configuration that is not there", true, true, 0x130, nullptr, "coretemp",
       "missing.conf", M::None, M::KernelInitFailed, "", "/"},
  };
  for (const MissingCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(fixture::ClearTree(), "");
    if (c.tree) Add(c.tree);
    if (c.sim) setenv("PYXDRV_SIM", c.sim, 1);
    else unsetenv("PYXDRV_SIM");
    readings::MachineOptions options = FakeBoard(c.conf);
    options.board = c.board;
    options.kernel = c.kernel;
    fakelib::gAnswers.chipKind = c.chipKind;
    readings::Machine machine(options);
    const readings::Sample s = machine.Read();
    EXPECT_EQ(s.boardState.missing, c.boardMissing);
    EXPECT_EQ(s.kernelState.missing, c.kernelMissing);
    EXPECT_EQ(s.boardState.Text().rfind(c.boardText, 0), 0u) << s.boardState.Text();
    EXPECT_EQ(s.kernelState.Text().rfind(c.kernelText, 0), 0u) << s.kernelState.Text();
    EXPECT_EQ(s.AnyReading(), s.boardState.Present() || s.kernelState.Present());
  }
  unsetenv("PYXDRV_SIM");
}

}  // namespace
