// Parsing /proc/ioports and finding the claims that forbid port access.
#include "ioports.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace pyxdrv {
namespace {

// Kernel drivers that drive what this driver drives, by the name they give their port region,
// with the module that owns them. Names compare with '-' and '_' alike. Every hwmon driver of the
// kernel for a monitoring chip on the ISA bus or in a Super-I/O part is here, not only those of
// the chips this library reads: any of them may sit on the same index/data pair, and without
// CAP_SYS_ADMIN the table shows no addresses to compare.
struct KnownDriver {
  std::string_view region;
  std::string_view module;
};
constexpr std::array kKnownDrivers{
    KnownDriver{"abituguru", "abituguru"},        // Abit uGuru rev. 1 and 2
    KnownDriver{"abituguru3", "abituguru3"},      // Abit uGuru rev. 3
    KnownDriver{"dme1737", "dme1737"},            // SMSC SCH311x (the ISA variant)
    KnownDriver{"f71805f", "f71805f"},            // Fintek F71805F/F71872F
    KnownDriver{"f71882fg", "f71882fg"},          // Fintek F718xx/F8000
    KnownDriver{"it87", "it87"},                  // ITE IT87xx
    KnownDriver{"lm78", "lm78"},                  // National LM78/LM79 on the ISA bus
    KnownDriver{"nct6683", "nct6683"},            // Nuvoton NCT6683
    KnownDriver{"nct6775", "nct6775"},            // Nuvoton NCT67xx, Winbond W83627EHF successors
    KnownDriver{"pc87360", "pc87360"},            // National PC8736x
    KnownDriver{"pc87427", "pc87427"},            // National PC87427
    KnownDriver{"sch5627", "sch5627"},            // SMSC SCH5627
    KnownDriver{"sch5636", "sch5636"},            // SMSC SCH5636
    KnownDriver{"sis5595", "sis5595"},            // SiS5595 southbridge monitor
    KnownDriver{"smsc47b397", "smsc47b397"},      // SMSC LPC47B397
    KnownDriver{"smsc47m1", "smsc47m1"},          // SMSC LPC47M1xx
    KnownDriver{"via686a", "via686a"},            // VIA southbridge hardware monitor
    KnownDriver{"vt1211", "vt1211"},              // VIA VT1211
    KnownDriver{"vt8231", "vt8231"},              // VIA southbridge hardware monitor
    KnownDriver{"w83627ehf", "w83627ehf"},        // Winbond W83627EHF family
    KnownDriver{"w83627hf", "w83627hf"},          // Winbond W83627HF family
    KnownDriver{"w83781d", "w83781d"},            // Winbond W83781D family on the ISA bus
    KnownDriver{"amd756_smbus", "i2c-amd756"},    // AMD-756/766/768 SMBus host
    KnownDriver{"piix4_smbus", "i2c-piix4"},      // PIIX4-style SMBus hosts
    KnownDriver{"sb800_piix4_smb", "i2c-piix4"},  // the same driver's index pair on AMD chipsets
};

std::string Normalized(std::string_view name) {
  std::string out;
  for (char c : name) {
    out += c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

const KnownDriver* FindKnownDriver(std::string_view name) {
  const std::string normalized = Normalized(name);
  for (const KnownDriver& driver : kKnownDrivers) {
    if (normalized == driver.region) return &driver;
  }
  return nullptr;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "0000:00:07.4": a PCI function's BAR, whose driver claims the range nested beneath it.
bool IsPciFunctionName(std::string_view name) {
  static constexpr std::string_view kShape = "xxxx:xx:xx.x";
  if (name.size() != kShape.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool hex = std::isxdigit(static_cast<unsigned char>(name[i])) != 0;
    if (kShape[i] == 'x' ? !hex : name[i] != kShape[i]) return false;
  }
  return true;
}

// Windows of a bus and reservations of the firmware say where hardware sits, not that a driver
// uses it: boards list the monitoring chip's ports as a motherboard resource ("pnp 00:07").
bool IsWindowOrReservation(std::string_view name) {
  return StartsWith(name, "PCI Bus") || StartsWith(name, "PCI CardBus") ||
         StartsWith(name, "pnp ") || name == "reserved" || IsPciFunctionName(name);
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<uint32_t> ParseHex(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<IoportsEntry> ParseLine(std::string_view line) {
  size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  line.remove_prefix(indent);
  const size_t dash = line.find('-');
  const size_t colon = line.find(" : ");
  if (dash == std::string_view::npos || colon == std::string_view::npos || dash > colon) {
    return std::nullopt;
  }
  const auto start = ParseHex(line.substr(0, dash));
  const auto end = ParseHex(line.substr(dash + 1, colon - dash - 1));
  if (!start || !end || *end < *start) return std::nullopt;
  return IoportsEntry{*start, *end, static_cast<int>(indent / 2),
                      std::string(Trimmed(line.substr(colon + 3)))};
}

std::string HexPort(uint32_t port) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", port);
  return buffer;
}

}  // namespace

std::vector<IoportsEntry> ParseIoports(std::string_view text) {
  std::vector<IoportsEntry> entries;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    if (auto entry = ParseLine(line)) entries.push_back(std::move(*entry));
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return entries;
}

std::optional<PortConflict> FindPortConflict(const std::vector<IoportsEntry>& entries) {
  for (const IoportsEntry& entry : entries) {
    const KnownDriver* known = FindKnownDriver(entry.name);
    const bool overlapsChip = entry.start <= kChipPortsLast && entry.end >= kChipPortsFirst;
    if (known != nullptr || (overlapsChip && !IsWindowOrReservation(entry.name))) {
      return PortConflict{entry, known != nullptr ? std::string(known->module) : std::string()};
    }
  }
  return std::nullopt;
}

std::string RefusalMessage(const PortConflict& conflict) {
  const IoportsEntry& entry = conflict.entry;
  std::string message = "port access refused: ";
  if (entry.start == 0 && entry.end == 0) {
    // Addresses hidden from a process without CAP_SYS_ADMIN.
    message += "the kernel driver " + entry.name + " drives the same hardware";
  } else {
    message += "ports " + HexPort(entry.start) + "-" + HexPort(entry.end) + " are claimed by " +
               entry.name;
  }
  if (conflict.module.empty()) {
    message += " (stop the kernel driver that claims them)";
  } else {
    message += " (unload it: modprobe -r " + conflict.module + ")";
  }
  return message;
}

}  // namespace pyxdrv
