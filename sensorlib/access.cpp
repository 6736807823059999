// The hardware access layer: port primitives on the driver or the processor's own instructions,
// the BIOS call, PCI configuration reads, the monitoring chip on its port pair or the SMBus host,
// the VIA southbridge window, and the port pass-through exports.
#include "access.h"

#include "chipset_regs.h"
#include "export_table.h"
#include "mbsense.h"
#include "pyxdrv.h"
#include "smbus_regs.h"
#include "state.h"
#include "winbond_regs.h"

namespace mbsense {
namespace {

using chipset::kPciAddressPort;
using chipset::kPciDataPort;
using chipset::kPostCodePort;

// The two interrupt status registers of the Winbond-family chips need time between selecting and
// reading them on the port pair; the SMBus transfer is slow enough by itself. The wait applies
// whatever chip answers there.
constexpr uint32_t kSlowRegisterWaitMs = 40;
constexpr bool IsSlowRegister(uint32_t reg) {
  return (reg & 0xFF) == winbond::kRegStatus1 || (reg & 0xFF) == winbond::kRegStatus2;
}
// The host is not polled for completion: a fixed run of status reads gives it time instead.
constexpr int kSmbusIdleReads = 4096;

// The processor seam; a missing seam behaves as absent hardware rather than a null call.
const PyxCpuSeam* Cpu() { return PyxCpu_Seam(); }

uint32_t DirectIn(uint32_t port, uint32_t width, uint32_t mask) {
  const PyxCpuSeam* cpu = Cpu();
  if (!cpu || !cpu->In) return mask;
  return cpu->In(static_cast<uint16_t>(port & 0xFFFF), width) & mask;
}

void DirectOut(uint32_t port, uint32_t value, uint32_t width, uint32_t mask) {
  const PyxCpuSeam* cpu = Cpu();
  if (!cpu || !cpu->Out) return;
  cpu->Out(static_cast<uint16_t>(port & 0xFFFF), value & mask, width);
}

int32_t AsDriverInt(uint32_t value) { return static_cast<int32_t>(value); }

}  // namespace

uint32_t PortReadByte(uint32_t port) {
  if (gState.UseDriver) return static_cast<uint32_t>(PyxDio_inp(AsDriverInt(port)));
  return DirectIn(port, 8, 0xFF);
}

uint32_t PortReadWord(uint32_t port) {
  if (gState.UseDriver) return static_cast<uint32_t>(PyxDio_inpw(AsDriverInt(port)));
  return DirectIn(port, 16, 0xFFFF);
}

uint32_t PortReadDword(uint32_t port) {
  if (gState.UseDriver) return static_cast<uint32_t>(PyxDio_inpd(AsDriverInt(port)));
  return DirectIn(port, 32, 0xFFFFFFFF);
}

void PortWriteByte(uint32_t port, uint32_t value) {
  if (gState.UseDriver) {
    PyxDio_outp(AsDriverInt(port), AsDriverInt(value));
    return;
  }
  DirectOut(port, value, 8, 0xFF);
}

void PortWriteWord(uint32_t port, uint32_t value) {
  if (gState.UseDriver) {
    PyxDio_outpw(AsDriverInt(port), AsDriverInt(value));
    return;
  }
  DirectOut(port, value, 16, 0xFFFF);
}

void PortWriteDword(uint32_t port, uint32_t value) {
  if (gState.UseDriver) {
    PyxDio_outpd(AsDriverInt(port), AsDriverInt(value));
    return;
  }
  DirectOut(port, value, 32, 0xFFFFFFFF);
}

void TriggerSmi(uint16_t* ax, uint16_t* bx, uint16_t* cx, uint16_t* dx) {
  if (gState.UseDriver) {
    PyxDio_SMICall(ax, bx, cx, dx);
    return;
  }
  uint16_t regs[4] = {*ax, *bx, *cx, *dx};
  const PyxCpuSeam* cpu = Cpu();
  if (cpu && cpu->SmiOut) cpu->SmiOut(regs);
  // AL as the handler left it, not as it was loaded.
  PortWriteByte(kPostCodePort, regs[0] & 0xFF);
  *ax = regs[0];
  *bx = regs[1];
  *cx = regs[2];
  *dx = regs[3];
}

SmiWords SmiCall(uint8_t function, uint16_t bx, uint16_t cx) {
  SmiWords words;
  words.ax = static_cast<uint16_t>(function << 8 | gState.SmiCode);
  words.bx = bx;
  words.cx = cx;
  words.dx = gState.SmiPort;
  TriggerSmi(&words.ax, &words.bx, &words.cx, &words.dx);
  return words;
}

uint32_t PciConfigRead(uint32_t address, int width) {
  PortWriteDword(kPciAddressPort, address);
  if (width == 16) return PortReadWord(kPciDataPort) & 0xFFFF;
  return PortReadDword(kPciDataPort);
}

uint8_t ChipReadReg(uint32_t reg) {
  if (gState.SmbusPath) {
    uint8_t value = 0;
    SmbusReadByte(static_cast<uint8_t>(reg & 0xFF), gState.SmbusSlaveAddress, &value);
    return value;
  }
  PortWriteByte(kChipIndexPort, reg);
  if (IsSlowRegister(reg)) SleepMs(kSlowRegisterWaitMs);
  return static_cast<uint8_t>(PortReadByte(kChipDataPort) & 0xFF);
}

void ChipWriteRegMasked(uint32_t reg, uint32_t keep, uint32_t set) {
  if (gState.SmbusPath) {
    const auto smbusReg = static_cast<uint8_t>(reg & 0xFF);
    uint8_t old = 0;
    SmbusReadByte(smbusReg, gState.SmbusSlaveAddress, &old);
    SmbusWriteByte(smbusReg, gState.SmbusSlaveAddress, static_cast<uint8_t>((old & keep) | set));
    return;
  }
  // Each half selects the register itself, so the write never relies on the index the read left.
  PortWriteByte(kChipIndexPort, reg);
  const uint32_t old = PortReadByte(kChipDataPort) & 0xFF;
  PortWriteByte(kChipIndexPort, reg);
  PortWriteByte(kChipDataPort, ((old & keep) | set) & 0xFF);
}

uint8_t SouthReadReg(uint32_t reg) {
  return static_cast<uint8_t>(PortReadByte(gState.SouthBase + (reg & 0xFF)) & 0xFF);
}

void SouthWriteRegMasked(uint32_t reg, uint32_t keep, uint32_t set) {
  const uint32_t port = gState.SouthBase + (reg & 0xFF);
  const uint32_t old = PortReadByte(port) & 0xFF;
  PortWriteByte(port, ((old & keep) | set) & 0xFF);
}

void SmbusWaitIdle() {
  const uint32_t status = gState.SmbusBase + smbus::kRegStatus;
  uint32_t last = 0;
  for (int i = 0; i < kSmbusIdleReads; ++i) last = PortReadByte(status) & 0xFF;
  // The status goes back as read, twice, whatever it says: writing its set bits clears them.
  PortWriteByte(status, last);
  PortWriteByte(status, last);
}

void SmbusReadByte(uint8_t reg, uint8_t slave, uint8_t* out) {
  const uint32_t base = gState.SmbusBase;
  // The read address is slave + 1: every address byte in use is even, so it equals slave | 1.
  const uint32_t readAddress = static_cast<uint8_t>(slave + 1);
  for (int i = 0; i < 3; ++i) PortWriteByte(base + smbus::kRegAddress, readAddress);
  SmbusWaitIdle();
  PortWriteByte(base + smbus::kRegCommand, reg);
  PortWriteByte(base + smbus::kRegControl, smbus::kControlRunByteData);
  SmbusWaitIdle();
  *out = static_cast<uint8_t>(PortReadByte(base + smbus::kRegData) & 0xFF);
}

void SmbusWriteByte(uint8_t reg, uint8_t slave, uint8_t value) {
  const uint32_t base = gState.SmbusBase;
  PortWriteByte(base + smbus::kRegAddress, slave);
  SmbusWaitIdle();
  PortWriteByte(base + smbus::kRegCommand, reg);
  PortWriteByte(base + smbus::kRegData, value);
  PortWriteByte(base + smbus::kRegControl, smbus::kControlRunByteData);
  SmbusWaitIdle();
}

void SleepMs(uint32_t ms) {
  const PyxCpuSeam* cpu = Cpu();
  if (cpu && cpu->SleepMs) cpu->SleepMs(ms);
}

}  // namespace mbsense

using mbsense::PortReadByte;
using mbsense::PortReadDword;
using mbsense::PortReadWord;
using mbsense::PortWriteByte;
using mbsense::PortWriteDword;
using mbsense::PortWriteWord;

extern "C" {

void MBAPI W_pyx_outp(int32_t port, int32_t value) {
  MBS_EXPORT_ENTRY(W_pyx_outp, port, value);
  PortWriteByte(static_cast<uint32_t>(port), static_cast<uint32_t>(value));
}
void MBAPI W_pyx_outpw(int32_t port, int32_t value) {
  MBS_EXPORT_ENTRY(W_pyx_outpw, port, value);
  PortWriteWord(static_cast<uint32_t>(port), static_cast<uint32_t>(value));
}
void MBAPI W_pyx_outpd(int32_t port, int32_t value) {
  MBS_EXPORT_ENTRY(W_pyx_outpd, port, value);
  PortWriteDword(static_cast<uint32_t>(port), static_cast<uint32_t>(value));
}
int32_t MBAPI W_pyx_inp(int32_t port) {
  MBS_EXPORT_ENTRY(W_pyx_inp, port);
  return static_cast<int32_t>(PortReadByte(static_cast<uint32_t>(port)));
}
int32_t MBAPI W_pyx_inpw(int32_t port) {
  MBS_EXPORT_ENTRY(W_pyx_inpw, port);
  return static_cast<int32_t>(PortReadWord(static_cast<uint32_t>(port)));
}
int32_t MBAPI W_pyx_inpd(int32_t port) {
  MBS_EXPORT_ENTRY(W_pyx_inpd, port);
  return static_cast<int32_t>(PortReadDword(static_cast<uint32_t>(port)));
}

}  // extern "C"
