/* A stand-in for the driver library's attach and detach functions: each call is printed on
 * standard output ("Pre_Open_Device(103,c:\pyxdio.tmp,pyxdio1)") and then handed to the real
 * driver library. Loaded with RTLD_GLOBAL before libmbsense.so, it is found first. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "pyxdrv.h"

static void *RealFunction(const char *name) {
  static void *library;
  if (!library) library = dlopen(MBS_PYXDRV_PATH, RTLD_NOW | RTLD_LOCAL);
  return library ? dlsym(library, name) : NULL;
}

/* Straight to the file descriptor, so lines keep their order with the probe's own output. */
static void Print(const char *line) {
  char text[256];
  size_t length = strlen(line);
  if (length > sizeof text - 2) length = sizeof text - 2;
  memcpy(text, line, length);
  text[length++] = '\n';
  if (write(STDOUT_FILENO, text, length) < 0) return;
}

static const char *Text(const char *s) { return s ? s : "(null)"; }

#define FORWARD(type, name) type real = (type)RealFunction(#name)

int32_t PYX_STDCALL S_Platform(int32_t *code) {
  typedef int32_t(PYX_STDCALL * Fn)(int32_t *);
  FORWARD(Fn, S_Platform);
  Print("S_Platform");
  return real ? real(code) : 0;
}

int32_t PYX_STDCALL Pre_Open_Device(int32_t id, const char *path, const char *name) {
  typedef int32_t(PYX_STDCALL * Fn)(int32_t, const char *, const char *);
  FORWARD(Fn, Pre_Open_Device);
  char line[200];
  snprintf(line, sizeof line, "Pre_Open_Device(%d,%s,%s)", (int)id, Text(path), Text(name));
  Print(line);
  return real ? real(id, path, name) : 0;
}

int32_t PYX_STDCALL Post_Close_Device(const char *path, const char *name) {
  typedef int32_t(PYX_STDCALL * Fn)(const char *, const char *);
  FORWARD(Fn, Post_Close_Device);
  char line[200];
  snprintf(line, sizeof line, "Post_Close_Device(%s,%s)", Text(path), Text(name));
  Print(line);
  return real ? real(path, name) : 0;
}

int32_t PyxDio_Open(void) {
  typedef int32_t (*Fn)(void);
  FORWARD(Fn, PyxDio_Open);
  Print("PyxDio_Open");
  return real ? real() : 0;
}

int32_t PyxDio_Close(void) {
  typedef int32_t (*Fn)(void);
  FORWARD(Fn, PyxDio_Close);
  Print("PyxDio_Close");
  return real ? real() : 0;
}

int32_t MapMem_Open(void) {
  typedef int32_t (*Fn)(void);
  FORWARD(Fn, MapMem_Open);
  Print("MapMem_Open");
  return real ? real() : 0;
}

int32_t MapMem_Phys_To_Linear(uint32_t phys, uint32_t reserved, uint32_t length,
                              const volatile uint8_t **linear) {
  typedef int32_t (*Fn)(uint32_t, uint32_t, uint32_t, const volatile uint8_t **);
  FORWARD(Fn, MapMem_Phys_To_Linear);
  char line[200];
  snprintf(line, sizeof line, "MapMem_Phys_To_Linear(0x%x,%u,%u)", (unsigned)phys,
           (unsigned)reserved, (unsigned)length);
  Print(line);
  return real ? real(phys, reserved, length, linear) : 0;
}

int32_t MapMem_Close(void) {
  typedef int32_t (*Fn)(void);
  FORWARD(Fn, MapMem_Close);
  Print("MapMem_Close");
  return real ? real() : 0;
}
