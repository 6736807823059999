// What each export of the library costs in hardware accesses on each road: the count its
// definition mandates, built from the access primitives it uses, and the count the simulated
// machine's trace shows for one call. The access-count test and the export benchmark share it.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "attach.h"
#include "machine.h"
#include "mbsense.h"
#include "simcontrol.h"

namespace exportcost {

// What one call does, in the access layer's operations. A chip register read or masked write
// costs different numbers of port accesses on the port pair and over the SMBus host, and a
// BIOS call costs one more port write on the direct path, so the road turns these into
// accesses (MandatedOn below).
struct Ops {
  int chipReads = 0;    // ChipReadReg
  int slowReads = 0;    // of those, reads of registers 0x41 and 0x42 (a 40 ms wait on the pair)
  int chipWrites = 0;   // ChipWriteRegMasked
  int southReads = 0;   // SouthReadReg
  int southWrites = 0;  // SouthWriteRegMasked
  int pciReads = 0;     // PciConfigRead
  int portReads = 0;    // plain port reads (0x4030, 0x4032, the pass-through exports)
  int portWrites = 0;   // plain port writes (the pass-through exports)
  int biosCalls = 0;    // TriggerSmi

  constexpr Ops operator+(const Ops& o) const {
    return {chipReads + o.chipReads,     slowReads + o.slowReads,     chipWrites + o.chipWrites,
            southReads + o.southReads,   southWrites + o.southWrites, pciReads + o.pciReads,
            portReads + o.portReads,     portWrites + o.portWrites,   biosCalls + o.biosCalls};
  }
};

constexpr Ops R(int n) { return {.chipReads = n}; }
// A chip read of 0x41 or 0x42.
constexpr Ops Slow(int n) { return {.chipReads = n, .slowReads = n}; }
constexpr Ops W(int n) { return {.chipWrites = n}; }
constexpr Ops S(int n) { return {.southReads = n}; }
constexpr Ops SW(int n) { return {.southWrites = n}; }
constexpr Ops Pci(int n) { return {.pciReads = n}; }
constexpr Ops In(int n) { return {.portReads = n}; }
constexpr Ops Out(int n) { return {.portWrites = n}; }
constexpr Ops Bios(int n) { return {.biosCalls = n}; }
constexpr Ops kNothing{};

// Port accesses of one operation on each bus.
constexpr int kPairRead = 2;    // index write, data read
constexpr int kPairWrite = 4;   // index, data read, index again, data write
constexpr int kSmbusWait = 4096 + 2;  // status read 4096 times, written back twice
constexpr int kSmbusRead = 3 + kSmbusWait + 1 + 1 + kSmbusWait + 1;  // address x3, wait,
                                                                     // command, control, wait, data
constexpr int kSmbusWrite = 1 + kSmbusWait + 1 + 1 + 1 + kSmbusWait;  // address, wait, command,
                                                                      // data, control, wait
constexpr int kSmbusMaskedWrite = kSmbusRead + kSmbusWrite;
constexpr int kPciRead = 2;     // address dword to 0xCF8, data from 0xCFC
constexpr int kSouthWrite = 2;  // read, write back

// The roads' hardware families: the mandated operations of a call are the same on every road
// of one family; the driver and direct roads of one board share their family.
enum Family : int { kWinbond30, kWinbond10, kWinbondSmbus, kIte, kSouth, kBiosCalls, kNone,
                    kFamilies };

struct Road {
  const char* name;  // as test names and tables show it
  const char* file;  // under boards/
  bool direct;       // run with platform code 1: the processor's own port instructions
  Family family;
  bool smbus;        // the chip sits behind the SMBus host
  uint16_t chipKind; // what attach finds there
};

inline constexpr std::array<Road, 9> kRoads = {{
    {"Winbond30Driver", "demo.toml", false, kWinbond30, false, 0x130},
    {"Winbond30Direct", "demo.toml", true, kWinbond30, false, 0x130},
    {"Winbond10", "winbond10.toml", false, kWinbond10, false, 0x110},
    {"Winbond30Smbus", "amd-smbus.toml", false, kWinbondSmbus, true, 0x130},
    {"Ite", "ite.toml", false, kIte, false, 0x290},
    {"ViaSouthbridge", "via.toml", false, kSouth, false, 0x300},
    {"BiosDriver", "bios.toml", false, kBiosCalls, false, 0x400},
    {"BiosDirect", "bios.toml", true, kBiosCalls, false, 0x400},
    {"NoHardware", "none.toml", false, kNone, false, 0},
}};

// What the board of each family makes of the definitions, where the counts depend on it:
//  Winbond30  demo.toml: chip id 0x30 on 0x295/0x296, 440BX host bridge, two CPUs, CpuClass 1
//             (so beep index 14 has no bit); the second CPU's VID comes from ports 0x4030/0x4032.
//  Winbond10  winbond10.toml: chip id 0x10 (no battery input: port 0x4032 instead), 440BX, one
//             CPU, CpuClass 0.
//  WinbondSmbus amd-smbus.toml: chip id 0x30 behind the AMD SMBus host, CpuClass 0, one CPU;
//             the temperature limit writes go to the sub-clients 0x92 and 0x90.
//  Ite        ite.toml: CpuClass 1, so channel 2 is sensor 3 and channel 3 has no limits; the
//             channel 1 limits sit in 0x40/0x41, and 0x41 waits on the port pair.
//  South      via.toml: the VIA southbridge monitor, Apollo host bridge.
//  BiosCalls  bios.toml: signature block, query AX 0x087F (items 0-6 and intrusion), BX 0x7, CX
//             0x1F; its Winbond chip is never probed.
//  None       none.toml: nothing fitted, 440BX host bridge without the strap function.
struct PerFamily {
  Ops winbond30{}, winbond10{}, smbus{}, ite{}, south{}, bios{}, none{};

  constexpr const Ops& operator[](Family f) const {
    const Ops* const all[kFamilies] = {&winbond30, &winbond10, &smbus, &ite, &south, &bios, &none};
    return *all[f];
  }
};
// The same operations on every road.
constexpr PerFamily Everywhere(Ops ops) { return {ops, ops, ops, ops, ops, ops, ops}; }

struct ExportCall {
  const char* label;  // the call as written
  void (*call)();
  PerFamily ops;
};

// One call of each export (several for the exports whose cost depends on the index), with the
// operations its definition makes on each family's board.
inline constexpr ExportCall kCalls[] = {
    // Port pass-through.
    {"W_pyx_outp(0x80, 0)", +[] { W_pyx_outp(0x80, 0); }, Everywhere(Out(1))},
    {"W_pyx_outpw(0x80, 0)", +[] { W_pyx_outpw(0x80, 0); }, Everywhere(Out(1))},
    {"W_pyx_outpd(0xCF8, 0x80000000)",
     +[] { W_pyx_outpd(0xCF8, static_cast<int32_t>(0x80000000u)); }, Everywhere(Out(1))},
    {"W_pyx_inp(0x4032)", +[] { W_pyx_inp(0x4032); }, Everywhere(In(1))},
    {"W_pyx_inpw(0xCFC)", +[] { W_pyx_inpw(0xCFC); }, Everywhere(In(1))},
    {"W_pyx_inpd(0xCFC)", +[] { W_pyx_inpd(0xCFC); }, Everywhere(In(1))},

    // Detection: QXR, then ITE (0x58), then the Winbond vendor id (bank bit set and cleared
    // around two reads of 0x4F, then 0x58), then the VIA function (its base only when found).
    {"W_IsHWM", +[] { int32_t v = 0; W_IsHWM(&v); },
     {.winbond30 = R(4) + W(2), .winbond10 = R(4) + W(2), .smbus = R(4) + W(2), .ite = R(1),
      .south = R(4) + W(2) + Pci(2), .bios = kNothing, .none = R(4) + W(2) + Pci(1)}},
    {"W_IsQXR", +[] { int32_t v = 0; W_IsQXR(&v); }, Everywhere(kNothing)},
    {"W_IsITE", +[] { int32_t v = 0; W_IsITE(&v); }, Everywhere(R(1))},
    {"W_IsMBSENSE", +[] { int32_t v = 0; W_IsMBSENSE(&v); }, Everywhere(R(3) + W(2))},
    // The host bridge id; the 440BX family adds the strap dword at 0:7.0 0x4C.
    {"W_IsDualCPU", +[] { int32_t v = 0; W_IsDualCPU(&v); },
     {.winbond30 = Pci(2), .winbond10 = Pci(2), .smbus = Pci(1), .ite = Pci(1), .south = Pci(1),
      .bios = Pci(2), .none = Pci(2)}},
    {"W_Get_Version", +[] { uint16_t v = 0; W_Get_Version(&v); }, Everywhere(kNothing)},
    {"W_SMI_Test(0xA0)", +[] { uint16_t bx = 0, cx = 0; W_SMI_Test(0xA0, &bx, &cx); },
     {.bios = Bios(1)}},

    // Voltages. Index 7 on chip ids 0x21/0x30 switches to bank 5 and back; chip id 0x10 reads
    // the battery-fail port; the ITE chip sets bit 6 of 0x00 first. The BIOS road queries, then
    // asks for the item when the query offers it.
    {"W_Get_VINValue(0)", +[] { int32_t v = 0; W_Get_VINValue(0, &v); },
     {.winbond30 = R(1), .winbond10 = R(1), .smbus = R(1), .ite = R(1), .south = S(1),
      .bios = Bios(2)}},
    {"W_Get_VINValue(5)", +[] { int32_t v = 0; W_Get_VINValue(5, &v); }, {.bios = Bios(1)}},
    {"W_Get_VINValue(7)", +[] { int32_t v = 0; W_Get_VINValue(7, &v); },
     {.winbond30 = R(1) + W(2), .winbond10 = In(1), .smbus = R(1) + W(2), .ite = R(1) + W(1),
      .bios = Bios(2)}},
    // Intrusion through the voltage index: query, status (query, report), clear (query, clear).
    {"W_Get_VINValue(12)", +[] { int32_t v = 0; W_Get_VINValue(12, &v); }, {.bios = Bios(5)}},
    {"W_Get_VIDVcore(1)", +[] { int32_t v = 0; W_Get_VIDVcore(1, &v); },
     {.winbond30 = R(2), .winbond10 = R(2), .smbus = R(2), .ite = R(1), .south = S(1)}},
    // The host bridge id; on the three 440BX-family bridges the two VID ports.
    {"W_Get_VIDVcore(2)", +[] { int32_t v = 0; W_Get_VIDVcore(2, &v); },
     {.winbond30 = Pci(1) + In(2), .winbond10 = Pci(1) + In(2), .smbus = Pci(1), .ite = Pci(1),
      .south = Pci(1), .bios = Pci(1) + In(2), .none = Pci(1) + In(2)}},
    {"W_Get_VIDVcore(3)", +[] { int32_t v = 0; W_Get_VIDVcore(3, &v); }, Everywhere(kNothing)},
    {"W_Get_VIDVcore1", +[] { int32_t v = 0; W_Get_VIDVcore1(&v); },
     {.winbond30 = R(2), .winbond10 = R(2), .smbus = R(2), .ite = R(1), .south = S(1)}},
    {"W_Get_VIDVcore2", +[] { int32_t v = 0; W_Get_VIDVcore2(&v); },
     {.winbond30 = Pci(1) + In(2), .winbond10 = Pci(1) + In(2), .smbus = Pci(1), .ite = Pci(1),
      .south = Pci(1), .bios = Pci(1) + In(2), .none = Pci(1) + In(2)}},

    // Voltage limits: both registers of the pair, on the chips only; none for the battery.
    {"W_Get_VINLimitValue(0)", +[] { int32_t h = 0, l = 0; W_Get_VINLimitValue(0, &h, &l); },
     {.winbond30 = R(2), .winbond10 = R(2), .smbus = R(2), .ite = R(2)}},
    {"W_Get_VINLimitValue(7)", +[] { int32_t h = 0, l = 0; W_Get_VINLimitValue(7, &h, &l); },
     Everywhere(kNothing)},
    {"W_Set_VINLimitValue(0, 1800, 1500)", +[] { W_Set_VINLimitValue(0, 1800, 1500); },
     {.winbond30 = W(2), .winbond10 = W(2), .smbus = W(2), .ite = W(2)}},

    // Temperatures. Winbond sensors 2 and 3 sit in banks 1 and 2: bank select, the access, bank
    // 0 again. Over the SMBus the limit writes go to the sub-client without bank switches.
    {"W_Get_TempValue(1)", +[] { int32_t v = 0; W_Get_TempValue(1, &v); },
     {.winbond30 = R(1), .winbond10 = R(1), .smbus = R(1), .ite = R(1), .bios = Bios(2)}},
    {"W_Get_TempValue(2)", +[] { int32_t v = 0; W_Get_TempValue(2, &v); },
     {.winbond30 = R(1) + W(2), .winbond10 = R(1) + W(2), .smbus = R(1) + W(2), .ite = R(1),
      .south = S(1), .bios = Bios(2)}},
    {"W_Get_TempValue(3)", +[] { int32_t v = 0; W_Get_TempValue(3, &v); },
     {.winbond30 = R(1) + W(2), .winbond10 = R(1) + W(2), .smbus = R(1) + W(2), .ite = R(1),
      .south = S(1), .bios = Bios(2)}},
    // An invalid channel: only the BIOS road asks anything (its query comes first).
    {"W_Get_TempValue(4)", +[] { int32_t v = 0; W_Get_TempValue(4, &v); }, {.bios = Bios(1)}},
    {"W_Get_TempLimitValue(1)", +[] { int32_t h = 0, y = 0; W_Get_TempLimitValue(1, &h, &y); },
     {.winbond30 = R(2), .winbond10 = R(2), .smbus = R(2), .ite = R(1) + Slow(1)}},
    {"W_Get_TempLimitValue(2)", +[] { int32_t h = 0, y = 0; W_Get_TempLimitValue(2, &h, &y); },
     {.winbond30 = R(2) + W(2), .winbond10 = R(2) + W(2), .smbus = R(2) + W(2), .ite = R(2),
      .south = S(2)}},
    {"W_Get_TempLimitValue(3)", +[] { int32_t h = 0, y = 0; W_Get_TempLimitValue(3, &h, &y); },
     {.winbond30 = R(2) + W(2), .winbond10 = R(2) + W(2), .smbus = R(2) + W(2), .south = S(2)}},
    {"W_Set_TempLimitValue(1, 70)", +[] { W_Set_TempLimitValue(1, 70); },
     {.winbond30 = W(2), .winbond10 = W(2), .smbus = W(2), .ite = W(2)}},
    {"W_Set_TempLimitValue(2, 70)", +[] { W_Set_TempLimitValue(2, 70); },
     {.winbond30 = W(4), .winbond10 = W(4), .smbus = W(2), .ite = W(2), .south = SW(2)}},
    {"W_Set_TempLimitValue(3, 70)", +[] { W_Set_TempLimitValue(3, 70); },
     {.winbond30 = W(4), .winbond10 = W(4), .smbus = W(2), .south = SW(2)}},
    {"W_Temp_RtoT", +[] { int32_t v = 70; W_Temp_RtoT(&v); }, Everywhere(kNothing)},
    {"W_Temp_TtoR", +[] { int32_t v = 70; W_Temp_TtoR(&v); }, Everywhere(kNothing)},

    // Fans: the divisor register, then the count or limit register (ITE fan 3 has a fixed
    // divisor). The Winbond setter also reads the limit it replaces; the ITE setter reads it
    // to keep a disabled limit.
    {"W_Get_FanCount(1)", +[] { int32_t v = 0; W_Get_FanCount(1, &v); },
     {.winbond30 = R(2), .winbond10 = R(2), .smbus = R(2), .ite = R(2), .south = S(2),
      .bios = Bios(2)}},
    {"W_Get_FanCount(3)", +[] { int32_t v = 0; W_Get_FanCount(3, &v); },
     {.winbond30 = R(2), .winbond10 = R(2), .smbus = R(2), .ite = R(1), .bios = Bios(2)}},
    {"W_Get_FanCount(6)", +[] { int32_t v = 0; W_Get_FanCount(6, &v); }, {.bios = Bios(1)}},
    {"W_Get_FanLoLimit(1)", +[] { int32_t v = 0; W_Get_FanLoLimit(1, &v); },
     {.winbond30 = R(2), .winbond10 = R(2), .smbus = R(2), .ite = R(2), .south = S(2)}},
    {"W_Set_FanLoLimitValue(1, 3000)", +[] { W_Set_FanLoLimitValue(1, 3000); },
     {.winbond30 = R(2) + W(1), .winbond10 = R(2) + W(1), .smbus = R(2) + W(1),
      .ite = R(2) + W(1), .south = S(1) + SW(1)}},

    // Alarm statuses through W_Get_Status, as the monitor page polls them.
    {"W_Get_Status(0)", +[] { int32_t v = 0; W_Get_Status(0, &v); }, Everywhere(kNothing)},
    {"W_Get_Status(1)", +[] { int32_t v = 0; W_Get_Status(1, &v); },
     {.winbond30 = R(3), .winbond10 = R(3), .smbus = R(3), .ite = R(3)}},
    {"W_Get_Status(8)", +[] { int32_t v = 0; W_Get_Status(8, &v); },
     {.winbond30 = R(1) + W(2), .winbond10 = In(1), .smbus = R(1) + W(2), .ite = R(1) + W(1)}},
    {"W_Get_Status(9)", +[] { int32_t v = 0; W_Get_Status(9, &v); },
     {.winbond30 = R(4), .winbond10 = R(4), .smbus = R(4), .ite = R(4), .south = S(4),
      .bios = Bios(2)}},
    {"W_Get_Status(14)", +[] { int32_t v = 0; W_Get_Status(14, &v); },
     {.winbond30 = R(3) + W(4), .winbond10 = R(3) + W(4), .smbus = R(3) + W(4), .ite = R(3),
      .south = S(3), .bios = Bios(2)}},
    {"W_Get_Status(15)", +[] { int32_t v = 0; W_Get_Status(15, &v); },
     {.winbond30 = R(3) + W(4), .winbond10 = R(3) + W(4), .smbus = R(3) + W(4), .ite = R(1),
      .south = S(3), .bios = Bios(2)}},
    // Intrusion: Winbond register 0x42 (a wait on the port pair), ITE 0x01, southbridge 0x42,
    // the BIOS query and report.
    {"W_Get_Status(16)", +[] { int32_t v = 0; W_Get_Status(16, &v); },
     {.winbond30 = Slow(1), .winbond10 = Slow(1), .smbus = Slow(1), .ite = R(1), .south = S(1),
      .bios = Bios(2)}},

    // The per-channel checks: the limits, then the reading.
    {"W_Get_VIN0_Status", +[] { int32_t v = 0; W_Get_VIN0_Status(&v); },
     {.winbond30 = R(3), .winbond10 = R(3), .smbus = R(3), .ite = R(3), .south = S(1),
      .bios = Bios(2)}},
    {"W_Get_VIN1_Status", +[] { int32_t v = 0; W_Get_VIN1_Status(&v); },
     {.winbond30 = R(3), .winbond10 = R(3), .smbus = R(3), .ite = R(3), .south = S(1),
      .bios = Bios(1)}},
    {"W_Get_VIN2_Status", +[] { int32_t v = 0; W_Get_VIN2_Status(&v); },
     {.winbond30 = R(3), .winbond10 = R(3), .smbus = R(3), .ite = R(3), .south = S(1),
      .bios = Bios(2)}},
    {"W_Get_VIN3_Status", +[] { int32_t v = 0; W_Get_VIN3_Status(&v); },
     {.winbond30 = R(3), .winbond10 = R(3), .smbus = R(3), .ite = R(3), .south = S(1),
      .bios = Bios(2)}},
    {"W_Get_VIN4_Status", +[] { int32_t v = 0; W_Get_VIN4_Status(&v); },
     {.winbond30 = R(3), .winbond10 = R(3), .smbus = R(3), .ite = R(3), .south = S(1),
      .bios = Bios(2)}},
    // Channels 5 and 6 have limit registers but no reading on the chips.
    {"W_Get_VIN5_Status", +[] { int32_t v = 0; W_Get_VIN5_Status(&v); },
     {.winbond30 = R(2), .winbond10 = R(2), .smbus = R(2), .ite = R(2), .bios = Bios(1)}},
    {"W_Get_VIN6_Status", +[] { int32_t v = 0; W_Get_VIN6_Status(&v); },
     {.winbond30 = R(2), .winbond10 = R(2), .smbus = R(2), .ite = R(2), .bios = Bios(1)}},
    {"W_Get_VIN7_Status", +[] { int32_t v = 0; W_Get_VIN7_Status(&v); },
     {.winbond30 = R(1) + W(2), .winbond10 = In(1), .smbus = R(1) + W(2), .ite = R(1) + W(1),
      .bios = Bios(2)}},
    {"W_Get_Fan1_Status", +[] { int32_t v = 0; W_Get_Fan1_Status(&v); },
     {.winbond30 = R(4), .winbond10 = R(4), .smbus = R(4), .ite = R(4), .south = S(4),
      .bios = Bios(2)}},
    {"W_Get_Fan2_Status", +[] { int32_t v = 0; W_Get_Fan2_Status(&v); },
     {.winbond30 = R(4), .winbond10 = R(4), .smbus = R(4), .ite = R(4), .south = S(4),
      .bios = Bios(2)}},
    {"W_Get_Fan3_Status", +[] { int32_t v = 0; W_Get_Fan3_Status(&v); },
     {.winbond30 = R(4), .winbond10 = R(4), .smbus = R(4), .ite = R(2), .bios = Bios(2)}},
    {"W_Get_Temp1_Status", +[] { int32_t v = 0; W_Get_Temp1_Status(&v); },
     {.winbond30 = R(3), .winbond10 = R(3), .smbus = R(3), .ite = R(2) + Slow(1),
      .bios = Bios(2)}},
    {"W_Get_Temp2_Status", +[] { int32_t v = 0; W_Get_Temp2_Status(&v); },
     {.winbond30 = R(3) + W(4), .winbond10 = R(3) + W(4), .smbus = R(3) + W(4), .ite = R(3),
      .south = S(3), .bios = Bios(2)}},
    {"W_Get_Temp23_Status", +[] { int32_t v = 0; W_Get_Temp23_Status(&v); },
     {.winbond30 = R(3) + W(4), .winbond10 = R(3) + W(4), .smbus = R(3) + W(4), .ite = R(3),
      .south = S(3), .bios = Bios(2)}},
    {"W_Get_Temp3_Status", +[] { int32_t v = 0; W_Get_Temp3_Status(&v); },
     {.winbond30 = R(3) + W(4), .winbond10 = R(3) + W(4), .smbus = R(3) + W(4), .ite = R(1),
      .south = S(3), .bios = Bios(2)}},

    // Beep switches, chips only. Every set writes the master enable first. Index 8 lives in
    // bank 4 on chip ids 0x21/0x30 and not at all on 0x10; index 14 has no bit with CpuClass 1.
    {"W_Get_Beep_Status(8)", +[] { int32_t v = 0; W_Get_Beep_Status(8, &v); },
     {.winbond30 = R(1) + W(2), .smbus = R(1) + W(2), .ite = R(1)}},
    {"W_Get_Beep_Status(9)", +[] { int32_t v = 0; W_Get_Beep_Status(9, &v); },
     {.winbond30 = R(1), .winbond10 = R(1), .smbus = R(1), .ite = R(1)}},
    {"W_Get_Beep_Status(14)", +[] { int32_t v = 0; W_Get_Beep_Status(14, &v); },
     {.winbond10 = R(1), .smbus = R(1), .ite = R(1)}},
    {"W_Set_Beep_Status(8, 1)", +[] { W_Set_Beep_Status(8, 1); },
     {.winbond30 = W(4), .winbond10 = W(1), .smbus = W(4), .ite = W(2)}},
    {"W_Set_Beep_Status(9, 1)", +[] { W_Set_Beep_Status(9, 1); },
     {.winbond30 = W(2), .winbond10 = W(2), .smbus = W(2), .ite = W(2)}},
    {"W_Set_Beep_Status(14, 1)", +[] { W_Set_Beep_Status(14, 1); },
     {.winbond30 = W(1), .winbond10 = W(2), .smbus = W(2), .ite = W(2)}},

    // Intrusion and battery. The case-open bit is read from chip register 0x42 whatever is
    // fitted, so it waits on the port pair of every road without the SMBus host.
    {"W_Get_Battery_Status", +[] { int32_t v = 0; W_Get_Battery_Status(&v); }, Everywhere(In(1))},
    {"W_Get_CaseO_Status", +[] { int32_t v = 0; W_Get_CaseO_Status(&v); }, Everywhere(Slow(1))},
    {"W_CaseO_Clear", +[] { W_CaseO_Clear(); },
     {.winbond30 = W(1), .winbond10 = W(1), .smbus = W(1), .ite = W(1), .bios = Bios(2)}},

    // The facade: thin mappings; the system fan runs the VIA probe first unless the signature
    // block sends it to BIOS fan 5.
    {"QV_IsCalvMainBoard", +[] { QV_IsCalvMainBoard(); }, Everywhere(kNothing)},
    {"QV_IsMSIMainBoard", +[] { QV_IsMSIMainBoard(); }, Everywhere(kNothing)},
    {"QV_IsQDIMainBoard", +[] { QV_IsQDIMainBoard(); }, Everywhere(kNothing)},
    {"QV_Get_CPUFanCount", +[] { int32_t v = 0; QV_Get_CPUFanCount(&v); },
     {.winbond30 = R(2), .winbond10 = R(2), .smbus = R(2), .ite = R(2), .south = S(2),
      .bios = Bios(2)}},
    {"QV_Get_SystemFanValue", +[] { int32_t v = 0; QV_Get_SystemFanValue(&v); },
     {.winbond30 = Pci(1) + R(2), .winbond10 = Pci(1) + R(2), .smbus = Pci(1) + R(2),
      .ite = Pci(1) + R(1), .south = Pci(2) + S(2), .bios = Bios(2), .none = Pci(1)}},
    {"QV_Get_CPUTempValue", +[] { int32_t v = 0; QV_Get_CPUTempValue(&v); },
     {.winbond30 = R(1) + W(2), .winbond10 = R(1) + W(2), .smbus = R(1) + W(2), .ite = R(1),
      .south = S(1), .bios = Bios(2)}},
    {"QV_Get_VoltageP12Value", +[] { int32_t v = 0; QV_Get_VoltageP12Value(&v); },
     {.winbond30 = R(1), .winbond10 = R(1), .smbus = R(1), .ite = R(1), .south = S(1),
      .bios = Bios(2)}},
    {"QV_Get_VoltageP5Value", +[] { int32_t v = 0; QV_Get_VoltageP5Value(&v); },
     {.winbond30 = R(1), .winbond10 = R(1), .smbus = R(1), .ite = R(1), .south = S(1),
      .bios = Bios(2)}},
    // With the signature block input 8 first; bios.toml reports it, so no fallback to input 2.
    {"QV_Get_VoltageP33Value", +[] { int32_t v = 0; QV_Get_VoltageP33Value(&v); },
     {.winbond30 = R(1), .winbond10 = R(1), .smbus = R(1), .ite = R(1), .south = S(1),
      .bios = Bios(2)}},
    {"QV_Get_VoltageCPUValue", +[] { int32_t v = 0; QV_Get_VoltageCPUValue(&v); },
     {.winbond30 = R(1), .winbond10 = R(1), .smbus = R(1), .ite = R(1), .south = S(1),
      .bios = Bios(2)}},
};

// What one call does on the machine.
struct Accesses {
  int64_t ports = 0;      // port reads and writes
  int64_t biosCalls = 0;  // BIOS calls (on the direct path the call port write is the call)
  int64_t waits = 0;      // 40 ms sleeps
  bool operator==(const Accesses&) const = default;
};

// The accesses that `ops` mandate on `road`.
constexpr Accesses MandatedOn(const Ops& ops, const Road& road) {
  const int chipRead = road.smbus ? kSmbusRead : kPairRead;
  const int chipWrite = road.smbus ? kSmbusMaskedWrite : kPairWrite;
  Accesses a;
  a.ports = int64_t{ops.chipReads} * chipRead + int64_t{ops.chipWrites} * chipWrite +
            ops.southReads + int64_t{ops.southWrites} * kSouthWrite +
            int64_t{ops.pciReads} * kPciRead + ops.portReads + ops.portWrites +
            (road.direct ? ops.biosCalls : 0);  // port 0x80 after each direct call
  a.biosCalls = ops.biosCalls;
  a.waits = road.smbus ? 0 : ops.slowReads;
  return a;
}

inline Accesses Mandated(const ExportCall& call, const Road& road) {
  return MandatedOn(call.ops[road.family], road);
}

// The road's board file, with platform code 1 on the direct roads.
inline std::string RoadBoardText(const Road& road) {
  const std::string path = std::string(MBS_BOARDS_DIR) + "/" + road.file;
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::ostringstream text;
  std::string line;
  while (std::getline(in, line)) {
    if (road.direct && line.rfind("platform_code", 0) == 0) line = "platform_code = 1";
    text << line << '\n';
  }
  return text.str();
}

// The library attached to a fresh machine of the road, as at process start; detaches when gone.
class AttachedRoad {
 public:
  explicit AttachedRoad(const Road& road) {
    std::string error;
    m_machine = boardsim::Machine::LoadToml(RoadBoardText(road), road.file, &error);
    if (!m_machine) throw std::runtime_error(error);
    mbsense::ResetStateForTest();
    pyxdrv::UseSimulatedMachine(m_machine);
    mbsense::Attach();
  }
  ~AttachedRoad() {
    mbsense::Detach();
    pyxdrv::UseSimulatedMachine(nullptr);
  }
  AttachedRoad(const AttachedRoad&) = delete;
  AttachedRoad& operator=(const AttachedRoad&) = delete;

  boardsim::Machine& machine() { return *m_machine; }

 private:
  std::shared_ptr<boardsim::Machine> m_machine;
};

inline Accesses Count(const std::vector<boardsim::TraceEvent>& events) {
  using Kind = boardsim::TraceEvent::Kind;
  Accesses a;
  for (const boardsim::TraceEvent& e : events) {
    if (e.kind == Kind::In || e.kind == Kind::Out) ++a.ports;
    if (e.kind == Kind::BiosCall) ++a.biosCalls;
    if (e.kind == Kind::Sleep) ++a.waits;
  }
  return a;
}

// The accesses of `action` on an attached machine, from its trace.
template <typename Action>
Accesses Traced(boardsim::Machine& machine, Action&& action) {
  boardsim::Trace& trace = machine.trace();
  trace.Clear();
  trace.Enable(true);
  action();
  trace.Enable(false);
  const Accesses counted = Count(trace.events());
  trace.Clear();
  return counted;
}

// One call on a freshly attached machine of the road, so that no earlier call has changed the
// registers it depends on.
inline Accesses Measured(const ExportCall& call, const Road& road) {
  AttachedRoad attached(road);
  return Traced(attached.machine(), call.call);
}

}  // namespace exportcost
