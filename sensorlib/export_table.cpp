// The table of exports, the library's lock, the route of a process whose calls go to the
// hardware service, and the last refusal of each thread.
#include "export_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace mbsense {
namespace {

template <auto Fn>
void InvokeExport(CallFrame& frame) {
  Signature<decltype(Fn)>::Invoke(Fn, frame);
}

template <auto Fn>
constexpr ExportInfo Row(ExportId id, const char* name, Effect effect) {
  using S = Signature<decltype(Fn)>;
  return {id,          name,           effect,           S::kArgCount,
          {S::kArgs[0], S::kArgs[1], S::kArgs[2]}, S::kReturnsValue, &InvokeExport<Fn>};
}

constexpr ExportInfo kExports[] = {
#define MBS_EXPORT_ROW(name, effect) Row<&::name>(ExportId::name, #name, Effect::effect),
    MBS_EXPORT_LIST(MBS_EXPORT_ROW)
#undef MBS_EXPORT_ROW
};
static_assert(std::size(kExports) == kExportCount);
static_assert(kExportCount == 64);  // the 58, MBS_Get_AccessRoad and the five PWM exports

std::atomic<CallRoute*> g_route{nullptr};

// A call held in this thread's open pass, and where its results go.
struct HeldCall {
  CallFrame frame;
  void* variables[kMaxArgs] = {};
};
thread_local int t_passDepth = 0;
thread_local std::vector<HeldCall> t_held;

// Runs the call on this process's own library, past the route: it answers as without hardware.
void RunHere(CallFrame& frame) {
  CallRoute* route = Route();
  SetRoute(nullptr);  // the library's lock is held: no other thread sees the gap
  if (const ExportInfo* info = FindExport(frame.id)) info->invoke(frame);
  SetRoute(route);
}

void WriteResults(const HeldCall& held) {
  const ExportInfo* info = FindExport(held.frame.id);
  if (info == nullptr || held.frame.refused) return;
  for (uint8_t i = 0; i < info->argCount; ++i) {
    void* variable = held.variables[i];
    if (variable == nullptr || !held.frame.slots[i].present) continue;
    if (info->args[i] == ArgKind::Var32) *static_cast<int32_t*>(variable) = held.frame.slots[i].word;
    if (info->args[i] == ArgKind::Var16) *static_cast<uint16_t*>(variable) = held.frame.slots[i].half;
  }
}

// A refusal is one line said by the service; longer text is cut.
constexpr size_t kMaxRefusal = 255;
thread_local char t_refusal[kMaxRefusal + 1] = {};
thread_local size_t t_refusalLength = 0;

}  // namespace

std::span<const ExportInfo> Exports() { return kExports; }

const ExportInfo* FindExport(ExportId id) { return FindExport(static_cast<uint16_t>(id)); }

const ExportInfo* FindExport(uint16_t wireId) {
  if (wireId == 0 || wireId > kExportCount) return nullptr;
  return &kExports[wireId - 1];
}

std::recursive_mutex& ExportMutex() {
  // Never destroyed: the detach of the shared library runs from an ELF destructor, after static
  // destructors, and takes the lock too.
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

CallRoute* Route() { return g_route.load(std::memory_order_acquire); }

bool MayWaitInPass(ExportId id) {
  const ExportInfo* info = FindExport(id);
  return info != nullptr && info->effect == Effect::Reading && !info->returnsValue;
}

bool PassOpen() { return t_passDepth > 0; }

bool HasHeldCalls() { return !t_held.empty(); }

void HoldInPass(const CallFrame& frame, void* const variables[kMaxArgs]) {
  HeldCall held;
  held.frame = frame;
  for (size_t i = 0; i < kMaxArgs; ++i) held.variables[i] = variables[i];
  t_held.push_back(held);
}

void CarryHeldCalls() {
  std::vector<HeldCall> held;
  held.swap(t_held);
  if (held.empty()) return;
  std::vector<CallFrame> frames;
  frames.reserve(held.size());
  for (const HeldCall& call : held) frames.push_back(call.frame);
  std::vector<bool> delivered(frames.size(), false);
  if (CallRoute* route = Route()) route->DeliverPass(frames, delivered);
  for (size_t i = 0; i < held.size(); ++i) {
    held[i].frame = frames[i];
    if (!delivered[i]) {
      held[i].frame.refused = false;
      RunHere(held[i].frame);
    }
    WriteResults(held[i]);
  }
}

void SetRoute(CallRoute* route) { g_route.store(route, std::memory_order_release); }

void SetLastRefusal(const char* text, size_t length) {
  length = std::min(length, kMaxRefusal);
  std::memcpy(t_refusal, text, length);
  // One line: a line break in the text ends it.
  for (size_t i = 0; i < length; ++i) {
    if (t_refusal[i] == '\n' || t_refusal[i] == '\r' || t_refusal[i] == '\0') {
      length = i;
      break;
    }
  }
  t_refusal[length] = '\0';
  t_refusalLength = length;
}

void ClearLastRefusal() {
  t_refusal[0] = '\0';
  t_refusalLength = 0;
}

size_t CopyLastRefusal(char* text, size_t size) {
  if (text != nullptr && size > 0) {
    const size_t n = std::min(t_refusalLength, size - 1);
    std::memcpy(text, t_refusal, n);
    text[n] = '\0';
  }
  return t_refusalLength;
}

}  // namespace mbsense

extern "C" MBSENSE_EXPORT void MBAPI MBS_Pass_Begin(void) {
  const std::lock_guard lock(mbsense::ExportMutex());
  ++mbsense::t_passDepth;
}

extern "C" MBSENSE_EXPORT void MBAPI MBS_Pass_End(void) {
  const std::lock_guard lock(mbsense::ExportMutex());
  if (mbsense::t_passDepth > 0) --mbsense::t_passDepth;
  if (mbsense::t_passDepth == 0) mbsense::CarryHeldCalls();
}

extern "C" MBSENSE_EXPORT int32_t MBAPI MBS_Get_LastRefusal(char* text, int32_t size) {
  const size_t room = size > 0 ? static_cast<size_t>(size) : 0;
  return static_cast<int32_t>(mbsense::CopyLastRefusal(room > 0 ? text : nullptr, room));
}
