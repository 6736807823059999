// Reading the attributes libsensors leaves out.
#include "unlisted_attributes.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace kernel {
namespace {

// A sysfs attribute holding one integer.
std::optional<long long> ReadInteger(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  char* rest = nullptr;
  const long long v = std::strtoll(text.c_str(), &rest, 10);
  if (rest == text.c_str()) return std::nullopt;
  return v;
}

// A power meter's cap bounds, in microwatts in sysfs.
constexpr const char* kPowerCapBounds[] = {"cap_max", "cap_min"};

}  // namespace

void ReadUnlistedAttributes(Chip* chip) {
  chip->unlisted.clear();
  if (chip->path.empty()) return;
  // node_exporter names a chip-wide attribute as sensor "<name>0".
  if (auto vrm = ReadInteger(chip->path + "/vrm"))
    chip->unlisted.push_back({"vrm0", "voltage_regulator_version", static_cast<double>(*vrm)});
  for (const Feature& f : chip->features) {
    if (f.type != FeatureType::Power) continue;
    for (const char* bound : kPowerCapBounds)
      if (auto uw = ReadInteger(chip->path + "/" + f.name + "_" + bound))
        chip->unlisted.push_back({f.name, bound, static_cast<double>(*uw) / 1e6});
  }
}

}  // namespace kernel
