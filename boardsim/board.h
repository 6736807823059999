// A board as the board file describes it, after the loader has checked every key and value.
// Devices are built from this; nothing here refers to the file format.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plant_model.h"
#include "sensors.h"

namespace boardsim {

struct RawRegister {
  uint8_t bank = 0;
  uint8_t index = 0;
  uint8_t value = 0;
};

enum class ChipModel : uint8_t { Winbond, Ite };

// How the BIOS leaves a PWM output ([chip.pwm]); unset parts keep the power-on values.
enum class PwmMode : uint8_t { Full, Manual, Auto };
struct PwmOutputConfig {
  std::optional<int> duty;     // 0..255
  std::optional<PwmMode> mode;
  int sensor = 0;              // automatic mode's temperature sensor 1..3; 0: the output's own
};

struct ChipConfig {
  ChipModel model = ChipModel::Winbond;
  uint8_t chipId = 0x30;       // Winbond: register 0x58 of bank 0
  uint16_t vendorId = 0x5CA3;  // Winbond: the two bytes behind 0x4F; ITE: the byte at 0x58
  bool onSmbus = false;        // behind the AMD SMBus host instead of ports 0x295/0x296
  bool caseOpen = false;
  SensorScript sensors;
  std::vector<RawRegister> registers;
  std::vector<PwmOutputConfig> pwm;  // outputs 1.., applied before the raw registers
  // The fans and temperatures the chip's outputs act on ([plant] of the board file).
  std::optional<plant::PlantConfig> plant;
};

// How many PWM outputs drive fans on a chip: Winbond chip id 0x21 two; chip id 0x30 two on the
// ISA bus and four on the serial bus (the pins of the other two serve the ISA interface); the
// older Winbond ids and any other id none; the ITE chip three.
inline int PwmOutputCount(const ChipConfig& chip) {
  if (chip.model == ChipModel::Ite) return 3;
  switch (chip.chipId) {
    case 0x21: return 2;
    case 0x30: return chip.onSmbus ? 4 : 2;
    default: return 0;
  }
}

struct SouthbridgeConfig {
  uint16_t ioBase = 0;  // configuration 0:7.4 register 0x70
  bool caseOpen = false;
  SensorScript sensors;
  std::vector<RawRegister> registers;
};

struct BiosCallsConfig {
  uint16_t queryAx = 0;
  uint16_t queryBx = 0;
  uint16_t queryCx = 0;
  std::vector<uint16_t> temperatures;            // function 0xA1, sensors 1..3
  std::vector<uint16_t> fans;                    // function 0xA2, fans 1..5
  std::map<uint8_t, uint32_t> voltagesMv;        // function 0xA3, item -> millivolts
  bool caseOpen = false;
};

struct BiosConfig {
  std::optional<uint32_t> signatureAt;
  uint16_t smiPort = 0xB2;
  uint8_t smiCode = 0;
  std::string idFece0;
  std::string idFf4f0;
  std::map<uint32_t, std::vector<uint8_t>> bytes;  // physical address -> raw bytes
  BiosCallsConfig calls;
};

struct BoardConfig {
  std::string name;
  int32_t platformCode = 2;
  uint32_t cpuSignature = 0;
  std::optional<uint32_t> hostBridge;
  std::map<uint32_t, uint32_t> pciConfig;  // PciKey(bus, dev, fn, reg) -> dword
  std::map<uint16_t, uint8_t> ports;
  std::optional<BiosConfig> bios;
  std::optional<ChipConfig> chip;
  std::optional<uint16_t> amdSmbusPmBase;
  std::optional<SouthbridgeConfig> southbridge;
};

// Parses TOML text into a board; throws BoardFileError with the one-line message.
BoardConfig ParseBoard(std::string_view text, const std::string& sourceName);

struct BoardFileError {
  std::string message;
};

}  // namespace boardsim
