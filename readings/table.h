// The board's readings as the sensor library serves them: one row per reading with every fact a
// front end needs (label, kind, library indexes, the CPU it belongs to, when it has a row, the
// range a user may set its limit to). Front ends keep only their own presentation; nothing here
// touches the hardware.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace readings {

enum class Kind { Voltage, Temperature, Fan, Intrusion };

// The processor a reading belongs to. The value is the processor number W_Get_VIDVcore takes.
enum class Cpu : int32_t { None = 0, A = 1, B = 2 };

// When a reading of a present CPU (or of no CPU) has a row. A value the library left untouched
// never has one.
enum class ShownWhen {
  Always,   // every value the library writes
  NonZero,  // a rail that reads 0 is not wired on this board
  Valid,    // -1 is the library's answer for a sensor the hardware does not have
};

// Inclusive bounds of a limit a user may set, in the reading's unit (degrees, RPM).
struct LimitRange {
  int32_t lowest;
  int32_t highest;
  constexpr bool Contains(int64_t value) const { return value >= lowest && value <= highest; }
};

struct Row {
  Kind kind;
  const char* id;       // stable name for scripts and metrics: "vcore_a", "temp2", "fan1"
  const char* label;    // the name people read, as the hardware page shows it
  int32_t index;        // voltage input, temperature channel or fan number; 0 for intrusion
  int32_t alarmIndex;   // the source number of W_Get_Status
  int32_t beepIndex;    // the switch of W_Get_Beep_Status and W_Set_Beep_Status; 0: none
  Cpu cpu;              // a row of an absent CPU is skipped before its status is read
  bool negated;         // the library reports this negative rail as a magnitude
  ShownWhen shown;
  bool limitRegisters;  // the chip holds limits for it (the battery's are fixed figures)
  bool onHardwarePage;  // one of the rows of the monitor program's hardware page
  std::optional<LimitRange> settable = std::nullopt;  // the limit a user may change, and its range
};

// Every reading in display order: voltages by input, temperatures by channel, fans by number,
// the intrusion latch last.
std::span<const Row> Rows();

// The row with this id, or nullptr.
const Row* FindRow(std::string_view id);
// The row of this kind and index (input, channel, fan number), or nullptr.
const Row* FindRow(Kind kind, int32_t index);
// A CPU's own row of a kind (its core voltage, temperature or fan), or nullptr for Cpu::None.
const Row* CpuRow(Kind kind, Cpu cpu);

// The hardware page's rows of one list (voltages, temperatures or fans), in table order.
std::span<const Row* const> HardwarePageRows(Kind kind);

// The beep switches a user may turn on or off, by beep index.
inline constexpr int32_t kFirstBeepIndex = 1, kLastBeepIndex = 17;

// The stable id of a kind for documents and metrics: "voltage", "temperature", "fan", "intrusion".
const char* KindName(Kind kind);

}  // namespace readings
