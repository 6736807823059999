// libsensors to the plain model of hwmon_model.h.
#include "hwmon_source.h"

#include <fcntl.h>
#include <sensors/error.h>
#include <sensors/sensors.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "limit_roles.h"

namespace readings::kernel {
namespace {

std::atomic<bool> gOpen{false};

// libsensors reports configuration errors through these hooks; by default it prints them.
// They are collected instead, for Open's error or the source's warnings.
std::string gParseErrors;
std::string gConfigPath;  // the file handed to sensors_init, which libsensors knows no name of

void OnParseError(const char* err, int lineno) {
  gParseErrors += "line " + std::to_string(lineno) + ": " + err + "\n";
}

void OnParseErrorInFile(const char* err, const char* filename, int lineno) {
  std::string file = filename ? filename : gConfigPath.empty() ? "sensors.conf" : gConfigPath;
  gParseErrors += file + ":" + std::to_string(lineno) + ": " + err + "\n";
}

struct BusName {
  short type;
  const char* name;
};
constexpr BusName kBuses[] = {
    {SENSORS_BUS_TYPE_I2C, "i2c"},         {SENSORS_BUS_TYPE_ISA, "isa"},
    {SENSORS_BUS_TYPE_PCI, "pci"},         {SENSORS_BUS_TYPE_SPI, "spi"},
    {SENSORS_BUS_TYPE_VIRTUAL, "virtual"}, {SENSORS_BUS_TYPE_ACPI, "acpi"},
    {SENSORS_BUS_TYPE_HID, "hid"},         {SENSORS_BUS_TYPE_MDIO, "mdio"},
    {SENSORS_BUS_TYPE_SCSI, "scsi"},
};

std::string BusTypeName(short type) {
  for (const BusName& b : kBuses)
    if (b.type == type) return b.name;
  return "unknown";
}

struct FeatureTypeName {
  sensors_feature_type kernel;
  FeatureType type;
};
constexpr FeatureTypeName kFeatureTypes[] = {
    {SENSORS_FEATURE_IN, FeatureType::Voltage},
    {SENSORS_FEATURE_FAN, FeatureType::Fan},
    {SENSORS_FEATURE_TEMP, FeatureType::Temperature},
    {SENSORS_FEATURE_POWER, FeatureType::Power},
    {SENSORS_FEATURE_ENERGY, FeatureType::Energy},
    {SENSORS_FEATURE_CURR, FeatureType::Current},
    {SENSORS_FEATURE_HUMIDITY, FeatureType::Humidity},
    {SENSORS_FEATURE_VID, FeatureType::Vid},
    {SENSORS_FEATURE_INTRUSION, FeatureType::Intrusion},
    {SENSORS_FEATURE_BEEP_ENABLE, FeatureType::BeepEnable},
};

FeatureType TypeOf(sensors_feature_type t) {
  for (const FeatureTypeName& f : kFeatureTypes)
    if (f.kernel == t) return f.type;
  return FeatureType::Unknown;
}

// The name a Prometheus label may carry: lower case, anything but [a-z0-9:_] made '_', no '_'
// at either end.
std::string CleanName(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    c = static_cast<unsigned char>(std::tolower(c));
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '_';
    out += ok ? static_cast<char>(c) : '_';
  }
  size_t b = out.find_first_not_of('_');
  if (b == std::string::npos) return {};
  size_t e = out.find_last_not_of('_');
  return out.substr(b, e - b + 1);
}

std::string StableIdOf(const std::string& hwmonPath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path device = fs::canonical(fs::path(hwmonPath) / "device", ec);
  if (!ec) {
    std::string name = CleanName(device.filename().string());
    std::string type = CleanName(device.parent_path().filename().string());
    if (!name.empty() && !type.empty()) return type + "_" + name;
    if (!name.empty()) return name;
  }
  std::ifstream nameFile(fs::path(hwmonPath) / "name");
  std::string name;
  std::getline(nameFile, name);
  if (std::string clean = CleanName(name); !clean.empty()) return clean;
  fs::path real = fs::canonical(hwmonPath, ec);
  return CleanName((ec ? fs::path(hwmonPath) : real).filename().string());
}

std::string ChipName(const sensors_chip_name* chip) {
  char buf[256];
  if (sensors_snprintf_chip_name(buf, sizeof buf, chip) < 0)
    return chip->prefix ? chip->prefix : "";
  return buf;
}

std::string RoleOf(const std::string& subfeature, const std::string& feature) {
  if (subfeature == feature) return {};
  if (subfeature.size() > feature.size() + 1 &&
      subfeature.compare(0, feature.size(), feature) == 0 && subfeature[feature.size()] == '_')
    return subfeature.substr(feature.size() + 1);
  return subfeature;
}

}  // namespace

void FillStableId(Chip* chip) {
  if (chip->stableId.empty()) chip->stableId = StableIdOf(chip->path);
}

namespace {

// Starts libsensors with the configuration at `configPath` (empty: its defaults). On failure
// libsensors is cleaned up again and `error` says why; `warnings` gets what it could not parse.
bool InitLibsensors(const std::string& configPath, std::string* error, std::string* warnings) {
  std::FILE* config = nullptr;
  if (!configPath.empty()) {
    config = std::fopen(configPath.c_str(), "r");
    if (!config) {
      *error = configPath + ": " + std::strerror(errno);
      return false;
    }
  }
  gParseErrors.clear();
  gConfigPath = configPath;
  sensors_parse_error = OnParseError;
  sensors_parse_error_wfn = OnParseErrorInFile;
  int rc = sensors_init(config);
  if (config) std::fclose(config);
  if (rc != 0) {
    *error = std::string("cannot read the kernel's sensors: ") + sensors_strerror(rc);
    if (!gParseErrors.empty()) {
      std::string detail = gParseErrors;
      while (!detail.empty() && detail.back() == '\n') detail.pop_back();
      *error += " (" + (configPath.empty() ? std::string() : configPath + " ") + detail + ")";
    }
    sensors_cleanup();
    return false;
  }
  *warnings = gParseErrors;
  return true;
}

// What libsensors divides a sysfs value by for a subfeature of this type: the kernel writes
// millivolts, millidegrees, milliamperes, milli-percent, microwatts and microjoules; fans in
// RPM, flags and counts as they are. A VID, a temperature offset and a power meter's interval
// are in thousandths too.
double ScaleOf(int type) {
  switch (type & 0xFF80) {
    case SENSORS_SUBFEATURE_IN_INPUT:
    case SENSORS_SUBFEATURE_TEMP_INPUT:
    case SENSORS_SUBFEATURE_CURR_INPUT:
    case SENSORS_SUBFEATURE_HUMIDITY_INPUT: return 1000;
    case SENSORS_SUBFEATURE_FAN_INPUT: return 1;
    case SENSORS_SUBFEATURE_POWER_AVERAGE:
    case SENSORS_SUBFEATURE_ENERGY_INPUT: return 1000000;
  }
  switch (type) {
    case SENSORS_SUBFEATURE_POWER_AVERAGE_INTERVAL:
    case SENSORS_SUBFEATURE_VID:
    case SENSORS_SUBFEATURE_TEMP_OFFSET: return 1000;
  }
  return 1;
}

// Subfeatures that change only when someone sets them: limits and their hystereses, a sensor's
// type and offset, the rated range. The rest (inputs, averages, alarm and fault flags, beeps,
// the driver's lowest and highest, divisors) is read on every pass.
bool ReadRarely(const std::string& role) {
  static constexpr const char* kFixed[] = {"type", "offset", "rated_min", "rated_max"};
  for (const char* r : kFixed)
    if (role == r) return true;
  return readings::FindLimitRole(role).has_value();
}

// How many descriptors the polled pass may keep open: half of what the process may open, less a
// margin, so that a machine of many chips never starves libsensors, Qt or the rest of the
// program of descriptors. Subfeatures past it are read through libsensors.
size_t DescriptorBudget() {
  constexpr rlim_t kMargin = 32;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  const rlim_t half = limit.rlim_cur / 2;
  return half > kMargin ? static_cast<size_t>(half - kMargin) : 0;
}

// The identity of a directory: a driver that goes away and comes back makes a new one.
struct DirIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const DirIdentity& o) const { return dev == o.dev && ino == o.ino; }
  bool operator!=(const DirIdentity& o) const { return !(*this == o); }
};

std::optional<DirIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return DirIdentity{st.st_dev, st.st_ino};
}

// The hwmon class as a list of its entries and where they lead; a driver loaded or unloaded
// changes it.
std::vector<std::string> ClassListing() {
  std::vector<std::string> entries;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/sys/class/hwmon", ec)) {
    std::error_code linkError;
    std::string target = std::filesystem::read_symlink(e.path(), linkError).string();
    entries.push_back(e.path().filename().string() + " " + target);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Reads one chip's features through libsensors. With `plan`, notes where each readable
// subfeature sits for the polled passes.
struct PlanEntry {
  size_t chip = 0, feature = 0, sub = 0;
  const sensors_chip_name* name = nullptr;
  int number = 0;
  double scale = 1;
  bool rare = false;
  bool mayCompute = false;     // libsensors applies the feature's compute, if it has one
  bool viaLibsensors = false;  // computed, or its file would not open
  int fd = -1;
  std::string path;
};

Chip ReadChip(const sensors_chip_name* name, size_t chipIndex, std::vector<PlanEntry>* plan) {
  Chip chip;
  chip.name = ChipName(name);
  chip.prefix = name->prefix ? name->prefix : "";
  chip.bus = BusTypeName(name->bus.type);
  chip.address = name->addr;
  if (const char* adapter = sensors_get_adapter_name(&name->bus)) chip.adapter = adapter;
  chip.path = name->path ? name->path : "";

  int featureNr = 0;
  while (const sensors_feature* f = sensors_get_features(name, &featureNr)) {
    Feature feature;
    feature.name = f->name;
    feature.type = TypeOf(f->type);
    if (char* label = sensors_get_label(name, f)) {
      feature.label = label;
      std::free(label);
    } else {
      feature.label = feature.name;
    }
    int subNr = 0;
    while (const sensors_subfeature* s = sensors_get_all_subfeatures(name, f, &subNr)) {
      Subfeature sub;
      sub.name = s->name;
      sub.role = RoleOf(sub.name, feature.name);
      sub.readable = s->flags & SENSORS_MODE_R;
      sub.writable = s->flags & SENSORS_MODE_W;
      sub.computed = s->flags & SENSORS_COMPUTE_MAPPING;
      // Subfeature types with bit 7 set are flags and counts (alarms, faults, beeps, the
      // sensor type, the fan divisor, intervals); the others are values in the feature's unit.
      sub.inUnit = !(s->type & 0x80);
      if (sub.readable) {
        double v = 0;
        int err = sensors_get_value(name, s->number, &v);
        if (err == 0) {
          sub.value = v;
        } else {
          sub.error = sensors_strerror(err);
          sub.unreadable = err == -SENSORS_ERR_ACCESS_R;
        }
        if (plan) {
          PlanEntry e;
          e.chip = chipIndex;
          e.feature = chip.features.size();
          e.sub = feature.subfeatures.size();
          e.name = name;
          e.number = s->number;
          e.scale = ScaleOf(s->type);
          e.rare = ReadRarely(sub.role);
          e.mayCompute = sub.computed;
          e.path = chip.path + "/" + sub.name;
          plan->push_back(std::move(e));
        }
      }
      feature.subfeatures.push_back(std::move(sub));
    }
    chip.features.push_back(std::move(feature));
  }
  return chip;
}

// A subfeature's value through libsensors, into the model.
void ReadThroughLibsensors(const PlanEntry& e, Subfeature* sub) {
  double v = 0;
  const int err = sensors_get_value(e.name, e.number, &v);
  if (err == 0) {
    sub->value = v;
    sub->error.clear();
    sub->unreadable = false;
  } else {
    sub->value.reset();
    sub->error = sensors_strerror(err);
    sub->unreadable = err == -SENSORS_ERR_ACCESS_R;
  }
}

enum class PreadOutcome { Read, Failed, DriverGone };

// A subfeature's value from its open descriptor, scaled as libsensors scales it.
PreadOutcome ReadDescriptor(int fd, double scale, Subfeature* sub) {
  char buf[64];
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n < 0) {
    return errno == ENODEV || errno == ENOENT || errno == EIO ? PreadOutcome::DriverGone
                                                              : PreadOutcome::Failed;
  }
  buf[n] = '\0';
  char* end = nullptr;
  const double raw = std::strtod(buf, &end);
  if (end == buf) return PreadOutcome::Failed;
  sub->value = raw / scale;
  sub->error.clear();
  sub->unreadable = false;
  return PreadOutcome::Read;
}

}  // namespace

struct HwmonSource::Poller {
  std::vector<Chip> chips;
  std::vector<PlanEntry> plan;
  std::vector<std::optional<DirIdentity>> chipDirs;
  std::vector<std::string> classListing;
  // Descriptors that failed once right after a scan keep failing (a broken sensor, not a driver
  // gone): those are read through libsensors from then on, without another scan.
  std::vector<std::string> failedAfterScan;
  Clock::duration limitsInterval = std::chrono::seconds(30);
  Clock::time_point limitsRead{};
  bool limitsWanted = false;
  bool fresh = false;     // the chips are the scan's full read, not yet handed out
  bool scanned = false;   // libsensors is started
  bool justScanned = false;  // no polled pass since the scan
  int scans = 0;
  std::string rescanError;

  ~Poller() { CloseAll(); }

  void CloseAll() {
    for (PlanEntry& e : plan)
      if (e.fd >= 0) ::close(e.fd);
    plan.clear();
  }

  // The full read of a fresh scan, and descriptors for everything read on every pass.
  void Build(Clock::time_point now) {
    CloseAll();
    chips.clear();
    chipDirs.clear();
    int chipNr = 0;
    while (const sensors_chip_name* name = sensors_get_detected_chips(nullptr, &chipNr)) {
      chips.push_back(ReadChip(name, chips.size(), &plan));
      chipDirs.push_back(IdentityOf(chips.back().path));
    }
    // libsensors marks every value in a feature's unit as one its compute statement would apply
    // to, and does not say which features the configuration computes: a feature whose files
    // read other than libsensors' values is computed. Its subfeatures' values differ at more
    // than one point unless they are all one value; those are looked at again at every limits
    // interval (WatchComputes).
    std::set<std::pair<size_t, size_t>> computed;
    const size_t budget = DescriptorBudget();
    size_t kept = 0;
    for (PlanEntry& e : plan) {
      const Subfeature& sub = chips[e.chip].features[e.feature].subfeatures[e.sub];
      if (std::find(failedAfterScan.begin(), failedAfterScan.end(), e.path) !=
          failedAfterScan.end()) {
        e.viaLibsensors = true;
        continue;
      }
      if (e.rare && (!e.mayCompute || !sub.value)) continue;  // read through libsensors anyway
      if (!e.rare && kept >= budget) {
        e.viaLibsensors = true;
        continue;
      }
      const int fd = ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        e.viaLibsensors = true;
        continue;
      }
      if (e.mayCompute && sub.value) {
        Subfeature raw;
        if (ReadDescriptor(fd, e.scale, &raw) == PreadOutcome::Read && raw.value != sub.value)
          computed.insert({e.chip, e.feature});
      }
      if (e.rare) {
        ::close(fd);
      } else {
        e.fd = fd;
        ++kept;
      }
    }
    for (PlanEntry& e : plan)
      if (computed.count({e.chip, e.feature}) != 0) ToLibsensors(e);
    classListing = ClassListing();
    limitsRead = now;
    limitsWanted = false;
    fresh = true;
    justScanned = true;
    ++scans;
  }

  void Rescan(const std::string& configPath, Clock::time_point now) {
    CloseAll();
    chips.clear();
    chipDirs.clear();
    if (scanned) sensors_cleanup();
    scanned = false;
    std::string warnings;
    if (!InitLibsensors(configPath, &rescanError, &warnings)) {
      limitsRead = now;  // tried again at the next limits interval
      return;
    }
    rescanError.clear();
    scanned = true;
    Build(now);
  }

  // Limits and labels again, through libsensors.
  void ReadRareParts(Clock::time_point now) {
    WatchComputes();
    for (const PlanEntry& e : plan)
      if (e.rare) ReadThroughLibsensors(e, &chips[e.chip].features[e.feature].subfeatures[e.sub]);
    int chipNr = 0;
    size_t c = 0;
    while (const sensors_chip_name* name = sensors_get_detected_chips(nullptr, &chipNr)) {
      if (c >= chips.size()) break;
      int featureNr = 0;
      size_t f = 0;
      while (const sensors_feature* feature = sensors_get_features(name, &featureNr)) {
        if (f >= chips[c].features.size()) break;
        if (char* label = sensors_get_label(name, feature)) {
          chips[c].features[f].label = label;
          std::free(label);
        }
        ++f;
      }
      ++c;
    }
    limitsRead = now;
    limitsWanted = false;
  }

  void ToLibsensors(PlanEntry& e) {
    if (e.fd >= 0) ::close(e.fd);
    e.fd = -1;
    e.viaLibsensors = true;
  }

  // A feature whose values all matched at the scan may still be computed (a compute statement
  // that left that one value as it was): its descriptors' values are held against libsensors'
  // again.
  void WatchComputes() {
    std::set<std::pair<size_t, size_t>> computed;
    for (const PlanEntry& e : plan) {
      if (e.rare || !e.mayCompute || e.fd < 0) continue;
      Subfeature own, theirs;
      if (ReadDescriptor(e.fd, e.scale, &own) != PreadOutcome::Read) continue;
      ReadThroughLibsensors(e, &theirs);
      if (theirs.value && own.value != theirs.value) computed.insert({e.chip, e.feature});
    }
    for (PlanEntry& e : plan)
      if (computed.count({e.chip, e.feature}) != 0) ToLibsensors(e);
  }

  // Whether a chip's directory went away or was replaced since the scan.
  bool ChipsChanged() const {
    for (size_t i = 0; i < chips.size(); ++i)
      if (chipDirs[i] && IdentityOf(chips[i].path) != chipDirs[i]) return true;
    return false;
  }

  // Every pass: the inputs and flags. False when a driver went away mid-pass.
  bool ReadInputs() {
    for (PlanEntry& e : plan) {
      if (e.rare) continue;
      Subfeature* sub = &chips[e.chip].features[e.feature].subfeatures[e.sub];
      if (e.viaLibsensors || e.fd < 0) {
        ReadThroughLibsensors(e, sub);
        continue;
      }
      const PreadOutcome outcome = ReadDescriptor(e.fd, e.scale, sub);
      if (outcome == PreadOutcome::Read) continue;
      if (outcome == PreadOutcome::DriverGone && !justScanned) return false;
      if (outcome == PreadOutcome::DriverGone) {
        // Failing right after a fresh scan: the sensor, not the driver.
        failedAfterScan.push_back(e.path);
        ToLibsensors(e);
      }
      // libsensors' own answer, and its own words for the error.
      ReadThroughLibsensors(e, sub);
    }
    justScanned = false;
    return true;
  }
};

HwmonSource::HwmonSource() : m_poll(std::make_unique<Poller>()) {}

std::unique_ptr<HwmonSource> HwmonSource::Open(const std::string& configPath, std::string* error) {
  if (gOpen.exchange(true)) {
    *error = "the kernel's sensors are already open in this process";
    return nullptr;
  }
  std::string warnings;
  if (!InitLibsensors(configPath, error, &warnings)) {
    gOpen = false;
    return nullptr;
  }
  std::unique_ptr<HwmonSource> source(new HwmonSource());
  source->m_configPath = configPath;
  source->m_configWarnings = warnings;
  source->m_poll->scanned = true;
  source->m_poll->scans = 0;
  return source;
}

HwmonSource::~HwmonSource() {
  const bool started = m_poll->scanned;  // not after a re-scan that could not start it again
  m_poll.reset();
  if (started) sensors_cleanup();
  gOpen = false;
}

std::vector<Chip> HwmonSource::Read() const {
  std::vector<Chip> chips;
  if (!m_poll->scanned) return chips;
  int chipNr = 0;
  while (const sensors_chip_name* name = sensors_get_detected_chips(nullptr, &chipNr))
    chips.push_back(ReadChip(name, chips.size(), nullptr));
  return chips;
}

const std::vector<Chip>& HwmonSource::Poll(Clock::time_point now) {
  Poller& p = *m_poll;
  if (!p.scanned) {
    // libsensors could not start again: tried at each limits interval.
    if (now - p.limitsRead >= p.limitsInterval) p.Rescan(m_configPath, now);
  } else if (p.scans == 0) {
    p.Build(now);  // the first poll of the scan Open made
  } else if (p.ChipsChanged()) {
    p.Rescan(m_configPath, now);
  } else if (p.limitsWanted || now - p.limitsRead >= p.limitsInterval) {
    if (ClassListing() != p.classListing)
      p.Rescan(m_configPath, now);
    else
      p.ReadRareParts(now);
  }
  if (p.fresh) {
    p.fresh = false;
    return p.chips;
  }
  if (!p.scanned) return p.chips;
  if (!p.ReadInputs()) {
    // A driver went away: the scan's full read is this pass.
    p.Rescan(m_configPath, now);
    p.fresh = false;
  }
  return p.chips;
}

void HwmonSource::RefreshLimits() { m_poll->limitsWanted = true; }

void HwmonSource::SetLimitsInterval(Clock::duration interval) { m_poll->limitsInterval = interval; }

int HwmonSource::Scans() const { return std::max(m_poll->scans, 1); }

const std::string& HwmonSource::RescanError() const { return m_poll->rescanError; }

std::vector<std::string> HwmonSource::ApplySets() {
  std::vector<std::string> failures;
  int chipNr = 0;
  while (const sensors_chip_name* name = sensors_get_detected_chips(nullptr, &chipNr)) {
    int err = sensors_do_chip_sets(name);
    if (err == 0) continue;
    std::string line = ChipName(name) + ": ";
    if (err == -SENSORS_ERR_ACCESS_W)
      line += "at least one set statement failed";
    else
      line += sensors_strerror(err);
    if (err == -SENSORS_ERR_KERNEL || err == -SENSORS_ERR_ACCESS_W) line += " (run as root?)";
    failures.push_back(line);
  }
  return failures;
}

}  // namespace readings::kernel
