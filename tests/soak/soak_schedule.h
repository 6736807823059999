// The hardware page's alarm rows over simulated time, worked out from a board file alone: each
// row's input sits at its nominal value or at the value a scripted fault gives it, and is judged
// against the row's limits. The soak compares the program's alerts with what this predicts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace soak {

// How a row's status is decided on the Winbond family.
enum class RowRule : uint8_t {
  Window,       // outside the chip's low..high limits
  NoReading,    // a negative rail the chip does not measure: never in alarm
  Battery,      // below 1500 mV; on chip ids 0x10 and 0x11 the chipset's battery-fail bit
  AboveHigh,    // a temperature above its high limit
  BelowLow,     // a fan below its low limit
};

struct AlarmRow {
  const char* label;      // as the page shows it and its alert names it
  const char* sensorKey;  // the board file's input in [chip.sensors]
  RowRule rule;
  int32_t index;          // voltage input, temperature channel or fan number
  int32_t cpu;            // 1 or 2: read only while that CPU is present; 0: always read
  const char* alertFormat;
};

// The page's rows in the order one refresh reads them: voltages, temperatures, fans.
std::span<const AlarmRow> PageRows();

// One [[chip.faults]] entry.
struct Fault {
  double atS = 0;
  double value = 0;
  double forS = -1;   // < 0: for ever
  double everyS = 0;  // <= 0: once
  bool ActiveAt(double seconds) const;
};

// One input of the board: where it sits and what the faults make of it.
struct InputSchedule {
  double nominal = 0;      // an input the board does not give reads 0
  double driftAmplitude = 0;
  std::vector<Fault> faults;
  // The value at `seconds`: the last active fault in file order, else the nominal value (the
  // drift is judged separately, see Board::CheckJudgeable).
  double ValueAt(double seconds) const;
};

// The limits a row is judged against, in the row's unit, as the hardware holds them.
struct RowLimits {
  double low = 0;
  double high = 0;
};

class Board {
 public:
  // Reads the board's chip section; nullopt and *error for a board the soak cannot judge (no
  // chip, a chip other than the Winbond family's, a file that does not parse).
  static std::optional<Board> Load(const std::string& path, std::string* error);

  const InputSchedule& Input(const std::string& sensorKey) const;
  // Whether `row` is in alarm at `seconds` of simulated time.
  bool InAlarm(const AlarmRow& row, const RowLimits& limits, double seconds) const;
  // Whether every value a row can take (its faults, and the nominal value with the drift's full
  // swing) lies clearly on one side of its limits, so that the chip's quantisation cannot turn
  // the judgement; otherwise *why names the row and the value.
  bool CheckJudgeable(const AlarmRow& row, const RowLimits& limits, std::string* why) const;

 private:
  // The older chips (ids 0x10, 0x11) have no battery input: the row follows bit 1 of port 0x4032.
  bool BatteryFailBitDecides() const { return m_chipId == 0x10 || m_chipId == 0x11; }

  std::map<std::string, InputSchedule> m_inputs;
  InputSchedule m_absent;
  int64_t m_chipId = 0x30;
  bool m_batteryFailed = false;
};

}  // namespace soak
