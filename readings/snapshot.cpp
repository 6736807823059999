// One pass over the sensor library's exports. Every output starts as MBS_UNTOUCHED, since the
// library leaves a variable as it was where the hardware has no such reading.
#include "snapshot.h"

#include <cstdio>

namespace readings {
namespace {

constexpr int32_t kUntouched = MBS_UNTOUCHED;

bool IsWinbond(int32_t kind) {
  switch (kind) {
    case MBS_CHIP_WINBOND_10:
    case MBS_CHIP_WINBOND_11:
    case MBS_CHIP_WINBOND_21:
    case MBS_CHIP_WINBOND_30: return true;
  }
  return false;
}

bool PresentIn(const Hardware& hw, Cpu cpu) {
  switch (cpu) {
    case Cpu::None: return true;
    case Cpu::A: return hw.cpuA;
    case Cpu::B: return hw.cpuB;
  }
  return false;
}

// What the second half of a pass asks for one row: its limits, alarm status and beep switch,
// each preset as the library leaves an output it does not write.
struct RowOutputs {
  int32_t high = kUntouched, low = kUntouched;
  int32_t status = 0;
  int32_t beep = kUntouched;
};

// The limit exports of a reading the chip keeps limits for.
void AskLimits(const Exports& lib, const Hardware& hw, const Row& row, RowOutputs& o) {
  if (!row.limitRegisters) return;
  switch (row.kind) {
    case Kind::Voltage:
      if (HasLimitRegisters(hw.chipKind)) lib.W_Get_VINLimitValue(row.index, &o.high, &o.low);
      return;
    case Kind::Temperature: lib.W_Get_TempLimitValue(row.index, &o.high, &o.low); return;
    case Kind::Fan: lib.W_Get_FanLoLimit(row.index, &o.low); return;
    case Kind::Intrusion: return;
  }
}

// The limits as the exports wrote them, in raw figures and in the reading's unit.
void TakeLimits(const Hardware& hw, const Row& row, const RowOutputs& o, Reading& r) {
  if (!row.limitRegisters) return;
  switch (row.kind) {
    case Kind::Voltage: {
      if (!HasLimitRegisters(hw.chipKind)) return;
      if (o.high == kUntouched || o.low == kUntouched || o.high == -1) return;
      r.rawHigh = o.high;
      r.rawLow = o.low;
      // A negative rail's limits are magnitudes: the larger magnitude is the lower voltage.
      r.high = (row.negated ? -int64_t{o.low} : int64_t{o.high}) / 1000.0;
      r.low = (row.negated ? -int64_t{o.high} : int64_t{o.low}) / 1000.0;
      return;
    }
    case Kind::Temperature: {
      const int32_t hysteresis = o.low;
      if (o.high == kUntouched || hysteresis == kUntouched || (o.high == -1 && hysteresis == -1)) return;
      r.rawHigh = o.high;
      r.rawLow = hysteresis;
      r.high = o.high;
      r.low = hysteresis;
      return;
    }
    case Kind::Fan: {
      if (o.low == kUntouched || o.low == -1) return;
      r.rawLow = o.low;
      r.low = o.low;
      return;
    }
    case Kind::Intrusion: return;
  }
}

void AskStatusAndBeep(const Exports& lib, const Hardware& hw, const Row& row, RowOutputs& o) {
  lib.W_Get_Status(row.alarmIndex, &o.status);
  if (row.beepIndex != 0 && HasLimitRegisters(hw.chipKind)) lib.W_Get_Beep_Status(row.beepIndex, &o.beep);
}

void TakeStatusAndBeep(const RowOutputs& o, Reading& r) {
  r.statusRaw = o.status;
  if (o.beep == 0 || o.beep == 1) r.beepRaw = o.beep;
}

// The reading export of a row with a value, its output preset to untouched.
void AskRaw(const Exports& lib, const Row& row, int32_t* raw) {
  switch (row.kind) {
    case Kind::Voltage: lib.W_Get_VINValue(row.index, raw); break;
    case Kind::Temperature: lib.W_Get_TempValue(row.index, raw); break;
    case Kind::Fan: lib.W_Get_FanCount(row.index, raw); break;
    case Kind::Intrusion: break;
  }
}

// The calls made in its scope may go to the hardware service as one request; their outputs are
// written when it ends.
class PassScope {
 public:
  explicit PassScope(const Exports& lib) : m_lib(lib) {
    if (m_lib.MBS_Pass_Begin && m_lib.MBS_Pass_End) m_lib.MBS_Pass_Begin();
  }
  ~PassScope() {
    if (m_lib.MBS_Pass_Begin && m_lib.MBS_Pass_End) m_lib.MBS_Pass_End();
  }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

 private:
  const Exports& m_lib;
};

// The road the library chose at load, in words; the ports are the library's own answer.
std::string RoadText(const Hardware& hw) {
  char buf[96];
  switch (hw.road) {
    case MBS_ROAD_ISA:
      std::snprintf(buf, sizeof buf, "ISA ports 0x%X/0x%X", static_cast<unsigned>(hw.roadPort),
                    static_cast<unsigned>(hw.roadPort + 1));
      return buf;
    // The monitoring chip answers at the same SMBus address on every board that wires it there.
    case MBS_ROAD_SMBUS: return "SMBus host of the AMD chipset, address 0x5A";
    case MBS_ROAD_SOUTH: return "VIA southbridge monitor window (PCI 0:7.4)";
    case MBS_ROAD_BIOS: return "BIOS system-management calls";
  }
  return "none";
}

std::string AccessPath(const Hardware& hw) {
  // Without the driver's answer only the road is known, not how its ports are reached.
  if (!hw.platformKnown) return RoadText(hw);
  const char* how = hw.platformCode == 1                          ? "processor port instructions"
                    : hw.platformCode == 2 || hw.platformCode == 7 ? "pyxdrv driver"
                                                                   : "no port access";
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s (platform code %d), %s", how, hw.platformCode,
                RoadText(hw).c_str());
  return buf;
}

}  // namespace

bool HasLimitRegisters(int32_t chipKind) { return IsWinbond(chipKind) || chipKind == MBS_CHIP_ITE; }

std::string ChipKindName(int32_t chipKind) {
  char buf[96];
  if (IsWinbond(chipKind)) {
    std::snprintf(buf, sizeof buf, "Winbond-family chip, id 0x%02X", chipKind & 0xFF);
    return buf;
  }
  switch (chipKind) {
    case MBS_CHIP_ITE: return "ITE chip";
    case MBS_CHIP_VIA_SOUTH: return "VIA southbridge hardware monitor";
    case MBS_CHIP_BIOS: return "readings supplied by the BIOS";
    case MBS_CHIP_NONE: return "none";
  }
  std::snprintf(buf, sizeof buf, "unknown (0x%X)", static_cast<unsigned>(chipKind));
  return buf;
}

bool CpuPresent(const Exports& lib, Cpu cpu) {
  if (cpu == Cpu::None) return true;
  int32_t vid = 0;
  lib.W_Get_VIDVcore(static_cast<int32_t>(cpu), &vid);
  return vid != 0;
}

std::optional<int32_t> ReadRaw(const Exports& lib, const Row& row) {
  int32_t raw = kUntouched;
  switch (row.kind) {
    case Kind::Voltage: lib.W_Get_VINValue(row.index, &raw); break;
    case Kind::Temperature: lib.W_Get_TempValue(row.index, &raw); break;
    case Kind::Fan: lib.W_Get_FanCount(row.index, &raw); break;
    case Kind::Intrusion: return std::nullopt;
  }
  if (raw == kUntouched) return std::nullopt;
  return raw;
}

int32_t ReadAlarm(const Exports& lib, const Row& row) {
  int32_t status = 0;
  lib.W_Get_Status(row.alarmIndex, &status);
  return status;
}

bool HasRow(const Row& row, bool cpuPresent, std::optional<int32_t> raw) {
  if (!cpuPresent || !raw) return false;
  switch (row.shown) {
    case ShownWhen::Always: return true;
    case ShownWhen::NonZero: return *raw != 0;
    case ShownWhen::Valid: return *raw != -1;
  }
  return false;
}

int64_t SignedRaw(const Row& row, int32_t raw) {
  return row.negated ? -int64_t{raw} : int64_t{raw};
}

double ValueInUnit(const Row& row, int32_t raw) {
  const double value = static_cast<double>(SignedRaw(row, raw));
  return row.kind == Kind::Voltage ? value / 1000.0 : value;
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
    hw.platformKnown = true;
  }
  int32_t road = MBS_ROAD_NONE, port = 0;
  lib.MBS_Get_AccessRoad(&road, &port);
  hw.road = road;
  hw.roadPort = port;
  hw.access = AccessPath(hw);
  return hw;
}

namespace {

// In two halves, each one request through the hardware service: first every reading's value,
// then, for the readings that have a row (and the chassis latch), their limits, alarm status and
// beep switch. In-process the same calls run in the same order.
std::vector<Reading> ReadPass(const Exports& lib, const Hardware& hw, bool valuesOnly) {
  std::vector<Reading> out;
  if (hw.chipKind == MBS_CHIP_NONE) return out;
  const auto rows = Rows();
  std::vector<int32_t> raws(rows.size(), kUntouched);
  {
    const PassScope pass(lib);
    for (size_t i = 0; i < rows.size(); ++i) AskRaw(lib, rows[i], &raws[i]);
  }
  std::vector<const Row*> shown;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (valuesOnly && row.kind == Kind::Intrusion) continue;
    Reading r;
    r.kind = row.kind;
    r.id = row.id;
    r.label = row.label;
    r.index = row.index;
    r.statusIndex = row.alarmIndex;
    r.beepIndex = row.beepIndex;
    if (row.kind != Kind::Intrusion) {
      const std::optional<int32_t> raw =
          raws[i] == kUntouched ? std::nullopt : std::optional<int32_t>(raws[i]);
      if (!HasRow(row, PresentIn(hw, row.cpu), raw)) continue;
      r.raw = *raw;
      r.value = ValueInUnit(row, *raw);
    }
    out.push_back(r);
    shown.push_back(&row);
  }
  if (valuesOnly) return out;
  std::vector<RowOutputs> outputs(shown.size());
  {
    const PassScope pass(lib);
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i]->kind != Kind::Intrusion) AskLimits(lib, hw, *shown[i], outputs[i]);
      AskStatusAndBeep(lib, hw, *shown[i], outputs[i]);
    }
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    Reading& r = out[i];
    TakeLimits(hw, *shown[i], outputs[i], r);
    TakeStatusAndBeep(outputs[i], r);
    if (shown[i]->kind == Kind::Intrusion) {
      // The latch has no reading export: its alarm status is its reading.
      r.raw = r.statusRaw;
      r.value = r.statusRaw == 1 ? 1 : 0;
    }
  }
  return out;
}

}  // namespace

std::vector<Reading> ReadSensors(const Exports& lib, const Hardware& hw) {
  return ReadPass(lib, hw, false);
}

std::vector<Reading> ReadSensorValues(const Exports& lib, const Hardware& hw) {
  return ReadPass(lib, hw, true);
}

}  // namespace readings
