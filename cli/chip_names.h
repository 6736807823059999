// The chip names of `sensors CHIP...`: a name as libsensors writes it ("coretemp-isa-0000",
// "sht3x-i2c-1-44") where the prefix, the bus number and the address may each be "*"
// ("coretemp-*", "*-isa-*", "*-i2c-1-*"), read by libsensors' own parser so that they mean what
// they mean to `sensors`. And the bus statements of `sensors --bus-list`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hwmon_model.h"

namespace mbsensors {

class ChipPattern {
 public:
  // Nothing when libsensors cannot parse `text` as a chip name.
  static std::optional<ChipPattern> Parse(const std::string& text);

  // Whether the chip named `chipName` (a name libsensors gave, with no wildcard) is one this
  // pattern names.
  bool Matches(const std::string& chipName) const;
  const std::string& Text() const { return m_text; }

 private:
  std::string m_text;
  std::optional<std::string> m_prefix;  // nothing: any
  int m_busType = -1, m_busNr = -1, m_address = -1;  // -1: any
};

// The chips that match any of `patterns`, in their order; every chip when there is no pattern.
std::vector<kernel::Chip> ChipsMatching(const std::vector<kernel::Chip>& chips,
                                        const std::vector<ChipPattern>& patterns);

// `sensors --bus-list`: a `bus "i2c-N" "adapter name"` statement for each I2C bus a chip sits on,
// in the order of the chips, for pasting into sensors.conf.
std::string BusList(const std::vector<kernel::Chip>& chips);

}  // namespace mbsensors
