// The export entry layer: every export starts with MBS_EXPORT_ENTRY, which takes the library's
// one lock and, in a process whose calls go to the hardware service, hands the call over. The
// table of exports below numbers them for the service's protocol, says what each may do to the
// machine and knows its argument forms, so that a call can be packed, carried and replayed
// without code per export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "mbsense.h"

namespace mbsense {

// The 58 exports in the order of the export list and the extensions after them, each with what it may do to the machine:
//   Reading  reads sensors or the library's own state;
//   Change   writes limits, beep switches, the intrusion latch or a fan output;
//   PortWrite writes an arbitrary I/O port;
//   PortRead reads an arbitrary I/O port;
//   BiosCall calls the BIOS with a function number of the caller's choosing.
// The numbers are part of the service protocol: a row is only ever appended.
#define MBS_EXPORT_LIST(X)                                                                     \
  X(W_pyx_outp, PortWrite) X(W_pyx_outpw, PortWrite) X(W_pyx_outpd, PortWrite)                 \
  X(W_pyx_inp, PortRead) X(W_pyx_inpw, PortRead) X(W_pyx_inpd, PortRead)                       \
  X(W_IsHWM, Reading) X(W_IsQXR, Reading) X(W_IsITE, Reading) X(W_IsMBSENSE, Reading)          \
  X(W_IsDualCPU, Reading) X(W_Get_Version, Reading) X(W_SMI_Test, BiosCall)                    \
  X(W_Get_VINValue, Reading) X(W_Get_VIDVcore, Reading) X(W_Get_VIDVcore1, Reading)            \
  X(W_Get_VIDVcore2, Reading) X(W_Get_VINLimitValue, Reading) X(W_Set_VINLimitValue, Change)   \
  X(W_Get_TempValue, Reading) X(W_Get_TempLimitValue, Reading)                                 \
  X(W_Set_TempLimitValue, Change) X(W_Temp_RtoT, Reading) X(W_Temp_TtoR, Reading)              \
  X(W_Get_FanCount, Reading) X(W_Get_FanLoLimit, Reading) X(W_Set_FanLoLimitValue, Change)     \
  X(W_Get_Status, Reading) X(W_Get_VIN0_Status, Reading) X(W_Get_VIN1_Status, Reading)         \
  X(W_Get_VIN2_Status, Reading) X(W_Get_VIN3_Status, Reading) X(W_Get_VIN4_Status, Reading)    \
  X(W_Get_VIN5_Status, Reading) X(W_Get_VIN6_Status, Reading) X(W_Get_VIN7_Status, Reading)    \
  X(W_Get_Fan1_Status, Reading) X(W_Get_Fan2_Status, Reading) X(W_Get_Fan3_Status, Reading)    \
  X(W_Get_Temp1_Status, Reading) X(W_Get_Temp2_Status, Reading)                                \
  X(W_Get_Temp23_Status, Reading) X(W_Get_Temp3_Status, Reading)                               \
  X(W_Get_Beep_Status, Reading) X(W_Set_Beep_Status, Change) X(W_Get_Battery_Status, Reading)  \
  X(W_Get_CaseO_Status, Reading) X(W_CaseO_Clear, Change) X(QV_IsCalvMainBoard, Reading)       \
  X(QV_IsMSIMainBoard, Reading) X(QV_IsQDIMainBoard, Reading) X(QV_Get_CPUFanCount, Reading)   \
  X(QV_Get_SystemFanValue, Reading) X(QV_Get_CPUTempValue, Reading)                            \
  X(QV_Get_VoltageP12Value, Reading) X(QV_Get_VoltageP5Value, Reading)                         \
  X(QV_Get_VoltageP33Value, Reading) X(QV_Get_VoltageCPUValue, Reading)                      \
  X(MBS_Get_AccessRoad, Reading) X(MBS_Get_PwmCount, Reading) X(MBS_Get_PwmDuty, Reading)       \
  X(MBS_Set_PwmDuty, Change) X(MBS_Get_PwmMode, Reading) X(MBS_Set_PwmMode, Change)

enum class ExportId : uint16_t {
  None = 0,
#define MBS_EXPORT_ID(name, effect) name,
  MBS_EXPORT_LIST(MBS_EXPORT_ID)
#undef MBS_EXPORT_ID
  End
};
inline constexpr size_t kExportCount = static_cast<size_t>(ExportId::End) - 1;

enum class Effect : uint8_t { Reading, Change, PortWrite, PortRead, BiosCall };

// An argument as it crosses a process boundary: a value, or the address of a caller's 32-bit or
// 16-bit variable, which is read before the call and written back after it.
enum class ArgKind : uint8_t { Value, Var32, Var16 };

inline constexpr size_t kMaxArgs = 3;

// One call independent of the export's C signature: its arguments, the values of the variables
// it was given (present: the caller passed an address, not a null pointer) and its result.
struct CallFrame {
  struct Slot {
    int32_t word = 0;   // a value argument, or a 32-bit variable
    uint16_t half = 0;  // a 16-bit variable
    bool present = false;
  };
  ExportId id = ExportId::None;
  Slot slots[kMaxArgs];
  int32_t returned = 0;  // the function's value; 0 for the exports that return nothing
  bool refused = false;  // the route declined the call: the caller's variables stay as they are
};

struct ExportInfo {
  ExportId id;
  const char* name;
  Effect effect;
  uint8_t argCount;
  ArgKind args[kMaxArgs];
  bool returnsValue;
  void (*invoke)(CallFrame& frame);  // runs the export in this process on the frame's arguments
};

// Every export, in ExportId order; nullptr for an id outside the table.
std::span<const ExportInfo> Exports();
const ExportInfo* FindExport(ExportId id);
const ExportInfo* FindExport(uint16_t wireId);

// The one lock of the library: every export holds it for its whole run, so that no two threads
// interleave the index/data or bank sequences of the chip. Recursive, since exports call exports
// (W_Get_Status runs the per-source checks, the facade maps onto the main exports).
std::recursive_mutex& ExportMutex();

// Where a call goes when this process does not own the hardware. Returns false when the call
// could not be delivered: the export then runs here, on a library that attached to nothing,
// and answers as on a machine without monitoring hardware.
struct CallRoute {
  virtual ~CallRoute() = default;
  virtual bool Deliver(CallFrame& frame) = 0;
  // The calls of a pass, in order; delivered[i] as Deliver would have returned for calls[i].
  // By default one by one; a route that can carry them together does.
  virtual void DeliverPass(std::span<CallFrame> calls, std::vector<bool>& delivered) {
    for (size_t i = 0; i < calls.size(); ++i) delivered[i] = Deliver(calls[i]);
  }
};
// The route of the process, or nullptr while the library serves its exports itself.
CallRoute* Route();
void SetRoute(CallRoute* route);

// ---- Passes -----------------------------------------------------------------------------------
// Between MBS_Pass_Begin and MBS_Pass_End a thread's reading exports that return nothing may be
// held back and carried to the route together, in their order; their variables are written by
// MBS_Pass_End at the latest. Any other export carries the calls held so far first, so the order
// of calls never changes. In a process that serves its exports itself nothing is held back.

// True when the export may wait in a pass: a reading that gives its results through its
// variables alone.
bool MayWaitInPass(ExportId id);
// True when a pass is open on this thread.
bool PassOpen();
// Holds the call back, with the addresses of the caller's variables (by slot, null for a value
// argument) that receive its results.
void HoldInPass(const CallFrame& frame, void* const variables[kMaxArgs]);
// Carries the calls held on this thread to the route, writes their results and forgets them.
// The library's lock is held.
void CarryHeldCalls();
bool HasHeldCalls();

// The reason the last export called on this thread was refused, or empty; each export call
// clears it first.
void SetLastRefusal(const char* text, size_t length);
void ClearLastRefusal();
size_t CopyLastRefusal(char* text, size_t size);

// ---- Argument forms, from the C signatures ---------------------------------------------------

template <typename T>
struct ArgTraits;

template <>
struct ArgTraits<int32_t> {
  static constexpr ArgKind kKind = ArgKind::Value;
  static void Pack(CallFrame::Slot& slot, int32_t value) {
    slot.word = value;
    slot.present = true;
  }
  static int32_t Unpack(CallFrame::Slot& slot) { return slot.word; }
  static void WriteBack(int32_t, const CallFrame::Slot&) {}
  static void* Address(int32_t) { return nullptr; }
};

template <>
struct ArgTraits<int32_t*> {
  static constexpr ArgKind kKind = ArgKind::Var32;
  static void Pack(CallFrame::Slot& slot, const int32_t* var) {
    slot.present = var != nullptr;
    slot.word = var ? *var : 0;
  }
  static int32_t* Unpack(CallFrame::Slot& slot) { return slot.present ? &slot.word : nullptr; }
  static void WriteBack(int32_t* var, const CallFrame::Slot& slot) {
    if (var) *var = slot.word;
  }
  static void* Address(int32_t* var) { return var; }
};

template <>
struct ArgTraits<uint16_t*> {
  static constexpr ArgKind kKind = ArgKind::Var16;
  static void Pack(CallFrame::Slot& slot, const uint16_t* var) {
    slot.present = var != nullptr;
    slot.half = var ? *var : 0;
  }
  static uint16_t* Unpack(CallFrame::Slot& slot) { return slot.present ? &slot.half : nullptr; }
  static void WriteBack(uint16_t* var, const CallFrame::Slot& slot) {
    if (var) *var = slot.half;
  }
  static void* Address(uint16_t* var) { return var; }
};

// The outcome of offering a call to the route: handled, with its value, or not (run it here).
template <typename R>
struct Forwarded {
  bool handled = false;
  R value{};
  R get() const { return value; }
};
template <>
struct Forwarded<void> {
  bool handled = false;
  void get() const {}
};

// What the table and the route need of one export, from its result and argument types.
template <typename R, typename... A>
struct SignatureOf {
  static_assert(sizeof...(A) <= kMaxArgs);
  using Result = R;
  static constexpr uint8_t kArgCount = sizeof...(A);
  static constexpr bool kReturnsValue = !std::is_void_v<R>;
  static constexpr ArgKind kArgs[kMaxArgs + 1] = {ArgTraits<A>::kKind..., ArgKind::Value};

  template <typename Fn, size_t... I>
  static void InvokeWith(Fn fn, CallFrame& frame, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
      fn(ArgTraits<A>::Unpack(frame.slots[I])...);
      frame.returned = 0;
    } else {
      frame.returned = static_cast<int32_t>(fn(ArgTraits<A>::Unpack(frame.slots[I])...));
    }
  }
  template <typename Fn>
  static void Invoke(Fn fn, CallFrame& frame) {
    InvokeWith(fn, frame, std::index_sequence_for<A...>{});
  }

  template <typename... P>
  static Forwarded<R> Forward(ExportId id, P... args) {
    static_assert(sizeof...(A) == sizeof...(P));
    ClearLastRefusal();
    CallRoute* route = Route();
    if (route == nullptr) return {};
    CallFrame frame;
    frame.id = id;
    size_t i = 0;
    (ArgTraits<A>::Pack(frame.slots[i++], args), ...);
    if constexpr (std::is_void_v<R>) {
      if (PassOpen() && MayWaitInPass(id)) {
        void* const variables[kMaxArgs + 1] = {ArgTraits<A>::Address(args)..., nullptr};
        HoldInPass(frame, variables);
        return {true};
      }
    }
    // The calls held before this one go first.
    if (HasHeldCalls()) CarryHeldCalls();
    if (!route->Deliver(frame)) return {};
    if (!frame.refused) {
      i = 0;
      (ArgTraits<A>::WriteBack(args, frame.slots[i++]), ...);
    }
    if constexpr (std::is_void_v<R>) {
      return {true};
    } else {
      return {true, static_cast<R>(frame.returned)};
    }
  }
};

template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(A...)> : SignatureOf<R, A...> {};
#if defined(__i386__)
// There the exports' calling convention is part of their type.
template <typename R, typename... A>
struct Signature<R (MBAPI*)(A...)> : SignatureOf<R, A...> {};
#endif

template <typename Fn, typename... P>
auto Forward(Fn, ExportId id, P... args) {
  return Signature<Fn>::Forward(id, args...);
}

}  // namespace mbsense

// The first line of every export: the lock for the whole call, then the route when there is one.
#define MBS_EXPORT_ENTRY(fn, ...)                                                               \
  const std::lock_guard<std::recursive_mutex> mbsExportLock_(::mbsense::ExportMutex());        \
  if (auto mbsForwarded_ =                                                                     \
          ::mbsense::Forward(&fn, ::mbsense::ExportId::fn __VA_OPT__(, ) __VA_ARGS__);         \
      mbsForwarded_.handled)                                                                   \
  return mbsForwarded_.get()
