// One pass over the sensor library: the hardware description and every reading of the table
// with its limits, alarm status and beep switch, both as the exports wrote them and in units.
// The single steps of a pass are here too, for a front end that calls the library in an order
// of its own (the hardware page reads each row's status before its value).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exports.h"
#include "table.h"

namespace readings {

struct Hardware {
  int32_t chipKind = 0;        // W_IsHWM
  std::string chipName;        // the kind by name
  std::string access;          // how the library reaches it, in words
  int32_t road = MBS_ROAD_NONE;  // MBS_Get_AccessRoad: the road chosen at load
  int32_t roadPort = 0;          // and its I/O base
  int32_t platformCode = 0;    // what the driver reported
  bool platformKnown = false;  // whether the driver was asked (not by programs that link the library)
  bool signatureBoard = false; // W_IsQXR
  bool dualCpu = false;        // W_IsDualCPU
  bool makerBoard = false;     // QV_IsCalvMainBoard
  bool cpuA = false, cpuB = false;  // W_Get_VIDVcore(1), (2) non-zero
  int32_t vidA = 0, vidB = 0;  // the requested core voltages, millivolts
  uint16_t libraryVersion = 0;
};

struct Reading {
  Kind kind = Kind::Voltage;
  std::string id;      // the row's id: "vcore_a", "temp2", "fan1", ...
  std::string label;   // the row's label, the name people read
  int index = 0;       // voltage input, temperature channel or fan number
  int32_t raw = 0;     // what the reading export wrote: millivolts, degrees or RPM
  double value = 0;    // volts (negative rails negative), degrees Celsius, RPM; 0/1 for intrusion
  // Limits as the exports wrote them (voltage high/low, temperature high/hysteresis, fan low),
  // absent where the hardware keeps none.
  std::optional<int32_t> rawHigh, rawLow;
  std::optional<double> high, low;  // in the reading's unit
  int statusIndex = 0;
  int32_t statusRaw = 0;            // W_Get_Status
  int beepIndex = 0;                // 0: no beep switch for this reading
  std::optional<int32_t> beepRaw;   // W_Get_Beep_Status, absent where the road has none
  bool alarm() const { return statusRaw == 1; }
  std::optional<bool> beep() const {
    if (!beepRaw) return std::nullopt;
    return *beepRaw == 1;
  }
};

struct Snapshot {
  Hardware hardware;
  std::vector<Reading> readings;
};

// The identity and detection exports, once each, in a fixed order.
Hardware ProbeHardware(const Exports& lib);
// Every reading the hardware has, in the table's order; none without monitoring hardware.
std::vector<Reading> ReadSensors(const Exports& lib, const Hardware& hw);
// The same readings' values alone: no limits, alarm statuses or beep switches, and no chassis
// latch (whose reading is its status). For a history, a third of the export calls.
std::vector<Reading> ReadSensorValues(const Exports& lib, const Hardware& hw);

std::string ChipKindName(int32_t chipKind);
// The chip kinds that keep voltage limits and beep switches in registers: the Winbond family
// and the ITE chip.
bool HasLimitRegisters(int32_t chipKind);

// ---- Single steps ----------------------------------------------------------------------------

// The presence rule: a CPU is present when W_Get_VIDVcore reports a non-zero core voltage for
// it. Cpu::None is always present and costs no call.
bool CpuPresent(const Exports& lib, Cpu cpu);
// The row's reading export (W_Get_VINValue, W_Get_TempValue or W_Get_FanCount), or nothing when
// the library left the value untouched. An intrusion row has no reading export: nothing, no call.
std::optional<int32_t> ReadRaw(const Exports& lib, const Row& row);
// W_Get_Status for the row's alarm source; 0 when the library leaves it untouched.
int32_t ReadAlarm(const Exports& lib, const Row& row);
// Whether a reading gets a row, given its CPU's presence and what its reading export wrote.
bool HasRow(const Row& row, bool cpuPresent, std::optional<int32_t> raw);
// The raw reading with its sign: a negated rail's magnitude made negative. Widened, since the
// negation of the most negative 32-bit value does not fit 32 bits.
int64_t SignedRaw(const Row& row, int32_t raw);
// The raw reading in the row's unit: volts, degrees Celsius or RPM.
double ValueInUnit(const Row& row, int32_t raw);

}  // namespace readings
