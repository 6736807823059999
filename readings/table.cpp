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
    {.kind = V, .id = "vcore_a", .label = "VCoreA", .index = 0, .alarmIndex = 1, .beepIndex = 1,
     .cpu = Cpu::A, .negated = false, .shown = ShownWhen::NonZero, .limitRegisters = true,
     .onHardwarePage = true},
    {.kind = V, .id = "vcore_b", .label = "VCoreB", .index = 1, .alarmIndex = 2, .beepIndex = 2,
     .cpu = Cpu::B, .negated = false, .shown = ShownWhen::NonZero, .limitRegisters = true,
     .onHardwarePage = true},
    {.kind = V, .id = "v3_3", .label = "+3.3V", .index = 2, .alarmIndex = 3, .beepIndex = 3,
     .cpu = Cpu::None, .negated = false, .shown = ShownWhen::NonZero, .limitRegisters = true,
     .onHardwarePage = true},
    {.kind = V, .id = "v5", .label = "+ 5V", .index = 3, .alarmIndex = 4, .beepIndex = 4,
     .cpu = Cpu::None, .negated = false, .shown = ShownWhen::NonZero, .limitRegisters = true,
     .onHardwarePage = true},
    {.kind = V, .id = "v12", .label = "+12V", .index = 4, .alarmIndex = 5, .beepIndex = 5,
     .cpu = Cpu::None, .negated = false, .shown = ShownWhen::NonZero, .limitRegisters = true,
     .onHardwarePage = true},
    {.kind = V, .id = "vn12", .label = "-12V", .index = 5, .alarmIndex = 6, .beepIndex = 6,
     .cpu = Cpu::None, .negated = true, .shown = ShownWhen::NonZero, .limitRegisters = true,
     .onHardwarePage = true},
    {.kind = V, .id = "vn5", .label = "- 5V", .index = 6, .alarmIndex = 7, .beepIndex = 7,
     .cpu = Cpu::None, .negated = true, .shown = ShownWhen::NonZero, .limitRegisters = true,
     .onHardwarePage = true},
    {.kind = V, .id = "vbat", .label = "Battery", .index = 7, .alarmIndex = 8, .beepIndex = 8,
     .cpu = Cpu::None, .negated = false, .shown = ShownWhen::NonZero, .limitRegisters = false,
     .onHardwarePage = true},
    {.kind = T, .id = "temp1", .label = "System Temp.", .index = 1, .alarmIndex = 12,
     .beepIndex = 12, .cpu = Cpu::None, .negated = false, .shown = ShownWhen::Valid,
     .limitRegisters = true, .onHardwarePage = false, .settable = kTemperatureLimits},
    {.kind = T, .id = "temp2", .label = "CPU A Temp.", .index = 2, .alarmIndex = 14,
     .beepIndex = 13, .cpu = Cpu::A, .negated = false, .shown = ShownWhen::Always,
     .limitRegisters = true, .onHardwarePage = true, .settable = kTemperatureLimits},
    {.kind = T, .id = "temp3", .label = "CPU B Temp.", .index = 3, .alarmIndex = 15,
     .beepIndex = 14, .cpu = Cpu::B, .negated = false, .shown = ShownWhen::Always,
     .limitRegisters = true, .onHardwarePage = true, .settable = kTemperatureLimits},
    {.kind = F, .id = "fan1", .label = "CPU A Fan", .index = 1, .alarmIndex = 9, .beepIndex = 9,
     .cpu = Cpu::A, .negated = false, .shown = ShownWhen::Always, .limitRegisters = true,
     .onHardwarePage = true, .settable = kFanLowLimits},
    {.kind = F, .id = "fan2", .label = "CPU B Fan", .index = 2, .alarmIndex = 10, .beepIndex = 10,
     .cpu = Cpu::B, .negated = false, .shown = ShownWhen::Always, .limitRegisters = true,
     .onHardwarePage = true, .settable = kFanLowLimits},
    {.kind = F, .id = "fan3", .label = "Fan 3", .index = 3, .alarmIndex = 11, .beepIndex = 11,
     .cpu = Cpu::None, .negated = false, .shown = ShownWhen::Valid, .limitRegisters = true,
     .onHardwarePage = false, .settable = kFanLowLimits},
    {.kind = F, .id = "fan4", .label = "Fan 4", .index = 4, .alarmIndex = 80, .beepIndex = 0,
     .cpu = Cpu::None, .negated = false, .shown = ShownWhen::Valid, .limitRegisters = true,
     .onHardwarePage = false},
    {.kind = F, .id = "fan5", .label = "Fan 5", .index = 5, .alarmIndex = 81, .beepIndex = 0,
     .cpu = Cpu::None, .negated = false, .shown = ShownWhen::Valid, .limitRegisters = true,
     .onHardwarePage = false},
    {.kind = Kind::Intrusion, .id = "intrusion", .label = "Intrusion", .index = 0, .alarmIndex = 16,
     .beepIndex = 0, .cpu = Cpu::None, .negated = false, .shown = ShownWhen::Always,
     .limitRegisters = false, .onHardwarePage = false},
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
