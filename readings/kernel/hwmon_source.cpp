// libsensors to the plain model of hwmon_model.h.
#include "hwmon_source.h"

#include <sensors/error.h>
#include <sensors/sensors.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kernel {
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

std::string StableId(const std::string& hwmonPath) {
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

std::unique_ptr<HwmonSource> HwmonSource::Open(const std::string& configPath, std::string* error) {
  if (gOpen.exchange(true)) {
    *error = "the kernel's sensors are already open in this process";
    return nullptr;
  }
  std::FILE* config = nullptr;
  if (!configPath.empty()) {
    config = std::fopen(configPath.c_str(), "r");
    if (!config) {
      *error = configPath + ": " + std::strerror(errno);
      gOpen = false;
      return nullptr;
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
    gOpen = false;
    return nullptr;
  }
  std::unique_ptr<HwmonSource> source(new HwmonSource());
  source->m_configWarnings = gParseErrors;
  return source;
}

HwmonSource::~HwmonSource() {
  sensors_cleanup();
  gOpen = false;
}

std::vector<Chip> HwmonSource::Read() const {
  std::vector<Chip> chips;
  int chipNr = 0;
  while (const sensors_chip_name* name = sensors_get_detected_chips(nullptr, &chipNr)) {
    Chip chip;
    chip.name = ChipName(name);
    chip.prefix = name->prefix ? name->prefix : "";
    chip.bus = BusTypeName(name->bus.type);
    chip.address = name->addr;
    if (const char* adapter = sensors_get_adapter_name(&name->bus)) chip.adapter = adapter;
    chip.path = name->path ? name->path : "";
    chip.stableId = StableId(chip.path);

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
        }
        feature.subfeatures.push_back(std::move(sub));
      }
      chip.features.push_back(std::move(feature));
    }
    chips.push_back(std::move(chip));
  }
  return chips;
}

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

}  // namespace kernel
