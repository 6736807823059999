// Chip names read by libsensors: wildcards match any value of their field, as in sensors.conf's
// `chip` statements.
#include "chip_names.h"

#include <sensors/sensors.h>

#include <algorithm>

namespace mbsensors {
namespace {

// The fields of a parsed name; false when libsensors cannot parse it.
struct NameFields {
  std::optional<std::string> prefix;
  int busType = -1, busNr = -1, address = -1;
};

bool ReadName(const std::string& text, NameFields* out) {
  sensors_chip_name name{};
  if (sensors_parse_chip_name(text.c_str(), &name) != 0) return false;
  if (name.prefix != SENSORS_CHIP_NAME_PREFIX_ANY) out->prefix = name.prefix;
  out->busType = name.bus.type;
  out->busNr = name.bus.nr;
  out->address = name.addr;
  sensors_free_chip_name(&name);
  return true;
}

}  // namespace

std::optional<ChipPattern> ChipPattern::Parse(const std::string& text) {
  NameFields f;
  if (!ReadName(text, &f)) return std::nullopt;
  ChipPattern p;
  p.m_text = text;
  p.m_prefix = f.prefix;
  p.m_busType = f.busType;
  p.m_busNr = f.busNr;
  p.m_address = f.address;
  return p;
}

bool ChipPattern::Matches(const std::string& chipName) const {
  NameFields chip;
  if (!ReadName(chipName, &chip)) return false;
  return (!m_prefix || m_prefix == chip.prefix) &&
         (m_busType == SENSORS_BUS_TYPE_ANY || m_busType == chip.busType) &&
         (m_busNr == SENSORS_BUS_NR_ANY || m_busNr == chip.busNr) &&
         (m_address == SENSORS_CHIP_NAME_ADDR_ANY || m_address == chip.address);
}

std::vector<kernel::Chip> ChipsMatching(const std::vector<kernel::Chip>& chips,
                                        const std::vector<ChipPattern>& patterns) {
  if (patterns.empty()) return chips;
  std::vector<kernel::Chip> out;
  for (const kernel::Chip& c : chips)
    if (std::any_of(patterns.begin(), patterns.end(),
                    [&](const ChipPattern& p) { return p.Matches(c.name); }))
      out.push_back(c);
  return out;
}

std::string BusList(const std::vector<kernel::Chip>& chips) {
  std::vector<int> said;
  std::string out;
  for (const kernel::Chip& c : chips) {
    NameFields f;
    if (!ReadName(c.name, &f) || f.busType != SENSORS_BUS_TYPE_I2C) continue;
    if (std::find(said.begin(), said.end(), f.busNr) != said.end()) continue;
    said.push_back(f.busNr);
    // `sensors` writes "(null)" for a bus whose adapter has no name.
    out += "bus \"i2c-" + std::to_string(f.busNr) + "\" \"" +
           (c.adapter.empty() ? std::string("(null)") : c.adapter) + "\"\n";
  }
  return out;
}

}  // namespace mbsensors
