// Attach and detach of the library: the platform code decides driver or direct access, the BIOS
// area yields the signature block and the board identifiers, and LibraryInit detects the
// monitoring hardware, the processor class and a second processor.
#include "attach.h"

#include <cstddef>
#include <string_view>

#include "access.h"
#include "bios_area.h"
#include "detect.h"
#include "mbsense.h"
#include "port_grant.h"
#include "pyxdrv.h"
#include "state.h"

namespace mbsense {
namespace {

// The device each driver call names: its identifier, a temporary file and a device name. pyxdrv
// reaches the hardware without creating either and ignores both strings; the library passes them
// unchanged so that every driver call carries the same arguments as before.
constexpr const char* kPortDriverPath = "c:\\pyxdio.tmp";
constexpr const char* kPortDriverName = "pyxdio1";
constexpr const char* kMapDriverPath = "c:\\mapmem.tmp";
constexpr const char* kMapDriverName = "mapmem1";
constexpr int32_t kPortDriverId = 103;
constexpr int32_t kMapDriverId = 102;

constexpr int32_t kPlatformDirect = 1;
constexpr bool IsDriverPlatform(int32_t code) { return code == 2 || code == 7; }

using bios::kIdentifierA;
using bios::kIdentifierB;
constexpr uint32_t kIdentifierWindowBytes = bios::kIdentifierBytes;
constexpr uint32_t kBiosAreaStart = bios::kAreaStart;
// The driver maps 0xFFFF bytes (one short of the area); the direct path sees the whole area.
constexpr uint32_t kBiosWindowBytes = bios::kAreaBytes - 1;
constexpr uint32_t kBiosAreaBytes = bios::kAreaBytes;

using bios::kBlockAlignment;
using bios::kSignature;
constexpr uint32_t kSmiPortOffset = bios::kBlockSmiPort;
constexpr uint32_t kSmiCodeOffset = bios::kBlockSmiCode;
constexpr uint32_t kBlockBytesRead = kSmiCodeOffset + 1;
constexpr uint8_t kQueryFunction = bios::kSmiQuery;

// A piece of the BIOS area the library may read: `length` bytes, or none when not mapped.
struct BiosWindow {
  const volatile uint8_t* bytes = nullptr;
  uint32_t length = 0;

  bool Holds(uint32_t offset, uint32_t count) const {
    return bytes != nullptr && offset <= length && count <= length - offset;
  }
  uint32_t Byte(uint32_t offset) const { return bytes[offset]; }
  uint32_t Word(uint32_t offset) const { return Byte(offset) | Byte(offset + 1) << 8; }
  uint32_t Dword(uint32_t offset) const { return Word(offset) | Word(offset + 2) << 16; }
  bool StartsWith(std::string_view text) const {
    if (!Holds(0, static_cast<uint32_t>(text.size()))) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (Byte(static_cast<uint32_t>(i)) != static_cast<uint8_t>(text[i])) return false;
    }
    return true;
  }
};

struct BiosView {
  BiosWindow idA;   // 0xFECE0
  BiosWindow idB;   // 0xFF4F0
  BiosWindow area;  // from 0xF0000
};

BiosView MapDriverWindows() {
  const volatile uint8_t* idA = nullptr;
  const volatile uint8_t* idB = nullptr;
  const volatile uint8_t* area = nullptr;
  MapMem_Phys_To_Linear(kIdentifierA, 0, kIdentifierWindowBytes, &idA);
  MapMem_Phys_To_Linear(kIdentifierB, 0, kIdentifierWindowBytes, &idB);
  MapMem_Phys_To_Linear(kBiosAreaStart, 0, kBiosWindowBytes, &area);
  return {{idA, kIdentifierWindowBytes}, {idB, kIdentifierWindowBytes}, {area, kBiosWindowBytes}};
}

// Driver path: the port driver stays open until detach, the mapping driver only while mapping;
// its windows stay readable after it closes.
BiosView OpenDriver() {
  gState.UseDriver = 1;
  Pre_Open_Device(kPortDriverId, kPortDriverPath, kPortDriverName);
  PyxDio_Open();
  Pre_Open_Device(kMapDriverId, kMapDriverPath, kMapDriverName);
  MapMem_Open();
  const BiosView view = MapDriverWindows();
  MapMem_Close();
  Post_Close_Device(kMapDriverPath, kMapDriverName);
  return view;
}

BiosWindow SeeDirect(uint32_t phys, uint32_t length) {
  const PyxCpuSeam* cpu = PyxCpu_Seam();
  if (!cpu || !cpu->PhysicalMemory) return {};
  return {cpu->PhysicalMemory(phys, length), length};
}

BiosView SeeDirectArea() {
  return {SeeDirect(kIdentifierA, kIdentifierWindowBytes),
          SeeDirect(kIdentifierB, kIdentifierWindowBytes),
          SeeDirect(kBiosAreaStart, kBiosAreaBytes)};
}

// The lowest block wins. A block counts only when its port and code bytes lie inside the
// window: one on the last boundary would have them past the end of the BIOS area.
void ScanSignature(const BiosWindow& area) {
  for (uint32_t offset = 0; area.Holds(offset, 4); offset += kBlockAlignment) {
    if (area.Dword(offset) != kSignature) continue;
    if (!area.Holds(offset, kBlockBytesRead)) continue;
    gState.SmiPort = static_cast<uint16_t>(area.Word(offset + kSmiPortOffset));
    gState.SmiCode = static_cast<uint8_t>(area.Byte(offset + kSmiCodeOffset));
    gState.SignatureBoard = 1;
    gState.AttachAx = static_cast<uint16_t>(kQueryFunction << 8 | gState.SmiCode);
    gState.AttachBx = 0;
    gState.AttachCx = 0;
    gState.AttachDx = gState.SmiPort;
    TriggerSmi(&gState.AttachAx, &gState.AttachBx, &gState.AttachCx, &gState.AttachDx);
    return;
  }
}

enum class IdentifierAt : uint8_t { FECE0, FF4F0 };

struct IdentifierRule {
  IdentifierAt at;
  std::string_view compared;  // the leading characters that must agree
  void (*apply)(LibraryState&);
};

// In this order; each rule stands alone, a later match of a field overwrites an earlier one.
// "HN38527?", "5M38527?" and "9M38527?" are patterns: only their leading characters count.
constexpr IdentifierRule kIdentifierRules[] = {
    {IdentifierAt::FECE0, "5M38WQ4E", [](LibraryState& s) { s.Board5M38WQ4E = 1; }},
    {IdentifierAt::FECE0, "5M38XQ47", [](LibraryState& s) { s.Board5M38XQ47 = 1; }},
    {IdentifierAt::FF4F0, "HN4PR113", [](LibraryState& s) { s.BoardHN4PR113 = 1; }},
    {IdentifierAt::FF4F0, "HN5TR221", [](LibraryState& s) { s.BoardHN5TR = 1; }},
    {IdentifierAt::FF4F0, "HN5TR222", [](LibraryState& s) { s.BoardHN5TR = 2; }},
    {IdentifierAt::FF4F0, "HN38527", [](LibraryState& s) { s.BoardHN38527 = 1; }},
    {IdentifierAt::FF4F0, "HN", [](LibraryState& s) { s.MakerBoard = 1; }},
    {IdentifierAt::FECE0, "HN", [](LibraryState& s) { s.MakerBoard = 1; }},
    {IdentifierAt::FECE0, "5M", [](LibraryState& s) { s.MakerBoard = 1; }},
    {IdentifierAt::FECE0, "9M", [](LibraryState& s) { s.MakerBoard = 1; }},
};

void IdentifyBoard(const BiosView& view) {
  for (const IdentifierRule& rule : kIdentifierRules) {
    const BiosWindow& window = rule.at == IdentifierAt::FECE0 ? view.idA : view.idB;
    if (window.StartsWith(rule.compared)) rule.apply(gState);
  }
}

// Processor classes by CPUID leaf 1 signature: (signature | ignored) == match gives the class.
struct CpuClassRule {
  uint32_t ignored;  // bits forced to ones before comparing
  uint32_t match;
  int32_t cpuClass;
};
constexpr uint32_t kSteppingBits = 0xF;
constexpr CpuClassRule kCpuClassRules[] = {
    {kSteppingBits, 0xF0F, 2},  // family 15, model 0, any stepping
    {0, 0x665, 1},              // family 6, model 6, stepping 5 only
    {kSteppingBits, 0x68F, 1},  // family 6, model 8, any stepping
};

int32_t CpuClassFromSignature(uint32_t signature) {
  for (const CpuClassRule& rule : kCpuClassRules) {
    if ((signature | rule.ignored) == rule.match) return rule.cpuClass;
  }
  return 0;
}

uint32_t ProcessorSignature() {
  uint32_t regs[4] = {0, 0, 0, 0};
  const PyxCpuSeam* cpu = PyxCpu_Seam();
  if (cpu && cpu->Cpuid) cpu->Cpuid(1, regs);
  return regs[0];
}

constexpr int32_t kFanResetRpm = 3000;

}  // namespace

void Attach() {
  int32_t code = 0;
  S_Platform(&code);
  BiosView view;
  if (code == kPlatformDirect) {
    view = SeeDirectArea();
  } else if (IsDriverPlatform(code)) {
    view = OpenDriver();
  } else {
    return;  // an unknown platform: nothing is opened, read or detected
  }
  ScanSignature(view.area);
  IdentifyBoard(view);
  LibraryInit();
  // Attach has found every port the library will use; a process with raised rights keeps only
  // those, before the program gives up the right to be granted ports at all.
  if (SecureExecution()) KeepOnlyPortsOfBoard(code == kPlatformDirect);
}

void Detach() {
  if (gState.UseDriver != 1) return;
  PyxDio_Close();
  Post_Close_Device(kPortDriverPath, kPortDriverName);
}

void LibraryInit() {
  // First, so that every chip access of the detection below already takes the SMBus road.
  DetectAmdSmbus(&gState.SmbusPath);
  int32_t kind = 0;
  W_IsHWM(&kind);
  gState.ChipKind = static_cast<uint16_t>(kind);
  gState.CpuClass = CpuClassFromSignature(ProcessorSignature());
  // Fan 2 before fan 1.
  W_Set_FanLoLimitValue(2, kFanResetRpm);
  W_Set_FanLoLimitValue(1, kFanResetRpm);
  W_IsDualCPU(&gState.DualCpu);
}

void ResetStateForTest() { gState = LibraryState{}; }

}  // namespace mbsense
