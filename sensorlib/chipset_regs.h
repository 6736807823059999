// The chipset as the library reaches it: PCI configuration mechanism #1, the host bridges whose
// ids decide the processor wiring, and the chipset's general-purpose input ports.
#pragma once

#include <array>
#include <cstdint>

namespace mbsense::chipset {

// PCI configuration mechanism #1: the address dword to kPciAddressPort, the data at
// kPciDataPort.
inline constexpr uint16_t kPciAddressPort = 0xCF8;
inline constexpr uint16_t kPciDataPort = 0xCFC;

// The configuration address of register `reg` of bus:device.function, enable bit set.
constexpr uint32_t PciAddress(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg) {
  return 0x80000000u | bus << 16 | device << 11 | function << 8 | reg;
}

// The vendor and device id dword of the host bridge, 0:0.0.
inline constexpr uint32_t kHostBridgeId = PciAddress(0, 0, 0, 0x00);
// Configuration registers 0x4C-0x4F of 0:7.0 on the 440LX/BX/GX boards: bit 0 of byte 0x4F
// (bit 24 of the dword) is set when a second processor is fitted.
inline constexpr uint32_t kProcessorStrap = PciAddress(0, 7, 0, 0x4C);
inline constexpr uint32_t kStrapSecondProcessor = 1u << 24;

// Host bridge ids (device << 16 | vendor) with their own processor wiring.
inline constexpr uint32_t kHostBridge7120 = 0x71208086;
inline constexpr uint32_t kHostBridge7122 = 0x71228086;
inline constexpr uint32_t kHostBridge7124 = 0x71248086;
inline constexpr uint32_t kHostBridge2500 = 0x25008086;
inline constexpr uint32_t kHostBridge2501 = 0x25018086;
inline constexpr uint32_t kHostBridge440LX = 0x71808086;
inline constexpr uint32_t kHostBridge440BX = 0x71908086;
inline constexpr uint32_t kHostBridge440GX = 0x71A08086;
// The 440LX/BX/GX boards bring the second processor's VID pins out on the input ports below and
// keep the processor strap at kProcessorStrap.
inline constexpr std::array<uint32_t, 3> kHostBridges440 = {kHostBridge440BX, kHostBridge440LX,
                                                            kHostBridge440GX};

// The chipset's general-purpose input ports.
inline constexpr uint16_t kInputPortA = 0x4030;
inline constexpr uint8_t kInputAVid4 = 0x10;  // bit 4: the second processor's VID bit 4
inline constexpr uint16_t kInputPortB = 0x4032;
inline constexpr uint8_t kInputBBatteryFailShift = 1;  // bit 1: the battery has failed
inline constexpr uint8_t kInputBVidShift = 2;          // bits 2-5: the second processor's VID 0-3
inline constexpr uint8_t kInputBVidMask = 0x0F;

// The POST-code port, which gets AL after every direct BIOS call.
inline constexpr uint16_t kPostCodePort = 0x80;

}  // namespace mbsense::chipset
