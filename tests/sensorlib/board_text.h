// Board-file text for tests that describe their board inline: the machine most of them start
// from (the driver's platform code 2, a processor of signature 0x630, class 0) with a
// Winbond-family chip of chip id 0x30, vendor id 0x5CA3, on the port pair unless the chip keys
// say otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

namespace boardtext {

// The [chip] table of a Winbond-family chip, vendor id 0x5CA3, before any further chip keys.
inline std::string WinbondChipTable(uint8_t chipId = 0x30) {
  char id[8];
  std::snprintf(id, sizeof id, "0x%02X", chipId);
  return "[chip]\nmodel = \"winbond\"\nchip_id = " + std::string(id) + "\nvendor_id = 0x5CA3\n";
}

struct WinbondBoard {
  std::string_view name;                    // the board's name line
  int platformCode = 2;                     // 1 direct port instructions, 2 the driver
  std::string_view cpuSignature = "0x630";  // "" leaves the processor signature out
  std::string_view machineKeys;             // further [machine] keys
  uint8_t chipId = 0x30;
  std::string_view chipKeys;  // further [chip] keys: bus, case_open
  std::string_view tables;    // further tables: [pci], [bios], [chip.sensors], [chip.registers]
};

inline std::string BoardToml(const WinbondBoard& board) {
  std::string toml = "name = \"" + std::string(board.name) + "\"\n[machine]\nplatform_code = " +
                     std::to_string(board.platformCode) + "\n";
  if (!board.cpuSignature.empty()) toml += "cpu_signature = " + std::string(board.cpuSignature) + "\n";
  toml += board.machineKeys;
  toml += WinbondChipTable(board.chipId);
  toml += board.chipKeys;
  toml += board.tables;
  return toml;
}

// The same text kept for the life of the test program, for tables of cases that hold their
// boards as C strings.
inline const char* BoardText(const WinbondBoard& board) {
  static std::deque<std::string> texts;  // a deque keeps every element where it is
  return texts.emplace_back(BoardToml(board)).c_str();
}

}  // namespace boardtext
