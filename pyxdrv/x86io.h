// The processor's port and CPUID instructions, on x86 only. Callers execute IN and OUT only on
// ports the kernel has granted to the calling thread; elsewhere these are never reached.
#pragma once

#include <array>
#include <cstdint>

#include "backend.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#define PYXDRV_X86_PORT_IO 1
#include <cpuid.h>
#endif

namespace pyxdrv::x86 {

#ifdef PYXDRV_X86_PORT_IO

inline uint32_t In(uint16_t port, PortWidth width) {
  switch (width) {
    case PortWidth::Byte: {
      uint8_t value;
      __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(port));
      return value;
    }
    case PortWidth::Word: {
      uint16_t value;
      __asm__ __volatile__("inw %w1, %w0" : "=a"(value) : "Nd"(port));
      return value;
    }
    case PortWidth::Dword: {
      uint32_t value;
      __asm__ __volatile__("inl %w1, %0" : "=a"(value) : "Nd"(port));
      return value;
    }
  }
  return AllOnes(width);
}

inline void Out(uint16_t port, uint32_t value, PortWidth width) {
  switch (width) {
    case PortWidth::Byte:
      __asm__ __volatile__("outb %b0, %w1" : : "a"(static_cast<uint8_t>(value)), "Nd"(port));
      return;
    case PortWidth::Word:
      __asm__ __volatile__("outw %w0, %w1" : : "a"(static_cast<uint16_t>(value)), "Nd"(port));
      return;
    case PortWidth::Dword:
      __asm__ __volatile__("outl %0, %w1" : : "a"(value), "Nd"(port));
      return;
  }
}

// AX..DX loaded, AL written to the port in DX; the system-management handler runs before the
// write completes and may change any of the four registers, so all four come back.
inline void SmiOut(SmiRegisters& regs) {
  uint32_t eax = regs[0], ebx = regs[1], ecx = regs[2], edx = regs[3];
  __asm__ __volatile__("outb %%al, %%dx" : "+a"(eax), "+b"(ebx), "+c"(ecx), "+d"(edx) : : "memory");
  regs = {static_cast<uint16_t>(eax), static_cast<uint16_t>(ebx), static_cast<uint16_t>(ecx),
          static_cast<uint16_t>(edx)};
}

// Zeros for a leaf the processor does not have, instead of the highest leaf's data that Intel
// parts return.
inline std::array<uint32_t, 4> Cpuid(uint32_t leaf) {
  std::array<uint32_t, 4> out{};
  if (__get_cpuid_count(leaf, 0, &out[0], &out[1], &out[2], &out[3]) == 0) return {};
  return out;
}

#else

inline uint32_t In(uint16_t, PortWidth width) { return AllOnes(width); }
inline void Out(uint16_t, uint32_t, PortWidth) {}
inline void SmiOut(SmiRegisters&) {}
inline std::array<uint32_t, 4> Cpuid(uint32_t) { return {}; }

#endif

}  // namespace pyxdrv::x86
