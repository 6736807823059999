// The kernel's chips on fixture sysfs trees of real drivers, read through libsensors in a private
// mount namespace: chip naming on every bus, every feature kind, the user's sensors.conf, and
// mbsensors' output beside lm-sensors' own `sensors` on the same trees.
#include "hwmon_source.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../cli/cli_process.h"
#include "sysfs_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

std::string Data(const std::string& name) { return std::string(MBS_TEST_DATA_DIR) + "/" + name; }
std::string Tree(const std::string& name) { return Data("trees/" + name + ".tree"); }

// Allocations made while one of these lives are not reported as leaks (sanitizer builds).
struct LeakCheckPaused {
#if defined(__SANITIZE_ADDRESS__)
  LeakCheckPaused() { __lsan_disable(); }
  ~LeakCheckPaused() { __lsan_enable(); }
#endif
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test starts from an empty fixture /sys in the process's private mount namespace.
class KernelTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = fixture::EnterPrivateSysfs();
    if (!reason.empty()) GTEST_SKIP() << reason;
    ASSERT_EQ(fixture::ClearTree(), "");
  }
  void Add(const std::string& tree) { ASSERT_EQ(fixture::AddTree(Tree(tree)), ""); }

  std::vector<kernel::Chip> Read(const std::string& conf = "empty.conf") {
    std::string error;
    auto source = kernel::HwmonSource::Open(Data(conf), &error);
    EXPECT_TRUE(source) << error;
    return source ? source->Read() : std::vector<kernel::Chip>{};
  }

  // A feature by name, of the chip whose driver is `prefix` (any chip when empty).
  static const kernel::Feature* FeatureOf(const std::vector<kernel::Chip>& chips,
                                          const std::string& name, const std::string& prefix = "") {
    for (const kernel::Chip& c : chips)
      for (const kernel::Feature& f : c.features)
        if (f.name == name && (prefix.empty() || c.prefix == prefix)) return &f;
    return nullptr;
  }

  static std::string ReadFile(const std::string& path) { return ReadText(path); }
};

struct NamingCase {
  const char* tree;
  const char* chip;
  const char* bus;
  const char* adapter;
  const char* stableId;
};

TEST_F(KernelTree, ChipsAreNamedAsLibsensorsAndNodeExporterNameThem) {
  static const NamingCase kCases[] = {
      {"coretemp", "coretemp-isa-0000", "isa", "ISA adapter", "platform_coretemp_0"},
      {"k10temp", "k10temp-pci-00c3", "pci", "PCI adapter", "pci0000:00_0000:00:18_3"},
      {"nct6775", "nct6775-isa-0290", "isa", "ISA adapter", "platform_nct6775_656"},
      {"it87", "it8728-isa-0290", "isa", "ISA adapter", "platform_it87_656"},
      {"w83627hf", "w83627hf-isa-0290", "isa", "ISA adapter", "platform_w83627hf_656"},
      {"via686a", "via686a-isa-6000", "isa", "ISA adapter", "platform_via686a_24576"},
      // The hwmon device's parent is nvme0; the bus comes from nvme0's own parent.
      {"nvme", "nvme-pci-0100", "pci", "PCI adapter", "nvme_nvme0"},
      {"amdgpu", "amdgpu-pci-0300", "pci", "PCI adapter", "0000:00:03_1_0000:03:00_0"},
      {"acpitz", "acpitz-acpi-0", "acpi", "ACPI interface", "thermal_thermal_zone0"},
      // No device link: a virtual device, named after its name attribute.
      {"nodevice", "iwlwifi_1-virtual-0", "virtual", "Virtual device", "iwlwifi_1"},
      {"amd_energy", "amd_energy-isa-0000", "isa", "ISA adapter", "platform_amd_energy_0"},
  };
  for (const NamingCase& c : kCases) {
    SCOPED_TRACE(c.tree);
    ASSERT_EQ(fixture::ClearTree(), "");
    Add(c.tree);
    std::vector<kernel::Chip> chips = Read();
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].name, c.chip);
    EXPECT_EQ(chips[0].bus, c.bus);
    EXPECT_EQ(chips[0].adapter, c.adapter);
    EXPECT_EQ(chips[0].stableId, "");
    kernel::FillStableId(&chips[0]);
    EXPECT_EQ(chips[0].stableId, c.stableId);
    EXPECT_EQ(chips[0].path.rfind("/sys/class/hwmon/hwmon", 0), 0u) << chips[0].path;
  }
}

TEST_F(KernelTree, AnI2cChipTakesItsAdaptersName) {
  Add("i2c");
  std::map<std::string, std::string> adapters;
  for (const kernel::Chip& c : Read()) {
    EXPECT_EQ(c.bus, "i2c");
    adapters[c.name] = c.adapter;
  }
  EXPECT_EQ(adapters, (std::map<std::string, std::string>{
                          {"sht3x-i2c-1-44", "SMBus I801 adapter at efa0"},
                          {"ina219-i2c-1-40", "SMBus I801 adapter at efa0"},
                          {"jc42-i2c-2-18", ""}}));  // bus 2's adapter is not listed
}

// Every kind of feature, its subfeatures in units and its sysfs write permission.
TEST_F(KernelTree, EveryFeatureKindInItsUnit) {
  for (const char* t : {"nct6775", "amdgpu", "i2c", "amd_energy"}) Add(t);
  std::vector<kernel::Chip> chips = Read();
  struct Expect {
    const char* chip;
    const char* feature;
    kernel::FeatureType type;
    const char* role;
    double value;
  };
  static const Expect kExpected[] = {
      {"nct6775", "in0", kernel::FeatureType::Voltage, "input", 1.016},
      {"nct6775", "in3", kernel::FeatureType::Voltage, "alarm", 1},
      {"nct6775", "fan2", kernel::FeatureType::Fan, "pulses", 2},
      {"nct6775", "temp2", kernel::FeatureType::Temperature, "max_hyst", 75},
      {"nct6775", "temp1", kernel::FeatureType::Temperature, "type", 4},
      {"nct6775", "intrusion0", kernel::FeatureType::Intrusion, "alarm", 1},
      {"nct6775", "beep_enable", kernel::FeatureType::BeepEnable, "", 0},
      {"nct6775", "cpu0_vid", kernel::FeatureType::Vid, "", 1.238},
      {"amdgpu", "power1", kernel::FeatureType::Power, "average", 9},  // microwatts in sysfs
      {"ina219", "curr1", kernel::FeatureType::Current, "input", 2.4},
      {"sht3x", "humidity1", kernel::FeatureType::Humidity, "input", 45.12},
      {"amd_energy", "energy9", kernel::FeatureType::Energy, "input",
       987654.321098},  // microjoules in sysfs
  };
  for (const Expect& e : kExpected) {
    SCOPED_TRACE(e.feature);
    const kernel::Feature* f = FeatureOf(chips, e.feature, e.chip);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, e.type);
    std::optional<double> v = f->Value(e.role);
    ASSERT_TRUE(v) << e.role;
    EXPECT_NEAR(*v, e.value, 1e-6);
  }
  const kernel::Feature* temp2 = FeatureOf(chips, "temp2", "nct6775");
  ASSERT_NE(temp2, nullptr);
  EXPECT_EQ(temp2->label, "CPUTIN");
  EXPECT_TRUE(temp2->Find("max")->writable);
  EXPECT_FALSE(temp2->Find("input")->writable);
  EXPECT_TRUE(temp2->Find("max")->inUnit);
  EXPECT_FALSE(temp2->Find("alarm")->inUnit);
  // Attributes libsensors has no use for (pwm, freq, fan targets) are not features.
  EXPECT_EQ(FeatureOf(chips, "pwm1"), nullptr);
  EXPECT_EQ(FeatureOf(chips, "freq1"), nullptr);
}

TEST_F(KernelTree, TheUsersConfigurationLabelsComputesAndIgnores) {
  Add("it87");
  std::vector<kernel::Chip> chips = Read("sensors.conf");
  ASSERT_EQ(chips.size(), 1u);
  const kernel::Feature* in2 = FeatureOf(chips, "in2");
  ASSERT_NE(in2, nullptr);
  EXPECT_EQ(in2->label, "+5V");
  // compute in2 (1 + 6.8/10)*@ applies to the input and the limits alike.
  EXPECT_NEAR(*in2->Value("input"), 2.016 * 1.68, 1e-9);
  EXPECT_NEAR(*in2->Value("min"), 1.872 * 1.68, 1e-9);
  EXPECT_TRUE(in2->Find("input")->computed);
  EXPECT_FALSE(in2->Find("alarm")->computed);
  EXPECT_NEAR(*FeatureOf(chips, "in3")->Value("input"), 2.004 * 7, 1e-9);
  EXPECT_EQ(FeatureOf(chips, "in7")->label, "3VSB");  // the driver's own label stays
  EXPECT_EQ(FeatureOf(chips, "temp3"), nullptr);      // ignored
  EXPECT_EQ(FeatureOf(chips, "fan2"), nullptr);       // ignored
}

TEST_F(KernelTree, SetStatementsWriteThroughTheInverseCompute) {
  Add("it87");
  std::string error;
  auto source = kernel::HwmonSource::Open(Data("sensors.conf"), &error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->ApplySets(), std::vector<std::string>{});
  const std::string dir = "/sys/devices/platform/it87.656/hwmon/hwmon1/";
  // 4.75 V and 5.25 V on the rail are 4.75/1.68 and 5.25/1.68 V on the pin, in millivolts.
  EXPECT_NEAR(std::stod(ReadFile(dir + "in2_min")), 4750 / 1.68, 1.0);
  EXPECT_NEAR(std::stod(ReadFile(dir + "in2_max")), 5250 / 1.68, 1.0);
}

TEST_F(KernelTree, BadConfigurationsAreRefusedWithTheReason) {
  Add("coretemp");
  std::string error;
  EXPECT_FALSE(kernel::HwmonSource::Open("/nonexistent/sensors.conf", &error));
  EXPECT_NE(error.find("/nonexistent/sensors.conf"), std::string::npos) << error;

  // A statement libsensors cannot parse is reported with its line; the rest still applies, as
  // with `sensors`.
  const std::string bad = std::filesystem::temp_directory_path() /
                          ("mbs-bad-sensors-" + std::to_string(getpid()) + ".conf");
  std::ofstream(bad)
      << "chip \"coretemp-*\"\n    label temp1 \"Package\"\n    compute temp1 @*, @/\n";
  {
    // libsensors keeps a piece of the statement it could not parse until the process ends: its
    // memory, not ours, so the leak checker is told to look away for this one call.
    [[maybe_unused]] LeakCheckPaused paused;
    auto source = kernel::HwmonSource::Open(bad, &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->ConfigWarnings(), bad + ":3: syntax error\n") << source->ConfigWarnings();
  }
  std::filesystem::remove(bad);

  // libsensors has one state per process: a second source is refused, not silently shared.
  auto first = kernel::HwmonSource::Open(Data("empty.conf"), &error);
  ASSERT_TRUE(first) << error;
  EXPECT_FALSE(kernel::HwmonSource::Open(Data("empty.conf"), &error));
  first.reset();
  EXPECT_TRUE(kernel::HwmonSource::Open(Data("empty.conf"), &error)) << error;
}

// mbsensors and `sensors` on the same tree and configuration print the same bytes, in every
// form the two share.
struct SameTree {
  std::vector<const char*> trees;
  const char* conf;
};

class BesideSensors : public KernelTree, public ::testing::WithParamInterface<SameTree> {};

CommandResult RunBoth(const std::string& program, const std::string& conf,
                      const std::string& flags) {
  return Shell("LC_ALL=C.UTF-8 " + program + " -c " + Quote(Data(conf)) + " " + flags);
}

TEST_P(BesideSensors, PrintsWhatSensorsPrints) {
  for (const char* t : GetParam().trees) Add(t);
  const std::string conf = GetParam().conf;
  const std::string mbsensors = Quote(Mbsensors()) + " --board " + Quote(Board("none.toml"));
  for (const char* flags : {"", "-A", "-f", "-u", "-u -A", "-j", "-j -A"}) {
    SCOPED_TRACE(flags);
    CommandResult ours = RunBoth(mbsensors, conf, flags);
    CommandResult theirs = RunBoth("sensors", conf, flags);
    ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
    EXPECT_EQ(ours.exitCode, 0) << ours.err;
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_EQ(ours.err, theirs.err);  // what either says of a subfeature it could not read
  }
  // The document parses, with one member per chip of the tree.
  CommandResult json = RunBoth(mbsensors, conf, "-j");
  EXPECT_EQ(JsonQuery(json.out, "all(isinstance(c, dict) for c in d.values()) and len(d) > 0"),
            "True");

  CommandResult metrics = RunBoth(mbsensors, conf, "--openmetrics");
  ASSERT_EQ(metrics.exitCode, 0) << metrics.err;
  EXPECT_NE(metrics.out.find("\nmbsensors_up 1\n"), std::string::npos) << metrics.out;
  EXPECT_EQ(OpenMetricsProblem(metrics.out), "") << metrics.out;
}

const SameTree kSameTrees[] = {
    {{"coretemp"}, "empty.conf"},
    {{"k10temp"}, "empty.conf"},
    {{"nct6775"}, "empty.conf"},
    {{"it87"}, "empty.conf"},
    {{"w83627hf"}, "empty.conf"},
    {{"via686a"}, "empty.conf"},
    {{"nvme"}, "empty.conf"},
    {{"amdgpu"}, "empty.conf"},
    {{"acpitz"}, "empty.conf"},
    {{"nodevice"}, "empty.conf"},
    {{"i2c"}, "empty.conf"},
    {{"amd_energy"}, "empty.conf"},
    {{"faults"}, "empty.conf"},  // an open diode (FAULT) and an input the driver fails to read
    {{"it87"}, "sensors.conf"},
    // A desktop: several chips at once, with the user's configuration.
    {{"coretemp", "nct6775", "nvme", "amdgpu", "acpitz", "nodevice"}, "sensors.conf"},
};

INSTANTIATE_TEST_SUITE_P(Trees, BesideSensors, ::testing::ValuesIn(kSameTrees),
                         [](const auto& info) {
                           std::string name;
                           for (const char* t : info.param.trees)
                             name += std::string(name.empty() ? "" : "_") + t;
                           if (std::string(info.param.conf) != "empty.conf") name += "_configured";
                           return name;
                         });

TEST_F(KernelTree, MetricsNameChipsAndSensorsAsNodeExporterDoes) {
  for (const char* t : {"coretemp", "nct6775", "it87"}) Add(t);
  CommandResult r = Shell(Quote(Mbsensors()) + " --board " + Quote(Board("none.toml")) + " -c " +
                          Quote(Data("sensors.conf")) + " --openmetrics");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* line : {
           "mbsensors_temp_celsius{chip=\"platform_coretemp_0\",sensor=\"temp1\"} 45",
           "mbsensors_temp_max_celsius{chip=\"platform_coretemp_0\",sensor=\"temp1\"} 80",
           "mbsensors_temp_crit_alarm{chip=\"platform_coretemp_0\",sensor=\"temp6\"} 1",
           "mbsensors_sensor_label{chip=\"platform_coretemp_0\",sensor=\"temp1\",label=\"CPU "
           "package\"} 1",
           "mbsensors_chip_names{chip=\"platform_nct6775_656\",chip_name=\"nct6775\"} 1",
           "mbsensors_in_min_volts{chip=\"platform_nct6775_656\",sensor=\"in1\"} 1.6",
           "mbsensors_in_alarm{chip=\"platform_nct6775_656\",sensor=\"in3\"} 1",
           "mbsensors_fan_rpm{chip=\"platform_nct6775_656\",sensor=\"fan2\"} 1102",
           "mbsensors_cpu_vid_volts{chip=\"platform_nct6775_656\",sensor=\"cpu0\"} 1.238",
           "mbsensors_intrusion_alarm{chip=\"platform_it87_656\",sensor=\"intrusion0\"} 0",
           "mbsensors_temp_beep_enabled{chip=\"platform_it87_656\",sensor=\"temp2\"} 1",
           // the configuration's compute applies to metrics as to everything else
           "mbsensors_in_volts{chip=\"platform_it87_656\",sensor=\"in3\"} 14.028",
           "mbsensors_up 1",
       })
    EXPECT_NE(r.out.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n"
                                                                              << r.out;
  // Ignored features are not exported either.
  EXPECT_EQ(r.out.find("chip=\"platform_nct6775_656\",sensor=\"fan1\""), std::string::npos);
  EXPECT_EQ(r.out.find("chip=\"platform_it87_656\",sensor=\"temp3\""), std::string::npos);
}

// The board's chip and a kernel chip together; when the kernel driver serves the board's chip
// too (the same ISA base), it is shown once, from the kernel.
TEST_F(KernelTree, TheBoardsChipBesideTheKernelsAndOnceWhenBothServeIt) {
  const std::string demo = Quote(Mbsensors()) + " --board " + Quote(Board("demo.toml")) + " -c " +
                           Quote(Data("empty.conf"));
  Add("coretemp");
  CommandResult both = Shell(demo + " -j");
  ASSERT_EQ(both.exitCode, 0) << both.err;
  EXPECT_EQ(JsonQuery(both.out, "sorted(d)"), "['coretemp-isa-0000', 'mbsense-virtual-0']");
  EXPECT_EQ(JsonQuery(both.out, "d['mbsense-virtual-0']['CPU A Temp.']['temp2_max']"), "80.0");
  CommandResult text = Shell(demo);
  EXPECT_EQ(text.out.rfind("Hardware: Winbond-family chip", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("\n\ncoretemp-isa-0000\nAdapter: ISA adapter\n"), std::string::npos)
      << text.out;

  Add("w83627hf");  // the demo board's chip sits at 0x290, where this driver found it
  CommandResult once = Shell(demo + " -j");
  ASSERT_EQ(once.exitCode, 0) << once.err;
  EXPECT_EQ(JsonQuery(once.out, "sorted(d)"), "['coretemp-isa-0000', 'w83627hf-isa-0290']");
  CommandResult json = Shell(demo + " --json");
  EXPECT_EQ(JsonQuery(json.out, "(d['hardware'], len(d['kernel_chips']))"), "(None, 2)");
  // The stable ids are resolved for the layouts that print them.
  EXPECT_EQ(JsonQuery(json.out, "[c['chip'] for c in d['kernel_chips']]"),
            "['platform_w83627hf_656', 'platform_coretemp_0']");
}

// A machine with neither the board's chip nor any kernel chip still answers the machine-readable
// forms: a document that says so, and a metric a dashboard can alert on.
TEST_F(KernelTree, AMachineWithNothing) {
  const std::string mbsensors = Quote(Mbsensors()) + " --board " + Quote(Board("none.toml")) +
                                " -c " + Quote(Data("empty.conf"));
  CommandResult json = Shell(mbsensors + " --json");
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(JsonQuery(json.out, "(d['schema'], d['hardware'], d['readings'], d['kernel_chips'])"),
            "('mbsensors/1', None, [], [])");
  EXPECT_NE(json.err.find("no monitoring hardware found"), std::string::npos) << json.err;

  CommandResult metrics = Shell(mbsensors + " --openmetrics");
  EXPECT_EQ(metrics.exitCode, 1);
  EXPECT_NE(metrics.out.find("\nmbsensors_up 0\n"), std::string::npos) << metrics.out;
  const std::string file = std::filesystem::temp_directory_path() /
                           ("mbs-nothing-" + std::to_string(getpid()) + ".prom");
  CommandResult written = Shell(mbsensors + " --openmetrics -o " + Quote(file));
  EXPECT_EQ(written.exitCode, 1);
  EXPECT_NE(ReadFile(file).find("mbsensors_up 0"), std::string::npos);
  EXPECT_EQ(Shell("promtool check metrics < " + Quote(file)).exitCode, 0);
  std::filesystem::remove(file);

  CommandResult sensorsJson = Shell(mbsensors + " -j");
  EXPECT_EQ(sensorsJson.exitCode, 1);
  EXPECT_EQ(JsonQuery(sensorsJson.out, "d"), "{}");
}

TEST_F(KernelTree, MbsensorsConfigurationAndSetFlags) {
  Add("it87");
  const std::string mbsensors = Quote(Mbsensors()) + " --board " + Quote(Board("none.toml"));
  CommandResult missing = Shell(mbsensors + " -c /nonexistent/sensors.conf");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("/nonexistent/sensors.conf"), std::string::npos) << missing.err;

  CommandResult sets = Shell(mbsensors + " -s -c " + Quote(Data("sensors.conf")));
  EXPECT_EQ(sets.exitCode, 0) << sets.err;
  EXPECT_NEAR(std::stod(ReadFile("/sys/devices/platform/it87.656/hwmon/hwmon1/in2_min")),
              4750 / 1.68, 1.0);
  // -s with a board change would mix two writers in one run.
  EXPECT_EQ(Shell(mbsensors + " -s --set temp2=70").exitCode, 2);
}

// A set-user-ID copy run by an ordinary user must not read that user's configuration file, nor
// write its set statements, with the owner's rights. The copy is refused before it loads anything.
TEST(RaisedPrivileges, RefuseTheCallersConfigurationAndSets) {
  if (geteuid() != 0) GTEST_SKIP() << "making a set-user-ID program for another user needs root";
  char tmpl[] = "/tmp/mbs-suid-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  struct statvfs fs {};
  ASSERT_EQ(statvfs(dir.c_str(), &fs), 0);
  if ((fs.f_flag & ST_NOSUID) != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << dir << " is mounted nosuid";
  }
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const std::string copy = dir + "/mbsensors";
  std::filesystem::copy_file(Mbsensors(), copy);
  ASSERT_EQ(chown(copy.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
  const std::string err = dir + "/err";
  for (const char* flag : {"-c", "-s"}) {
    SCOPED_TRACE(flag);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (errFd < 0 || dup2(errFd, 2) < 0) _exit(120);
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(121);
      const std::string conf = Data("sensors.conf");
      char* const argv[] = {const_cast<char*>(copy.c_str()), const_cast<char*>(flag),
                            std::string(flag) == "-c" ? const_cast<char*>(conf.c_str()) : nullptr,
                            nullptr};
      char* const envp[] = {nullptr};
      execve(copy.c_str(), argv, envp);
      _exit(122);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(ReadText(err), "mbsensors: running with raised privileges: -c and -s are refused\n");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
