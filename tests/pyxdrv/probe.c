/* Calls every driver function of libpyxdrv.so once, as a C program would, and prints what came
 * back, one "key value" line each. Runs only with PYXDRV_SIM set: it never drives real ports.
 * With --platform it only asks for the platform code, which touches no hardware on any backend:
 * the way to see which backend a process got when the driver may have ignored PYXDRV_SIM. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pyxdrv.h"

/* The tests also run a set-group-ID copy of the probe. Such a process is not dumpable, and the
 * leak checker of a sanitizer build cannot inspect it; this hook (unused in other builds) turns
 * the leak checker off for the probe alone. */
const char* __asan_default_options(void);
__attribute__((visibility("default"))) const char* __asan_default_options(void) {
  return "detect_leaks=0";
}

/* A port that no test board claims. */
#define FREE_PORT 0x0EEE

int main(int argc, char** argv) {
  const char* board = getenv("PYXDRV_SIM");
  if (board == NULL || board[0] == '\0') {
    fprintf(stderr, "pyxdrv_probe: set PYXDRV_SIM to a board file; the probe never touches real ports\n");
    return 2;
  }

  int32_t code = -1;
  S_Platform(&code);
  printf("platform %d\n", (int)code);
  if (argc > 1 && strcmp(argv[1], "--platform") == 0) return 0;
  Pre_Open_Device(103, "c:\\pyxdio.tmp", "pyxdio1");
  PyxDio_Open();
  PyxDio_outp(0x295, 0x58);
  printf("chip_id %x\n", (unsigned)PyxDio_inp(0x296));
  printf("inp %x\n", (unsigned)PyxDio_inp(FREE_PORT));
  printf("inpw %x\n", (unsigned)PyxDio_inpw(FREE_PORT));
  printf("inpd %x\n", (unsigned)PyxDio_inpd(FREE_PORT));

  uint16_t ax = 0xA05F, bx = 0, cx = 0, dx = 0xB2;
  PyxDio_SMICall(&ax, &bx, &cx, &dx);
  printf("smi %04x %04x %04x %04x\n", ax, bx, cx, dx);

  Pre_Open_Device(102, "c:\\mapmem.tmp", "mapmem1");
  MapMem_Open();
  const volatile uint8_t* window = NULL;
  MapMem_Phys_To_Linear(0xF7A10, 0, 4, &window);
  MapMem_Close();
  Post_Close_Device("c:\\mapmem.tmp", "mapmem1");
  if (window == NULL) {
    printf("window null\n");
  } else {
    printf("window %c%c%c%c\n", window[0], window[1], window[2], window[3]);
  }

  const PyxCpuSeam* seam = PyxCpu_Seam();
  uint32_t regs[4] = {1, 1, 1, 1};
  seam->Cpuid(1, regs);
  printf("cpuid %x\n", (unsigned)regs[0]);
  printf("seam_phys %s\n", seam->PhysicalMemory(0xF7A10, 4) != NULL ? "mapped" : "null");
  printf("seam_in %x\n", (unsigned)seam->In(FREE_PORT, 8));
  if (argc > 1) seam->SleepMs((uint32_t)strtoul(argv[1], NULL, 0));
  printf("slept\n");

  PyxDio_Close();
  Post_Close_Device("c:\\pyxdio.tmp", "pyxdio1");
  return 0;
}
