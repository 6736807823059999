// The hardware access layer: every contact of the library with the hardware goes through here.
// Port primitives choose the driver or the processor's own instructions on every call.
#pragma once

#include <cstdint>

namespace mbsense {

// Port primitives. On the driver path both arguments reach pyxdrv unchanged and a read returns
// the driver's result unchanged; on the direct path the port's low 16 bits are used and a read
// is zero-extended. Callers mask what they read to the width they asked for.
uint32_t PortReadByte(uint32_t port);
uint32_t PortReadWord(uint32_t port);
uint32_t PortReadDword(uint32_t port);
void PortWriteByte(uint32_t port, uint32_t value);
void PortWriteWord(uint32_t port, uint32_t value);
void PortWriteDword(uint32_t port, uint32_t value);

// BIOS system-management call on the four caller-owned words, in and out.
void TriggerSmi(uint16_t* ax, uint16_t* bx, uint16_t* cx, uint16_t* dx);

// The words of one BIOS call after it returned.
struct SmiWords {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};
// One BIOS call of `function`: AX = function << 8 | SmiCode, BX and CX as given, DX = SmiPort.
// A request that follows a capability query passes the query's CX on, as the protocol has it.
SmiWords SmiCall(uint8_t function, uint16_t bx, uint16_t cx);

// PCI configuration mechanism #1: address dword to 0xCF8, then 32 or 16 bits from 0xCFC.
uint32_t PciConfigRead(uint32_t address, int width);

// The monitoring chip's index/data port pair.
inline constexpr uint16_t kChipIndexPort = 0x295;
inline constexpr uint16_t kChipDataPort = 0x296;

// Monitoring chip registers, over the index/data pair 0x295/0x296 or the SMBus host.
uint8_t ChipReadReg(uint32_t reg);
void ChipWriteRegMasked(uint32_t reg, uint32_t keep, uint32_t set);

// VIA southbridge hardware-monitor registers at SouthBase.
uint8_t SouthReadReg(uint32_t reg);
void SouthWriteRegMasked(uint32_t reg, uint32_t keep, uint32_t set);

// SMBus host at SmbusBase.
void SmbusReadByte(uint8_t reg, uint8_t slave, uint8_t* out);
void SmbusWriteByte(uint8_t reg, uint8_t slave, uint8_t value);
void SmbusWaitIdle();

// The system sleep of the access layer (virtual on the simulated machine).
void SleepMs(uint32_t ms);

}  // namespace mbsense
