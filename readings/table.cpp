// The table of the board's readings and its lookups.
#include "table.h"

#include <array>
#include <vector>

namespace readings {
namespace {

// The temperature thresholds and fan low limits a user may set, in the Setting dialog's up-downs
// and through mbsensors --set alike.
constexpr LimitRange kTemperatureLimits{0, 200};
constexpr LimitRange kFanLowLimits{2657, 7000};

constexpr auto V = Kind::Voltage;
constexpr auto T = Kind::Temperature;
constexpr auto F = Kind::Fan;

// Voltage input n has alarm source and beep switch n + 1; the temperature and fan numbers follow
// the library's status and beep tables. Fans 4 and 5 exist only on BIOS-supplied boards, which
// have no beep switches.
constexpr std::array<Row, 17> kRows{{
    // kind, id, label, index, alarm, beep, cpu, negated, shown, limitRegisters, onHardwarePage,
    // settable
    {V, "vcore_a", "VCoreA", 0, 1, 1, Cpu::A, false, ShownWhen::NonZero, true, true, {}},
    {V, "vcore_b", "VCoreB", 1, 2, 2, Cpu::B, false, ShownWhen::NonZero, true, true, {}},
    {V, "v3_3", "+3.3V", 2, 3, 3, Cpu::None, false, ShownWhen::NonZero, true, true, {}},
    {V, "v5", "+ 5V", 3, 4, 4, Cpu::None, false, ShownWhen::NonZero, true, true, {}},
    {V, "v12", "+12V", 4, 5, 5, Cpu::None, false, ShownWhen::NonZero, true, true, {}},
    {V, "vn12", "-12V", 5, 6, 6, Cpu::None, true, ShownWhen::NonZero, true, true, {}},
    {V, "vn5", "- 5V", 6, 7, 7, Cpu::None, true, ShownWhen::NonZero, true, true, {}},
    {V, "vbat", "Battery", 7, 8, 8, Cpu::None, false, ShownWhen::NonZero, false, true, {}},
    {T, "temp1", "System Temp.", 1, 12, 12, Cpu::None, false, ShownWhen::Valid, true, false,
     kTemperatureLimits},
    {T, "temp2", "CPU A Temp.", 2, 14, 13, Cpu::A, false, ShownWhen::Always, true, true,
     kTemperatureLimits},
    {T, "temp3", "CPU B Temp.", 3, 15, 14, Cpu::B, false, ShownWhen::Always, true, true,
     kTemperatureLimits},
    {F, "fan1", "CPU A Fan", 1, 9, 9, Cpu::A, false, ShownWhen::Always, true, true, kFanLowLimits},
    {F, "fan2", "CPU B Fan", 2, 10, 10, Cpu::B, false, ShownWhen::Always, true, true,
     kFanLowLimits},
    {F, "fan3", "Fan 3", 3, 11, 11, Cpu::None, false, ShownWhen::Valid, true, false, kFanLowLimits},
    {F, "fan4", "Fan 4", 4, 80, 0, Cpu::None, false, ShownWhen::Valid, true, false, {}},
    {F, "fan5", "Fan 5", 5, 81, 0, Cpu::None, false, ShownWhen::Valid, true, false, {}},
    {Kind::Intrusion, "intrusion", "Intrusion", 0, 16, 0, Cpu::None, false, ShownWhen::Always,
     false, false, {}},
}};

}  // namespace

std::span<const Row> Rows() { return kRows; }

const Row* FindRow(std::string_view id) {
  for (const Row& row : kRows)
    if (id == row.id) return &row;
  return nullptr;
}

const Row* FindRow(Kind kind, int32_t index) {
  for (const Row& row : kRows)
    if (row.kind == kind && row.index == index) return &row;
  return nullptr;
}

const Row* CpuRow(Kind kind, Cpu cpu) {
  if (cpu == Cpu::None) return nullptr;
  for (const Row& row : kRows)
    if (row.kind == kind && row.cpu == cpu) return &row;
  return nullptr;
}

std::span<const Row* const> HardwarePageRows(Kind kind) {
  // Built once: the page asks on every refresh.
  static const std::array<std::vector<const Row*>, 4> kLists = [] {
    std::array<std::vector<const Row*>, 4> lists;
    for (const Row& row : kRows)
      if (row.onHardwarePage) lists[static_cast<size_t>(row.kind)].push_back(&row);
    return lists;
  }();
  return kLists[static_cast<size_t>(kind)];
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Voltage: return "voltage";
    case Kind::Temperature: return "temperature";
    case Kind::Fan: return "fan";
    case Kind::Intrusion: return "intrusion";
  }
  return "";
}

}  // namespace readings
