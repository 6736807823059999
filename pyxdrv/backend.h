// What one way of reaching the hardware offers: the driver functions and the processor seam.
// The exports pick one backend at first use and hand every call to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace pyxdrv {

enum class PortWidth : uint8_t { Byte = 8, Word = 16, Dword = 32 };

// 8, 16 or 32; anything else is not a port access.
constexpr std::optional<PortWidth> PortWidthFromBits(uint32_t bits) {
  switch (bits) {
    case 8: return PortWidth::Byte;
    case 16: return PortWidth::Word;
    case 32: return PortWidth::Dword;
    default: return std::nullopt;
  }
}

// What a floating bus gives for a read of this width, zero-extended.
constexpr uint32_t AllOnes(PortWidth width) {
  return width == PortWidth::Dword ? 0xFFFFFFFFu : (1u << static_cast<uint32_t>(width)) - 1u;
}

constexpr uint32_t LowBits(uint32_t value, PortWidth width) { return value & AllOnes(width); }

inline constexpr uint32_t kPortCount = 65536;

// Ports first .. first + count - 1.
struct PortRange {
  uint32_t first = 0;
  uint32_t count = 0;
  friend bool operator==(const PortRange&, const PortRange&) = default;
};

// The BIOS area, the only physical memory the driver maps: 0xF0000 up to the 1 MiB line.
inline constexpr uint32_t kBiosAreaStart = 0xF0000;
inline constexpr uint32_t kBiosAreaEnd = 0x100000;  // exclusive
inline constexpr uint32_t kBiosAreaSize = kBiosAreaEnd - kBiosAreaStart;

// A non-empty range wholly inside the BIOS area (no wrap-around at 4 GiB).
constexpr bool InsideBiosArea(uint32_t phys, uint32_t length) {
  return length > 0 && phys >= kBiosAreaStart &&
         static_cast<uint64_t>(phys) + length <= kBiosAreaEnd;
}

// AX, BX, CX, DX of a system-management call.
using SmiRegisters = std::array<uint16_t, 4>;

// The road an access takes: the driver's port functions, or the processor seam (what a caller on
// platform code 1 does with its own instructions). Real hardware takes both alike; the simulated
// board tags its trace with the road.
enum class AccessPath : uint8_t { Driver, Processor };

class Backend {
 public:
  virtual ~Backend() = default;

  // The driver functions. Results are informational (true: done).
  virtual int32_t Platform() = 0;
  virtual bool PrepareDevice(int32_t id) = 0;
  virtual bool ReleaseDevice() = 0;
  virtual bool OpenPorts() = 0;
  virtual bool ClosePorts() = 0;
  // From now on only ports in `ranges` (and in every earlier call's) are reached; the others act
  // as absent hardware. False, with nothing changed, for ranges that are not ports.
  virtual bool KeepPorts(const PortRange* ranges, size_t count) = 0;
  virtual bool OpenMemory() = 0;
  // A window that stays readable until the process ends, or nullptr.
  virtual const uint8_t* MapPhysical(uint32_t phys, uint32_t reserved, uint32_t length) = 0;
  virtual bool CloseMemory() = 0;

  // Port accesses and BIOS calls, on either road. Out and Smi return false when nothing was
  // done; Smi then leaves regs untouched.
  virtual uint32_t In(AccessPath path, uint16_t port, PortWidth width) = 0;
  virtual bool Out(AccessPath path, uint16_t port, uint32_t value, PortWidth width) = 0;
  virtual bool Smi(AccessPath path, SmiRegisters& regs) = 0;

  // The rest of the processor seam.
  virtual std::array<uint32_t, 4> Cpuid(uint32_t leaf) = 0;
  // The BIOS area as plain memory, without the memory driver.
  virtual const uint8_t* CpuPhysical(uint32_t phys, uint32_t length) = 0;
  virtual void CpuSleep(uint32_t ms) = 0;
};

}  // namespace pyxdrv
