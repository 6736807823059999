// One pass over the sensor library's exports. Every output starts as a sentinel, since the
// library leaves a variable untouched where the hardware has no such reading.
#include "snapshot.h"

#include <climits>
#include <cstdio>

namespace mbsensors {
namespace {

constexpr int32_t kUntouched = INT32_MIN;

bool IsWinbond(int32_t kind) {
  return kind == 0x110 || kind == 0x111 || kind == 0x121 || kind == 0x130;
}
bool HasChipLimits(int32_t kind) { return IsWinbond(kind) || kind == 0x290; }

// When a row is shown. Voltage rows of a CPU need the CPU and a non-zero reading; temperature
// and fan rows of a CPU are shown whenever the CPU is present; the others whenever the library
// gave a reading (non-zero for voltages, anything but -1 for the rest).
enum class Presence { CpuAReading, CpuBReading, CpuA, CpuB, NonZero, Valid };

struct VoltageRow {
  int input;
  const char* id;
  const char* label;
  int statusIndex;
  int beepIndex;
  bool negative;  // the library reports the magnitude of a negative rail
  Presence presence;
};

// The monitor page's voltage rows: input n has alarm index and beep index n + 1.
constexpr VoltageRow kVoltageRows[] = {
    {0, "vcore_a", "VCoreA", 1, 1, false, Presence::CpuAReading},
    {1, "vcore_b", "VCoreB", 2, 2, false, Presence::CpuBReading},
    {2, "v3_3", "+3.3V", 3, 3, false, Presence::NonZero},
    {3, "v5", "+ 5V", 4, 4, false, Presence::NonZero},
    {4, "v12", "+12V", 5, 5, false, Presence::NonZero},
    {5, "vn12", "-12V", 6, 6, true, Presence::NonZero},
    {6, "vn5", "- 5V", 7, 7, true, Presence::NonZero},
    {7, "vbat", "Battery", 8, 8, false, Presence::NonZero},
};

struct TemperatureRow {
  int channel;
  const char* id;
  const char* label;
  int statusIndex;
  int beepIndex;
  Presence presence;
};

constexpr TemperatureRow kTemperatureRows[] = {
    {1, "temp1", "System Temp.", 12, 12, Presence::Valid},
    {2, "temp2", "CPU A Temp.", 14, 13, Presence::CpuA},
    {3, "temp3", "CPU B Temp.", 15, 14, Presence::CpuB},
};

struct FanRow {
  int fan;
  const char* id;
  const char* label;
  int statusIndex;
  int beepIndex;  // 0: none
  Presence presence;
};

constexpr FanRow kFanRows[] = {
    {1, "fan1", "CPU A Fan", 9, 9, Presence::CpuA},
    {2, "fan2", "CPU B Fan", 10, 10, Presence::CpuB},
    {3, "fan3", "Fan 3", 11, 11, Presence::Valid},
    {4, "fan4", "Fan 4", 80, 0, Presence::Valid},
    {5, "fan5", "Fan 5", 81, 0, Presence::Valid},
};

constexpr int kIntrusionStatusIndex = 16;

bool Shown(Presence presence, const Hardware& hw, int32_t raw) {
  if (raw == kUntouched) return false;
  switch (presence) {
    case Presence::CpuAReading: return hw.cpuA && raw != 0;
    case Presence::CpuBReading: return hw.cpuB && raw != 0;
    case Presence::CpuA: return hw.cpuA;
    case Presence::CpuB: return hw.cpuB;
    case Presence::NonZero: return raw != 0;
    case Presence::Valid: return raw != -1;
  }
  return false;
}

void ReadStatusAndBeep(const Exports& lib, const Hardware& hw, Reading& r) {
  int32_t status = 0;
  lib.W_Get_Status(r.statusIndex, &status);
  r.statusRaw = status;
  if (r.beepIndex != 0 && HasChipLimits(hw.chipKind)) {
    int32_t beep = kUntouched;
    lib.W_Get_Beep_Status(r.beepIndex, &beep);
    if (beep == 0 || beep == 1) r.beepRaw = beep;
  }
}

void AddVoltages(const Exports& lib, const Hardware& hw, std::vector<Reading>& out) {
  for (const VoltageRow& row : kVoltageRows) {
    int32_t mv = kUntouched;
    lib.W_Get_VINValue(row.input, &mv);
    if (!Shown(row.presence, hw, mv)) continue;
    Reading r;
    r.kind = SensorKind::Voltage;
    r.id = row.id;
    r.label = row.label;
    r.index = row.input;
    r.raw = mv;
    r.value = (row.negative ? -mv : mv) / 1000.0;
    r.statusIndex = row.statusIndex;
    r.beepIndex = row.beepIndex;
    // The battery's "limits" are fixed figures, not registers; its alarm is a fixed threshold.
    if (HasChipLimits(hw.chipKind) && row.input < 7) {
      int32_t high = kUntouched, low = kUntouched;
      lib.W_Get_VINLimitValue(row.input, &high, &low);
      if (high != kUntouched && low != kUntouched && high != -1) {
        r.rawHigh = high;
        r.rawLow = low;
        // A negative rail's limits are magnitudes: the larger magnitude is the lower voltage.
        r.high = (row.negative ? -low : high) / 1000.0;
        r.low = (row.negative ? -high : low) / 1000.0;
      }
    }
    ReadStatusAndBeep(lib, hw, r);
    out.push_back(r);
  }
}

void AddTemperatures(const Exports& lib, const Hardware& hw, std::vector<Reading>& out) {
  for (const TemperatureRow& row : kTemperatureRows) {
    int32_t degrees = kUntouched;
    lib.W_Get_TempValue(row.channel, &degrees);
    if (!Shown(row.presence, hw, degrees)) continue;
    Reading r;
    r.kind = SensorKind::Temperature;
    r.id = row.id;
    r.label = row.label;
    r.index = row.channel;
    r.raw = degrees;
    r.value = degrees;
    r.statusIndex = row.statusIndex;
    r.beepIndex = row.beepIndex;
    int32_t high = kUntouched, hyst = kUntouched;
    lib.W_Get_TempLimitValue(row.channel, &high, &hyst);
    if (high != kUntouched && hyst != kUntouched && !(high == -1 && hyst == -1)) {
      r.rawHigh = high;
      r.rawLow = hyst;
      r.high = high;
      r.low = hyst;
    }
    ReadStatusAndBeep(lib, hw, r);
    out.push_back(r);
  }
}

void AddFans(const Exports& lib, const Hardware& hw, std::vector<Reading>& out) {
  for (const FanRow& row : kFanRows) {
    int32_t rpm = kUntouched;
    lib.W_Get_FanCount(row.fan, &rpm);
    if (!Shown(row.presence, hw, rpm)) continue;
    Reading r;
    r.kind = SensorKind::Fan;
    r.id = row.id;
    r.label = row.label;
    r.index = row.fan;
    r.raw = rpm;
    r.value = rpm;
    r.statusIndex = row.statusIndex;
    r.beepIndex = row.beepIndex;
    int32_t low = kUntouched;
    lib.W_Get_FanLoLimit(row.fan, &low);
    if (low != kUntouched && low != -1) {
      r.rawLow = low;
      r.low = low;
    }
    ReadStatusAndBeep(lib, hw, r);
    out.push_back(r);
  }
}

void AddIntrusion(const Exports& lib, const Hardware& hw, std::vector<Reading>& out) {
  if (hw.chipKind == 0) return;
  Reading r;
  r.kind = SensorKind::Intrusion;
  r.id = "intrusion";
  r.label = "Intrusion";
  r.statusIndex = kIntrusionStatusIndex;
  ReadStatusAndBeep(lib, hw, r);
  r.raw = r.statusRaw;
  r.value = r.statusRaw == 1 ? 1 : 0;
  out.push_back(r);
}

// The host bridge's PCI id, read through the library's own port pass-through.
uint32_t HostBridgeId(const Exports& lib) {
  lib.W_pyx_outpd(0xCF8, static_cast<int32_t>(0x80000000u));
  return static_cast<uint32_t>(lib.W_pyx_inpd(0xCFC));
}

std::string AccessPath(const Exports& lib, const Hardware& hw) {
  std::string road;
  if (IsWinbond(hw.chipKind) || hw.chipKind == 0x290) {
    road = HostBridgeId(lib) == 0x70061022u ? "SMBus host of the AMD chipset, address 0x5A"
                                            : "ISA ports 0x295/0x296";
  } else if (hw.chipKind == 0x300) {
    road = "VIA southbridge monitor window (PCI 0:7.4)";
  } else if (hw.chipKind == 0x400) {
    road = "BIOS system-management calls";
  } else {
    road = "none";
  }
  const char* how = hw.platformCode == 1                          ? "processor port instructions"
                    : hw.platformCode == 2 || hw.platformCode == 7 ? "pyxdrv driver"
                                                                   : "no port access";
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s (platform code %d), %s", how, hw.platformCode, road.c_str());
  return buf;
}

}  // namespace

std::string ChipKindName(int32_t chipKind) {
  char buf[96];
  if (IsWinbond(chipKind)) {
    std::snprintf(buf, sizeof buf, "Winbond-family chip, id 0x%02X", chipKind & 0xFF);
    return buf;
  }
  switch (chipKind) {
    case 0x290: return "ITE chip";
    case 0x300: return "VIA southbridge hardware monitor";
    case 0x400: return "readings supplied by the BIOS";
    case 0: return "none";
  }
  std::snprintf(buf, sizeof buf, "unknown (0x%X)", static_cast<unsigned>(chipKind));
  return buf;
}

Hardware ProbeHardware(const Exports& lib) {
  Hardware hw;
  int32_t v = 0;
  lib.W_IsHWM(&v);
  hw.chipKind = v;
  hw.chipName = ChipKindName(hw.chipKind);
  v = 0;
  lib.W_IsQXR(&v);
  hw.signatureBoard = v != 0;
  v = 0;
  lib.W_IsDualCPU(&v);
  hw.dualCpu = v != 0;
  hw.makerBoard = lib.QV_IsCalvMainBoard() == 0;
  hw.vidA = 0;
  lib.W_Get_VIDVcore(1, &hw.vidA);
  hw.vidB = 0;
  lib.W_Get_VIDVcore(2, &hw.vidB);
  hw.cpuA = hw.vidA != 0;
  hw.cpuB = hw.vidB != 0;
  uint16_t version = 0;
  lib.W_Get_Version(&version);
  hw.libraryVersion = version;
  if (lib.S_Platform) {
    int32_t code = 0;
    lib.S_Platform(&code);
    hw.platformCode = code;
  }
  hw.access = AccessPath(lib, hw);
  return hw;
}

std::vector<Reading> ReadSensors(const Exports& lib, const Hardware& hw) {
  std::vector<Reading> out;
  if (hw.chipKind == 0) return out;
  AddVoltages(lib, hw, out);
  AddTemperatures(lib, hw, out);
  AddFans(lib, hw, out);
  AddIntrusion(lib, hw, out);
  return out;
}

}  // namespace mbsensors
