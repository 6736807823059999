/* The port-I/O and physical-memory driver library that the sensor library imports.
 * Sixteen functions, C linkage, exported by name. On Linux the library serves either the real
 * hardware (ioperm and IN/OUT, /dev/mem) or, when PYXDRV_SIM names a board file, a simulated
 * motherboard, served by libpyxdrv_sim.so from the library's own directory. A process started
 * with raised rights (AT_SECURE) ignores PYXDRV_SIM and drives the real hardware. Results other
 * than the values read are informational: 1 success, 0 failure. */
#ifndef PYXDRV_H
#define PYXDRV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__i386__)
#define PYX_STDCALL __attribute__((stdcall))
#else
#define PYX_STDCALL
#endif
#define PYX_EXPORT __attribute__((visibility("default")))

/* Platform code through *code: 1 direct port instructions, 2 or 7 through this driver. */
PYX_EXPORT int32_t PYX_STDCALL S_Platform(int32_t* code);
/* Prepares device `id` (103 port driver, 102 memory-mapping driver). path and name are ignored. */
PYX_EXPORT int32_t PYX_STDCALL Pre_Open_Device(int32_t id, const char* path, const char* name);
PYX_EXPORT int32_t PYX_STDCALL Post_Close_Device(const char* path, const char* name);

PYX_EXPORT int32_t PyxDio_Open(void);
PYX_EXPORT int32_t PyxDio_Close(void);

/* Ports first .. first + count - 1. */
typedef struct PyxPortRange {
  uint32_t first;
  uint32_t count;
} PyxPortRange;
/* Port reads return the value read, zero-extended; all ones when the hardware is absent. */
PYX_EXPORT int32_t PyxDio_inp(int32_t port);
PYX_EXPORT int32_t PyxDio_inpw(int32_t port);
PYX_EXPORT int32_t PyxDio_inpd(int32_t port);
PYX_EXPORT int32_t PyxDio_outp(int32_t port, int32_t value);
PYX_EXPORT int32_t PyxDio_outpw(int32_t port, int32_t value);
PYX_EXPORT int32_t PyxDio_outpd(int32_t port, int32_t value);
/* BIOS call: loads AX..DX, writes AL to the port in DX, stores the handler's registers back. */
PYX_EXPORT int32_t PyxDio_SMICall(uint16_t* ax, uint16_t* bx, uint16_t* cx, uint16_t* dx);

PYX_EXPORT int32_t MapMem_Open(void);
/* Stores through *linear a pointer to `length` readable bytes at physical address `phys`, or
 * NULL when they cannot be mapped. `reserved` is always 0. Windows stay readable after
 * MapMem_Close, until the process ends. */
PYX_EXPORT int32_t MapMem_Phys_To_Linear(uint32_t phys, uint32_t reserved, uint32_t length,
                                         const volatile uint8_t** linear);
PYX_EXPORT int32_t MapMem_Close(void);

/* The processor seam: what a caller on platform code 1 would do with its own instructions.
 * The real build uses IN/OUT only on ports the kernel has granted (reads give all ones, writes
 * do nothing otherwise), the simulated one drives the board. */
typedef struct PyxCpuSeam {
  /* IN of `width` bits (8, 16 or 32), zero-extended. */
  uint32_t (*In)(uint16_t port, uint32_t width);
  /* OUT of the low `width` bits of value. */
  void (*Out)(uint16_t port, uint32_t value, uint32_t width);
  /* With AX, BX, CX, DX loaded from regs[0..3], OUT of AL to the port in DX (a system-management
   * call); regs then hold what the handler left in the four registers. */
  void (*SmiOut)(uint16_t regs[4]);
  /* CPUID of `leaf`: out[0..3] = EAX, EBX, ECX, EDX. */
  void (*Cpuid)(uint32_t leaf, uint32_t out[4]);
  /* A pointer through which `length` bytes of physical memory at `phys` read as ordinary
   * memory, or NULL when they cannot be seen. */
  const volatile uint8_t* (*PhysicalMemory)(uint32_t phys, uint32_t length);
  /* A system sleep of `ms` milliseconds (virtual on the simulated machine). */
  void (*SleepMs)(uint32_t ms);
  /* Keeps only the `count` ranges given (at most 64) of the ports this process may reach, for the
   * rest of the process, on both paths: other ports act as absent hardware, and the kernel's
   * grant of the open port driver shrinks to match. Nothing widens the set again. 0, with
   * nothing changed, when a range is empty or runs past port 0xFFFF. A control of the driver
   * beside its fifteen functions, reached through the seam so that their set stays as it is. */
  int32_t (*KeepPorts)(const PyxPortRange* ranges, int32_t count);
} PyxCpuSeam;

PYX_EXPORT const PyxCpuSeam* PyxCpu_Seam(void);

#ifdef __cplusplus
}
#endif

#endif
