// What one pass over the sensor library finds: the hardware and every reading with its limits,
// alarm status and beep switch, kept both as the exports wrote them and in their units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library.h"

namespace mbsensors {

enum class SensorKind { Voltage, Temperature, Fan, Intrusion };

struct Hardware {
  int32_t chipKind = 0;        // W_IsHWM
  std::string chipName;        // the kind by name
  std::string access;          // how the library reaches it
  int32_t platformCode = 0;    // what the driver reported
  bool signatureBoard = false; // W_IsQXR
  bool dualCpu = false;        // W_IsDualCPU
  bool makerBoard = false;     // QV_IsCalvMainBoard
  bool cpuA = false, cpuB = false;  // W_Get_VIDVcore(1), (2) non-zero
  int32_t vidA = 0, vidB = 0;  // the requested core voltages, millivolts
  uint16_t libraryVersion = 0;
};

struct Reading {
  SensorKind kind = SensorKind::Voltage;
  std::string id;      // stable name for scripts: "vcore_a", "temp2", "fan1", ...
  std::string label;   // as the monitor program shows it: "VCoreA", "CPU A Temp.", ...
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

Hardware ProbeHardware(const Exports& lib);
// Every reading the hardware has, in display order.
std::vector<Reading> ReadSensors(const Exports& lib, const Hardware& hw);

std::string ChipKindName(int32_t chipKind);

}  // namespace mbsensors
