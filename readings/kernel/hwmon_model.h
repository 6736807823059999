// The kernel's hardware-monitoring chips as plain values: chip -> feature -> subfeature, in the
// order and with the names libsensors gives them, after the user's sensors.conf has applied its
// labels, compute expressions and ignore lines. Nothing here talks to libsensors or to /sys, so
// the formatters and the tests work on values alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace readings::kernel {

enum class FeatureType {
  Voltage,      // in0..: volts
  Fan,          // fan1..: RPM
  Temperature,  // temp1..: degrees Celsius
  Power,        // power1..: watts
  Energy,       // energy1..: joules
  Current,      // curr1..: amperes
  Humidity,     // humidity1..: percent relative humidity
  Vid,          // cpu0_vid: the processor's requested core voltage, volts
  Intrusion,    // intrusion0..: the chassis latch
  BeepEnable,   // beep_enable: the chip's master beep switch
  Unknown,
};

struct Subfeature {
  std::string name;  // the sysfs attribute: "temp1_max", "fan2_alarm", "beep_enable"
  // The part after the feature's name: "input", "max", "max_hyst", "crit_alarm"; for a
  // subfeature named like its feature ("beep_enable", "cpu0_vid") the empty string.
  std::string role;
  bool readable = false, writable = false;
  bool computed = false;        // a compute expression of the feature, if there is one, applies
  bool inUnit = false;          // a value in the feature's unit, not a flag, count or interval
  std::optional<double> value;  // in the feature's unit; absent when it could not be read
  std::string error;            // why it could not be read
  bool unreadable = false;      // the kernel refused the read (no rights or no data)
};

struct Feature {
  std::string name;   // "temp1", "in0", "fan3", "intrusion0", "cpu0_vid", "beep_enable"
  std::string label;  // the driver's label or the configuration's, else the name
  FeatureType type = FeatureType::Unknown;
  std::vector<Subfeature> subfeatures;

  const Subfeature* Find(const std::string& role) const {
    for (const Subfeature& s : subfeatures)
      if (s.role == role) return &s;
    return nullptr;
  }
  // The value of a readable subfeature, or nothing.
  std::optional<double> Value(const std::string& role) const {
    const Subfeature* s = Find(role);
    return s ? s->value : std::nullopt;
  }
};

struct Chip {
  std::string name;     // libsensors' chip name: "coretemp-isa-0000", "nvme-pci-0100"
  std::string prefix;   // the driver's name attribute: "coretemp"
  std::string bus;      // "isa", "pci", "i2c", "acpi", "virtual", ...
  int address = 0;      // on the bus: the I/O base of an ISA chip, the I2C address, ...
  std::string adapter;  // "ISA adapter", "PCI adapter", an I2C adapter's name; empty if unknown
  std::string path;     // the hwmon class directory the attributes were read from
  // A name that stays the same across boots and module load orders, the way node_exporter's hwmon
  // collector names chips: the device directory's parent and base ("platform_coretemp_0",
  // "pci0000:00_0000:00:18_3"), else the name attribute, else the hwmonN directory.
  // Empty for a kernel chip until FillStableId (hwmon_source.h) is asked for it.
  std::string stableId;
  std::vector<Feature> features;

  // Attributes the driver exports that libsensors does not list, for the metrics node_exporter's
  // hwmon collector has for them (see unlisted_attributes.h); empty unless read.
  struct Attribute {
    std::string sensor;   // node_exporter's sensor name: "vrm0", "power1"
    std::string element;  // "voltage_regulator_version", "cap_max"
    double value;         // in base units: watts; the VRM version as the driver writes it (90)
  };
  std::vector<Attribute> unlisted;
};

}  // namespace readings::kernel

// The kernel model's former name, for code written before it was named for its room.
namespace kernel {
using namespace readings::kernel;
}  // namespace kernel
