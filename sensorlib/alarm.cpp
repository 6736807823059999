// Alarm status and beep control: W_Get_Status maps an alarm index to a check per road, the
// per-channel checks compare a reading with its limits, the beep exports flip one enable bit.
#include <cstdint>
#include <span>

#include "access.h"
#include "export_table.h"
#include "intrusion.h"
#include "ite_regs.h"
#include "mbsense.h"
#include "roads.h"
#include "state.h"
#include "winbond_regs.h"

namespace mbsense {
namespace {

// What the reading and limit exports leave in a variable they do not write. A limit that was
// never read must not raise an alarm, so every check starts its variables here and reports 0
// when one of them is still here afterwards.
constexpr int32_t kUnread = MBS_UNTOUCHED;
// What the fan and temperature exports write for a fan or a limit the hardware does not have.
constexpr int32_t kAbsent = -1;

int32_t AsStatus(bool alarm) { return alarm ? 1 : 0; }

// The chip roads measure no negative supplies: inputs 5 and 6 read 0 there, which is no
// reading, and compared with the chip's limits it would alarm for as long as limits are set.
bool ChipRoadWithoutReading(int32_t channel) {
  const Road road = CurrentRoad();
  return (road == Road::Winbond || road == Road::Ite) && (channel == 5 || channel == 6);
}

int32_t VoltageStatus(int32_t channel) {
  int32_t highMv = kUnread;
  int32_t lowMv = kUnread;
  int32_t readingMv = kUnread;
  W_Get_VINLimitValue(channel, &highMv, &lowMv);
  W_Get_VINValue(channel, &readingMv);
  // Roads without voltage limits (the southbridge and the BIOS) leave both limits unread.
  if (highMv == kUnread || lowMv == kUnread || readingMv == kUnread) return 0;
  if (ChipRoadWithoutReading(channel)) return 0;
  return AsStatus(readingMv > highMv || readingMv < lowMv);
}

constexpr int32_t kBatteryLowMv = 1500;

int32_t BatteryVoltageStatus() {
  int32_t readingMv = kUnread;
  W_Get_VINValue(7, &readingMv);
  if (readingMv == kUnread) return 0;
  return AsStatus(readingMv < kBatteryLowMv);
}

// The fan comparison. The Winbond road alarms below the limit, the other roads at or below it.
enum class FanRule : uint8_t { BelowLimit, AtOrBelowLimit };

int32_t FanStatus(int32_t fan, FanRule rule) {
  int32_t limitRpm = kUnread;
  int32_t fanRpm = kUnread;
  W_Get_FanLoLimit(fan, &limitRpm);
  W_Get_FanCount(fan, &fanRpm);
  // -1 is a fan the hardware does not have (or a BIOS that does not report it): not a speed.
  if (limitRpm == kUnread || fanRpm == kUnread || limitRpm == kAbsent || fanRpm == kAbsent) {
    return 0;
  }
  return AsStatus(rule == FanRule::BelowLimit ? fanRpm < limitRpm : fanRpm <= limitRpm);
}

int32_t TemperatureStatus(int32_t channel) {
  int32_t highC = kUnread;
  int32_t hysteresisC = kUnread;
  int32_t readingC = kUnread;
  W_Get_TempLimitValue(channel, &highC, &hysteresisC);
  W_Get_TempValue(channel, &readingC);
  // A channel without limit registers leaves its limits unread or reports -1 for both; the
  // hysteresis plays no part otherwise.
  if (highC == kUnread || readingC == kUnread) return 0;
  if (highC == kAbsent && hysteresisC == kAbsent) return 0;
  return AsStatus(readingC > highC);
}

// ---- W_Get_Status: one table per road -------------------------------------------------------

enum class Check : uint8_t {
  None,           // always 0
  Voltage,        // arg: voltage channel, limits and reading compared
  BatteryVolts,   // the battery voltage below 1500 mV
  BatteryByChip,  // Winbond: the battery voltage on chip ids 0x21 and 0x30, else the fail input
  WinbondFan,     // arg: fan, speed below the limit
  SisterFan,      // arg: fan, speed at or below the limit
  Temperature,    // arg: temperature channel, reading above the high limit
  Intrusion,      // the case-open latch of the road
};

struct AlarmEntry {
  int32_t index;
  Check check;
  int32_t arg = 0;
};

struct AlarmRoad {
  std::span<const AlarmEntry> entries;
  int32_t unknownIndex;  // the status of an index outside the table
};

// Indexes 13 and 14 both watch temperature channel 2 on every road.
constexpr AlarmEntry kWinbondAlarms[] = {
    {1, Check::Voltage, 0},      {2, Check::Voltage, 1},      {3, Check::Voltage, 2},
    {4, Check::Voltage, 3},      {5, Check::Voltage, 4},      {6, Check::None},
    {7, Check::None},            {8, Check::BatteryByChip},   {9, Check::WinbondFan, 1},
    {10, Check::WinbondFan, 2},  {11, Check::WinbondFan, 3},  {12, Check::Temperature, 1},
    {13, Check::Temperature, 2}, {14, Check::Temperature, 2}, {15, Check::Temperature, 3},
    {16, Check::Intrusion},
};

constexpr AlarmEntry kIteAlarms[] = {
    {1, Check::Voltage, 0},      {2, Check::Voltage, 1},      {3, Check::Voltage, 2},
    {4, Check::Voltage, 3},      {5, Check::Voltage, 4},      {6, Check::None},
    {7, Check::None},            {8, Check::BatteryVolts},    {9, Check::SisterFan, 1},
    {10, Check::SisterFan, 2},   {11, Check::SisterFan, 3},   {12, Check::Temperature, 1},
    {13, Check::Temperature, 2}, {14, Check::Temperature, 2}, {15, Check::Temperature, 3},
    {16, Check::Intrusion},
};

// The southbridge has no voltage limits and two fans; everything unlisted is 0.
constexpr AlarmEntry kSouthAlarms[] = {
    {9, Check::SisterFan, 1},    {10, Check::SisterFan, 2},   {12, Check::Temperature, 1},
    {13, Check::Temperature, 2}, {14, Check::Temperature, 2}, {15, Check::Temperature, 3},
    {16, Check::Intrusion},
};

// The BIOS reports five fans; fans 4 and 5 sit at indexes 80 and 81.
constexpr AlarmEntry kBiosAlarms[] = {
    {9, Check::SisterFan, 1},    {10, Check::SisterFan, 2},   {11, Check::SisterFan, 3},
    {12, Check::Temperature, 1}, {13, Check::Temperature, 2}, {14, Check::Temperature, 2},
    {15, Check::Temperature, 3}, {16, Check::Intrusion},      {80, Check::SisterFan, 4},
    {81, Check::SisterFan, 5},
};

int32_t RunCheck(const AlarmEntry& entry) {
  switch (entry.check) {
    case Check::None:
      return 0;
    case Check::Voltage:
      return VoltageStatus(entry.arg);
    case Check::BatteryVolts:
      return BatteryVoltageStatus();
    case Check::BatteryByChip: {
      // The older chips have no battery voltage input, only the chipset's fail bit.
      if (!IsOlderWinbond(gState.ChipKind)) return BatteryVoltageStatus();
      int32_t failed = 0;
      W_Get_Battery_Status(&failed);
      return failed;
    }
    case Check::WinbondFan:
      return FanStatus(entry.arg, FanRule::BelowLimit);
    case Check::SisterFan:
      return FanStatus(entry.arg, FanRule::AtOrBelowLimit);
    case Check::Temperature:
      return TemperatureStatus(entry.arg);
    case Check::Intrusion: {
      int32_t opened = 0;
      RoadCaseOpenStatus(&opened);
      return opened;
    }
  }
  return 0;
}

const AlarmRoad* AlarmRoadFor(Road road) {
  static constexpr AlarmRoad kWinbond{kWinbondAlarms, -1};
  static constexpr AlarmRoad kIte{kIteAlarms, -1};
  static constexpr AlarmRoad kSouth{kSouthAlarms, 0};
  static constexpr AlarmRoad kBios{kBiosAlarms, 0};
  switch (road) {
    case Road::Winbond: return &kWinbond;
    case Road::Ite: return &kIte;
    case Road::South: return &kSouth;
    case Road::Bios: return &kBios;
    case Road::None: return nullptr;
  }
  return nullptr;
}

// ---- Beep control ---------------------------------------------------------------------------

using winbond::kRegBeep1;
using winbond::kRegBeep2;
constexpr uint8_t kRegBank4Beep = winbond::kRegBeep3;
constexpr uint8_t kBeepBank = winbond::kBeep3Bank;

// Where a Winbond beep index lives under a board or processor condition.
enum class When : uint8_t { Always, Board5M38WQ4E, Board5M38XQ47, CpuClass1, OldChip };
enum class Where : uint8_t {
  Bit,       // reg, bit in bank 0
  Bank4Bit,  // bit of the third beep register, in bank 4
  Fixed,     // no register: the get yields `value`, the set does nothing
  Nowhere,   // no register: the get leaves its output untouched, the set does nothing
};

struct WinbondBeep {
  int32_t index;
  When when;
  Where where;
  uint8_t reg = 0;
  uint8_t bit = 0;  // mask of the bit
  int32_t value = 0;
};

// The first row whose index and condition hold wins, so a board row precedes its default and the
// board tests run in the order given: Board5M38WQ4E before Board5M38XQ47.
constexpr WinbondBeep kWinbondBeeps[] = {
    {1, When::Always, Where::Bit, kRegBeep1, 0x01},
    {2, When::Always, Where::Bit, kRegBeep1, 0x02},
    {3, When::Always, Where::Bit, kRegBeep1, 0x04},
    {4, When::Always, Where::Bit, kRegBeep1, 0x08},
    {5, When::Always, Where::Bit, kRegBeep2, 0x01},
    {6, When::Always, Where::Bit, kRegBeep2, 0x02},
    {7, When::Always, Where::Bit, kRegBeep2, 0x04},
    {8, When::OldChip, Where::Fixed, 0, 0, 1},
    {8, When::Always, Where::Bank4Bit, kRegBank4Beep, 0x02},
    {9, When::Board5M38WQ4E, Where::Bit, kRegBeep1, 0x80},
    {9, When::Always, Where::Bit, kRegBeep1, 0x40},
    {10, When::Board5M38WQ4E, Where::Bit, kRegBeep1, 0x40},
    {10, When::Board5M38XQ47, Where::Bit, kRegBeep2, 0x01},
    {10, When::Always, Where::Bit, kRegBeep1, 0x80},
    {11, When::Board5M38XQ47, Where::Bit, kRegBeep1, 0x80},
    {11, When::Always, Where::Bit, kRegBeep2, 0x01},
    {12, When::Always, Where::Bit, kRegBeep1, 0x10},
    // Processor class 1 moves the first CPU's temperature beep and leaves the second without one.
    {13, When::CpuClass1, Where::Bit, kRegBeep2, 0x20},
    {13, When::Always, Where::Bit, kRegBeep1, 0x20},
    {14, When::CpuClass1, Where::Nowhere},
    {14, When::Always, Where::Bit, kRegBeep2, 0x20},
    {15, When::Always, Where::Bit, kRegBeep2, 0x10},
    {16, When::OldChip, Where::Fixed, 0, 0, 0},
    {16, When::Always, Where::Bank4Bit, kRegBank4Beep, 0x02},
    {17, When::OldChip, Where::Fixed, 0, 0, 0},
    {17, When::Always, Where::Bank4Bit, kRegBank4Beep, 0x02},
};

bool Holds(When when) {
  switch (when) {
    case When::Always:
      return true;
    case When::Board5M38WQ4E:
      return gState.Board5M38WQ4E != 0;
    case When::Board5M38XQ47:
      return gState.Board5M38XQ47 != 0;
    case When::CpuClass1:
      return gState.CpuClass == 1;
    case When::OldChip:
      return IsOlderWinbond(gState.ChipKind);
  }
  return false;
}

const WinbondBeep* FindWinbondBeep(int32_t index) {
  for (const WinbondBeep& row : kWinbondBeeps) {
    if (row.index == index && Holds(row.when)) return &row;
  }
  return nullptr;
}

// The beep switches' bank select changes only the bank field, bits 0-2, and keeps bits 3-7 as
// they are, as the battery reading's does; the temperature sensors' form differs in the reserved
// bits only (temperature.cpp).
void SelectBank(uint8_t bank) {
  ChipWriteRegMasked(winbond::kRegBankSelect, static_cast<uint8_t>(~winbond::kBankSelectBank),
                     bank);
}

void WriteBeepBit(uint8_t reg, uint8_t bit, bool enable) {
  ChipWriteRegMasked(reg, static_cast<uint8_t>(~bit), enable ? bit : 0);
}

void WinbondGetBeep(int32_t index, int32_t* enabled) {
  const WinbondBeep* row = FindWinbondBeep(index);
  if (row == nullptr) {
    *enabled = -1;
    return;
  }
  switch (row->where) {
    case Where::Bit:
      *enabled = (ChipReadReg(row->reg) & row->bit) ? 1 : 0;
      return;
    case Where::Bank4Bit: {
      SelectBank(kBeepBank);
      const uint8_t code = ChipReadReg(row->reg);
      SelectBank(0);
      *enabled = (code & row->bit) ? 1 : 0;
      return;
    }
    case Where::Fixed:
      *enabled = row->value;
      return;
    case Where::Nowhere:
      return;
  }
}

void WinbondSetBeep(int32_t index, bool enable) {
  const WinbondBeep* row = FindWinbondBeep(index);
  if (row == nullptr) return;
  switch (row->where) {
    case Where::Bit:
      WriteBeepBit(row->reg, row->bit, enable);
      return;
    case Where::Bank4Bit:
      SelectBank(kBeepBank);
      WriteBeepBit(row->reg, row->bit, enable);
      SelectBank(0);
      return;
    case Where::Fixed:
    case Where::Nowhere:
      return;
  }
}

// The ITE chip keeps two shared beep bits in its beep register and the fan beeps in the
// fan-limit registers: a limit of 0xFF is a disabled beep, anything else an enabled one.
using ite::kRegBeep;
constexpr uint8_t kIteFanBeepOn = ite::kFanBeepOn;
constexpr uint8_t kIteFanBeepOff = ite::kFanBeepOff;

enum class IteBeepKind : uint8_t { Bit, FanLimit, Untouched };

struct IteBeep {
  int32_t first;
  int32_t last;
  IteBeepKind kind;
  uint8_t reg;  // Bit: the beep register; FanLimit: the limit register of index `first`
  uint8_t bit = 0;
};

constexpr IteBeep kIteBeeps[] = {
    {1, 8, IteBeepKind::Bit, kRegBeep, ite::kBeepVoltage},
    {16, 16, IteBeepKind::Bit, kRegBeep, ite::kBeepVoltage},
    {9, 11, IteBeepKind::FanLimit, ite::kRegFanLimit[0]},
    {12, 14, IteBeepKind::Bit, kRegBeep, ite::kBeepTemperature},
    {15, 15, IteBeepKind::Untouched, 0},
    {17, 17, IteBeepKind::Untouched, 0},
};

const IteBeep* FindIteBeep(int32_t index) {
  for (const IteBeep& row : kIteBeeps) {
    if (index >= row.first && index <= row.last) return &row;
  }
  return nullptr;
}

uint8_t IteFanLimitRegister(const IteBeep& row, int32_t index) {
  return static_cast<uint8_t>(row.reg + (index - row.first));
}

void IteGetBeep(int32_t index, int32_t* enabled) {
  const IteBeep* row = FindIteBeep(index);
  if (row == nullptr) {
    *enabled = -1;
    return;
  }
  switch (row->kind) {
    case IteBeepKind::Bit:
      *enabled = (ChipReadReg(row->reg) & row->bit) ? 1 : 0;
      return;
    case IteBeepKind::FanLimit:
      *enabled = ChipReadReg(IteFanLimitRegister(*row, index)) != kIteFanBeepOff ? 1 : 0;
      return;
    case IteBeepKind::Untouched:
      return;
  }
}

void IteSetBeep(int32_t index, bool enable) {
  const IteBeep* row = FindIteBeep(index);
  if (row == nullptr) return;
  switch (row->kind) {
    case IteBeepKind::Bit:
      WriteBeepBit(row->reg, row->bit, enable);
      return;
    case IteBeepKind::FanLimit:
      ChipWriteRegMasked(IteFanLimitRegister(*row, index), 0,
                         enable ? kIteFanBeepOn : kIteFanBeepOff);
      return;
    case IteBeepKind::Untouched:
      return;
  }
}

}  // namespace
}  // namespace mbsense

using namespace mbsense;

extern "C" {

MBSENSE_EXPORT void MBAPI W_Get_Status(int32_t index, int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_Status, index, status);
  if (status == nullptr) return;
  *status = 0;
  const AlarmRoad* road = AlarmRoadFor(CurrentRoad());
  if (road == nullptr) return;
  for (const AlarmEntry& entry : road->entries) {
    if (entry.index == index) {
      *status = RunCheck(entry);
      return;
    }
  }
  *status = road->unknownIndex;
}

MBSENSE_EXPORT void MBAPI W_Get_VIN0_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_VIN0_Status, status);
  if (status != nullptr) *status = VoltageStatus(0);
}
MBSENSE_EXPORT void MBAPI W_Get_VIN1_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_VIN1_Status, status);
  if (status != nullptr) *status = VoltageStatus(1);
}
MBSENSE_EXPORT void MBAPI W_Get_VIN2_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_VIN2_Status, status);
  if (status != nullptr) *status = VoltageStatus(2);
}
MBSENSE_EXPORT void MBAPI W_Get_VIN3_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_VIN3_Status, status);
  if (status != nullptr) *status = VoltageStatus(3);
}
MBSENSE_EXPORT void MBAPI W_Get_VIN4_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_VIN4_Status, status);
  if (status != nullptr) *status = VoltageStatus(4);
}
MBSENSE_EXPORT void MBAPI W_Get_VIN5_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_VIN5_Status, status);
  if (status != nullptr) *status = VoltageStatus(5);
}
MBSENSE_EXPORT void MBAPI W_Get_VIN6_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_VIN6_Status, status);
  if (status != nullptr) *status = VoltageStatus(6);
}
MBSENSE_EXPORT void MBAPI W_Get_VIN7_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_VIN7_Status, status);
  if (status != nullptr) *status = BatteryVoltageStatus();
}

MBSENSE_EXPORT void MBAPI W_Get_Fan1_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_Fan1_Status, status);
  if (status != nullptr) *status = FanStatus(1, FanRule::BelowLimit);
}
MBSENSE_EXPORT void MBAPI W_Get_Fan2_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_Fan2_Status, status);
  if (status != nullptr) *status = FanStatus(2, FanRule::BelowLimit);
}
MBSENSE_EXPORT void MBAPI W_Get_Fan3_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_Fan3_Status, status);
  if (status != nullptr) *status = FanStatus(3, FanRule::BelowLimit);
}

MBSENSE_EXPORT void MBAPI W_Get_Temp1_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_Temp1_Status, status);
  if (status != nullptr) *status = TemperatureStatus(1);
}
MBSENSE_EXPORT void MBAPI W_Get_Temp23_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_Temp23_Status, status);
  if (status != nullptr) *status = TemperatureStatus(2);
}
MBSENSE_EXPORT void MBAPI W_Get_Temp2_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_Temp2_Status, status);
  if (status != nullptr) *status = TemperatureStatus(2);
}
MBSENSE_EXPORT void MBAPI W_Get_Temp3_Status(int32_t* status) {
  MBS_EXPORT_ENTRY(W_Get_Temp3_Status, status);
  if (status != nullptr) *status = TemperatureStatus(3);
}

MBSENSE_EXPORT void MBAPI W_Get_Beep_Status(int32_t index, int32_t* enabled) {
  MBS_EXPORT_ENTRY(W_Get_Beep_Status, index, enabled);
  if (enabled == nullptr) return;
  switch (CurrentRoad()) {
    case Road::Winbond: WinbondGetBeep(index, enabled); return;
    case Road::Ite: IteGetBeep(index, enabled); return;
    default: return;  // no beep switches: the output stays untouched
  }
}

MBSENSE_EXPORT void MBAPI W_Set_Beep_Status(int32_t index, int32_t flag) {
  MBS_EXPORT_ENTRY(W_Set_Beep_Status, index, flag);
  const Road road = CurrentRoad();
  if (road != Road::Winbond && road != Road::Ite) return;
  // The master enable goes on before every change, enabling or not, whatever the index.
  // It sits where the Winbond family has it, and is written there on the ITE chip too.
  ChipWriteRegMasked(kRegBeep2, static_cast<uint8_t>(~winbond::kBeep2MasterEnable),
                     winbond::kBeep2MasterEnable);
  const bool enable = flag == 1;  // only exactly 1 enables
  if (road == Road::Winbond) {
    WinbondSetBeep(index, enable);
  } else {
    IteSetBeep(index, enable);
  }
}

}  // extern "C"
