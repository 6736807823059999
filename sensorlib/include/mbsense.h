/* mbsense: the motherboard sensor library.
 *
 * 58 functions with C linkage, exported by name. Each takes its index or value first and returns
 * its result through the address of a caller-owned 32-bit integer (16-bit where stated); nothing
 * is allocated across the boundary. No function reports an error: where the monitoring hardware
 * found at load (the "chip kind") has no such reading, the caller's variable is left untouched,
 * so initialise it first (to MBS_UNTOUCHED below, to tell that case apart from every value a
 * function writes). A null pointer in place of an output makes the function do nothing.
 * Voltages are in millivolts, temperatures in whole degrees Celsius, fan speeds in revolutions
 * per minute. The exports run one at a time: a call from another thread waits until the running
 * one has finished, so that no two interleave their register sequences.
 *
 * Where the hardware service (mbsensed) runs, every call is carried out by the service and its
 * results returned; a change that the service refuses leaves every output untouched, and
 * MBS_Get_LastRefusal says why. While the service cannot be reached the exports answer as on a
 * machine without monitoring hardware.
 *
 * docs/library.md describes every export with the hardware roads it serves. */
#ifndef MBSENSE_H
#define MBSENSE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__i386__)
#define MBAPI __attribute__((stdcall))
#else
#define MBAPI
#endif
#if defined(MBSENSE_BUILDING)
#define MBSENSE_EXPORT __attribute__((visibility("default")))
#else
#define MBSENSE_EXPORT
#endif

/* The value to preset an output to before a call: no export writes it as a result, so an output
 * that still holds it afterwards was left untouched (the chip kind has no such reading, or there
 * is no monitoring hardware). */
#define MBS_UNTOUCHED INT32_MIN

/* The chip kinds: the codes W_IsHWM and the probes below write. The low byte of a Winbond-family
 * kind is the chip id it reports. */
typedef enum mbs_chip_kind {
  MBS_CHIP_NONE = 0,
  MBS_CHIP_WINBOND_10 = 0x110,
  MBS_CHIP_WINBOND_11 = 0x111,
  MBS_CHIP_WINBOND_21 = 0x121,
  MBS_CHIP_WINBOND_30 = 0x130,
  MBS_CHIP_ITE = 0x290,
  MBS_CHIP_VIA_SOUTH = 0x300,
  MBS_CHIP_BIOS = 0x400
} mbs_chip_kind;

/* How the library reaches the monitoring hardware it chose at load (MBS_Get_AccessRoad). */
typedef enum mbs_access_road {
  MBS_ROAD_NONE = 0,   /* no monitoring hardware */
  MBS_ROAD_ISA = 1,    /* the chip's index/data port pair */
  MBS_ROAD_SMBUS = 2,  /* the chip behind the chipset's SMBus host */
  MBS_ROAD_SOUTH = 3,  /* the VIA southbridge's hardware-monitor window */
  MBS_ROAD_BIOS = 4    /* system-management calls of the BIOS */
} mbs_access_road;

/* ---- Port pass-through ----------------------------------------------------------------------
 * The library's own port primitives, through the driver library or the processor's IN and OUT
 * instructions, as chosen at load. On the driver path both arguments reach the driver unchanged;
 * on the direct path the port's low 16 bits and the value's low 8, 16 or 32 bits are used. The
 * reads return the value read (zero-extended on the direct path, the driver's result as it is
 * otherwise): mask it to the width asked for. The writes return nothing. */

/* Writes the low 8 bits of value to I/O port `port`. */
MBSENSE_EXPORT void MBAPI W_pyx_outp(int32_t port, int32_t value);
/* Writes the low 16 bits of value to I/O port `port`. */
MBSENSE_EXPORT void MBAPI W_pyx_outpw(int32_t port, int32_t value);
/* Writes the 32 bits of value to I/O port `port`. */
MBSENSE_EXPORT void MBAPI W_pyx_outpd(int32_t port, int32_t value);
/* Returns the byte read from I/O port `port`. */
MBSENSE_EXPORT int32_t MBAPI W_pyx_inp(int32_t port);
/* Returns the 16-bit word read from I/O port `port`. */
MBSENSE_EXPORT int32_t MBAPI W_pyx_inpw(int32_t port);
/* Returns the 32-bit dword read from I/O port `port`. */
MBSENSE_EXPORT int32_t MBAPI W_pyx_inpd(int32_t port);

/* ---- Detection and identity ------------------------------------------------------------------
 * Chip kinds (mbs_chip_kind): 0 none; 0x110, 0x111, 0x121, 0x130 a Winbond-family chip (chip id 0x10, 0x11, 0x21,
 * 0x30 in the low byte); 0x290 the ITE chip; 0x300 the VIA southbridge's hardware monitor; 0x400
 * readings supplied by the BIOS of a board that carries the maker's signature block. The kind
 * that every sensor function serves is chosen once, at load; the probes below touch the hardware
 * again on every call but never change that choice. */

/* *kind = the monitoring hardware found now: the probes in the order BIOS signature, ITE chip,
 * Winbond family, VIA southbridge, the first that finds anything; 0 when none does. The Winbond
 * probe writes the chip's bank-select register (it leaves bit 7 of 0x4E clear); the southbridge
 * probe refreshes the southbridge's I/O base. */
MBSENSE_EXPORT void MBAPI W_IsHWM(int32_t* kind);
/* *kind = 0x400 when the BIOS signature block was found at load, else 0. No hardware access. */
MBSENSE_EXPORT void MBAPI W_IsQXR(int32_t* kind);
/* *kind = 0x290 when chip register 0x58 reads 0x90, else 0. */
MBSENSE_EXPORT void MBAPI W_IsITE(int32_t* kind);
/* *kind = 0x110, 0x111, 0x121 or 0x130 when the chip reports the Winbond vendor id 0x5CA3 and one
 * of those chip ids, else 0. Writes bit 7 of register 0x4E to read the vendor id's two bytes. */
MBSENSE_EXPORT void MBAPI W_IsMBSENSE(int32_t* kind);
/* *dual = 1 when a second processor is fitted, else 0: decided by the host bridge, a chipset
 * register on the 440LX/BX/GX bridges, or the board identifier elsewhere. */
MBSENSE_EXPORT void MBAPI W_IsDualCPU(int32_t* dual);
/* *version = 0x0160. Only these 16 bits are written. */
MBSENSE_EXPORT void MBAPI W_Get_Version(uint16_t* version);
/* On a BIOS signature board: one BIOS call with AH = the low byte of `function`, BX = *bx and
 * CX = *cx; *bx and *cx receive what the BIOS left in BX and CX. Elsewhere: *bx = 0x5678 and
 * *cx = 0x1234, without any hardware access. */
MBSENSE_EXPORT void MBAPI W_SMI_Test(int32_t function, uint16_t* bx, uint16_t* cx);

/* ---- Voltages, in millivolts -----------------------------------------------------------------
 * Index 0 VCoreA, 1 VCoreB, 2 +3.3V, 3 +5V, 4 +12V, 5 -12V and 6 -5V (as positive magnitudes),
 * 7 battery; 8 to 12 further BIOS items. An index is taken as unsigned: -1 is a large index. */

/* *millivolts = the present reading of input `index`.
 *   Winbond family, ITE chip: 0..7; 5 and 6 read 0 (no negative-supply readings); above 7: -1.
 *   VIA southbridge: 0..4; any other index: 0.
 *   BIOS: 0..10 as the BIOS reports them, 0 for an item it does not offer and for index 11 or
 *     above 12; index 12 is the chassis-intrusion report (1234 opened, 5678 not; the latch is
 *     cleared) or 0 when the BIOS does not report intrusion.
 *   No monitoring hardware: *millivolts is left untouched. */
MBSENSE_EXPORT void MBAPI W_Get_VINValue(int32_t index, int32_t* millivolts);
/* *millivolts = the core voltage that processor `cpu` (1 or 2) requests, 0 when that processor is
 * absent; -1 for any other cpu number. See W_Get_VIDVcore1 and W_Get_VIDVcore2. */
MBSENSE_EXPORT void MBAPI W_Get_VIDVcore(int32_t cpu, int32_t* millivolts);
/* *millivolts = the first processor's requested core voltage, decoded from its five VID pins
 * (0 for the code that means no processor). VIA southbridge: the measured input 0. BIOS: 1500.
 * No monitoring hardware: untouched. */
MBSENSE_EXPORT void MBAPI W_Get_VIDVcore1(int32_t* millivolts);
/* *millivolts = the second processor's requested core voltage: its VID pins through the chipset
 * ports 0x4030/0x4032 on the 440LX/BX/GX host bridges, the measured input 1 on the boards that
 * wire it there, 0 (absent) everywhere else. Written on every kind, 0 included. */
MBSENSE_EXPORT void MBAPI W_Get_VIDVcore2(int32_t* millivolts);

/* ---- Voltage limits, in millivolts (Winbond family and ITE chip only) ----------------------- */

/* *high, *low = the upper and lower bound of input `index` as the chip holds them, on the scale
 * of W_Get_VINValue (magnitudes for -12V and -5V). Index 7 (battery) reads 3000 and 0 without a
 * register; an index above 7 gives -1 and -1. Any other chip kind leaves both untouched. */
MBSENSE_EXPORT void MBAPI W_Get_VINLimitValue(int32_t index, int32_t* high, int32_t* low);
/* Writes both limit registers of input `index` (0..6) from bounds in millivolts. There is no range
 * check: a bound outside the input's range stores the low 8 bits of its code. Index 7 and above
 * and other chip kinds write nothing. */
MBSENSE_EXPORT void MBAPI W_Set_VINLimitValue(int32_t index, int32_t high, int32_t low);

/* ---- Temperatures, in whole degrees Celsius --------------------------------------------------
 * Channel 1, 2 (CPU A) or 3 (CPU B). Which sensor serves a channel depends on the processor class,
 * a second processor and the board. */

/* *degrees = the present temperature of `channel`. An invalid channel gives -1 (on the VIA
 * southbridge channel 1 is invalid). BIOS: -1 for a sensor it does not report, 80 for a channel
 * outside 1..3. No monitoring hardware: untouched. */
MBSENSE_EXPORT void MBAPI W_Get_TempValue(int32_t channel, int32_t* degrees);
/* *high, *hysteresis = the channel's high limit and hysteresis (on the ITE chip its low limit).
 * An invalid channel, or a channel without limit registers of its own (channel 3 when the CPU's
 * sensor moved to sensor 3), gives -1 and -1. BIOS: 80 and 79 for every channel. No monitoring
 * hardware: both untouched. */
MBSENSE_EXPORT void MBAPI W_Get_TempLimitValue(int32_t channel, int32_t* high, int32_t* hysteresis);
/* Writes the channel's high limit `high` and, one register step below it, the hysteresis. An
 * invalid channel, a channel without limit registers, the BIOS and no hardware write nothing. */
MBSENSE_EXPORT void MBAPI W_Set_TempLimitValue(int32_t channel, int32_t high);
/* In place: *value = (4 * *value - 40) / 3, truncated toward zero (chip units to degrees for the
 * Winbond chip ids 0x10 and 0x11). */
MBSENSE_EXPORT void MBAPI W_Temp_RtoT(int32_t* value);
/* In place: *value = (3 * *value + 40) / 4, truncated toward zero (degrees to chip units). */
MBSENSE_EXPORT void MBAPI W_Temp_TtoR(int32_t* value);

/* ---- Fans, in revolutions per minute ---------------------------------------------------------
 * Fans 1..3 on the Winbond family and the ITE chip, 1..2 on the VIA southbridge, 1..5 from the
 * BIOS. Fan 1 is CPU A's fan, fan 2 CPU B's. */

/* *rpm = the fan's speed; 0 for a stopped or missing fan; -1 for a fan number the hardware does
 * not have (from the BIOS also for a fan it does not report). No monitoring hardware: untouched. */
MBSENSE_EXPORT void MBAPI W_Get_FanCount(int32_t fan, int32_t* rpm);
/* *rpm = the fan's low limit; 0 when the limit register holds 255 (no limit); -1 for a fan number
 * the hardware does not have. BIOS: 2000 for every fan. No monitoring hardware: untouched. */
MBSENSE_EXPORT void MBAPI W_Get_FanLoLimit(int32_t fan, int32_t* rpm);
/* Sets the fan's low limit to `rpm` with the divisor the chip holds; a limit too slow for the
 * register becomes its slowest (code 254), and 0 counts as 1 RPM (ITE chip: as 3000). On the ITE
 * chip a register holding 255, a disabled fan beep, is not written. BIOS and no hardware: nothing.
 * The library sets fans 1 and 2 to 3000 RPM at every load. */
MBSENSE_EXPORT void MBAPI W_Set_FanLoLimitValue(int32_t fan, int32_t rpm);

/* ---- Alarm status: *status = 1 alarm, 0 none ------------------------------------------------ */

/* *status = the alarm of source `index`: 1..5 voltage inputs 0..4, 6 and 7 (always 0), 8
 * battery, 9..11 fans 1..3, 12 temperature channel 1, 13 and 14 channel 2, 15 channel 3, 16
 * chassis intrusion, 80 and 81 fans 4 and 5 (BIOS only). A fan alarms below its limit on the
 * Winbond family and at or below it elsewhere; a temperature alarms above its high limit.
 * Winbond family and ITE chip: -1 for an index outside that list (80 and 81 included). VIA
 * southbridge and BIOS: 0 for every index they have no check for. No hardware: 0. */
MBSENSE_EXPORT void MBAPI W_Get_Status(int32_t index, int32_t* status);
/* *status = 1 when voltage input n (0..6) reads above its high or below its low limit. 0 where
 * the hardware keeps no voltage limits (VIA southbridge, BIOS) or has no such reading. */
MBSENSE_EXPORT void MBAPI W_Get_VIN0_Status(int32_t* status);
MBSENSE_EXPORT void MBAPI W_Get_VIN1_Status(int32_t* status);
MBSENSE_EXPORT void MBAPI W_Get_VIN2_Status(int32_t* status);
MBSENSE_EXPORT void MBAPI W_Get_VIN3_Status(int32_t* status);
MBSENSE_EXPORT void MBAPI W_Get_VIN4_Status(int32_t* status);
MBSENSE_EXPORT void MBAPI W_Get_VIN5_Status(int32_t* status);
MBSENSE_EXPORT void MBAPI W_Get_VIN6_Status(int32_t* status);
/* *status = 1 when the battery voltage (input 7) reads below 1500 mV; 0 without a reading. */
MBSENSE_EXPORT void MBAPI W_Get_VIN7_Status(int32_t* status);
/* *status = 1 when fan n (1..3) turns slower than its low limit; a speed equal to the limit is
 * no alarm. 0 when the fan or its limit does not exist. */
MBSENSE_EXPORT void MBAPI W_Get_Fan1_Status(int32_t* status);
MBSENSE_EXPORT void MBAPI W_Get_Fan2_Status(int32_t* status);
MBSENSE_EXPORT void MBAPI W_Get_Fan3_Status(int32_t* status);
/* *status = 1 when temperature channel 1 reads above its high limit (equal is no alarm); the
 * hysteresis plays no part. 0 when the channel has no limit or no reading. */
MBSENSE_EXPORT void MBAPI W_Get_Temp1_Status(int32_t* status);
/* W_Get_Temp2_Status and W_Get_Temp23_Status: both check temperature channel 2. */
MBSENSE_EXPORT void MBAPI W_Get_Temp2_Status(int32_t* status);
MBSENSE_EXPORT void MBAPI W_Get_Temp23_Status(int32_t* status);
/* Temperature channel 3; 0 where channel 3 has no limit registers of its own. */
MBSENSE_EXPORT void MBAPI W_Get_Temp3_Status(int32_t* status);

/* ---- Beep switches (Winbond family and ITE chip only) ----------------------------------------
 * One enable bit per alarm source; index 9 is CPU A's fan, 10 CPU B's fan, 13 CPU A's
 * temperature, 14 CPU B's temperature. Where each index lives depends on the board and the
 * processor class (docs/library.md). */

/* *enabled = 1 when the source's beep is enabled, 0 when not, -1 for an index outside the table.
 * Left untouched for an index without a switch on this board (14 with a class-1 processor; 15
 * and 17 on the ITE chip) and on every other chip kind. */
MBSENSE_EXPORT void MBAPI W_Get_Beep_Status(int32_t index, int32_t* enabled);
/* Enables the source's beep when flag is exactly 1 and disables it for any other flag. Every call
 * first turns on the master beep enable (bit 7 of register 0x57), whatever the index. On the ITE
 * chip a fan beep (9..11) replaces that fan's low limit: 0xFE on, 0xFF off. Other chip kinds:
 * nothing. */
MBSENSE_EXPORT void MBAPI W_Set_Beep_Status(int32_t index, int32_t flag);

/* ---- Chassis intrusion and battery input: 1 set, 0 clear ------------------------------------ */

/* *failed = bit 1 of I/O port 0x4032, the chipset's battery-fail input, on every chip kind. */
MBSENSE_EXPORT void MBAPI W_Get_Battery_Status(int32_t* failed);
/* *opened = bit 4 of monitoring-chip register 0x42, read whatever the chip kind (a 40 ms wait on
 * the chip's index/data ports). W_Get_Status(16) gives each kind's own latch. */
MBSENSE_EXPORT void MBAPI W_Get_CaseO_Status(int32_t* opened);
/* Clears the chassis-intrusion latch: Winbond family, ITE chip and BIOS; nothing on the VIA
 * southbridge and without hardware. */
MBSENSE_EXPORT void MBAPI W_CaseO_Clear(void);

/* ---- The simplified facade -------------------------------------------------------------------
 * The board queries return their answer as the function's value: 0 for yes, -1 for no. The
 * readings write through the pointer as the main function named, and leave it untouched where
 * that one does. */

/* 0 when the board identifier carries one of the maker's prefixes, else -1. */
MBSENSE_EXPORT int32_t MBAPI QV_IsCalvMainBoard(void);
/* Always -1. */
MBSENSE_EXPORT int32_t MBAPI QV_IsMSIMainBoard(void);
/* Always -1. */
MBSENSE_EXPORT int32_t MBAPI QV_IsQDIMainBoard(void);
/* W_Get_FanCount(1, rpm). */
MBSENSE_EXPORT void MBAPI QV_Get_CPUFanCount(int32_t* rpm);
/* The system fan: fan 5 on a BIOS signature board, fan 2 on a VIA southbridge board, else fan 3.
 * Probes for the southbridge on every call. */
MBSENSE_EXPORT void MBAPI QV_Get_SystemFanValue(int32_t* rpm);
/* W_Get_TempValue(2, degrees). */
MBSENSE_EXPORT void MBAPI QV_Get_CPUTempValue(int32_t* degrees);
/* W_Get_VINValue(4, millivolts). */
MBSENSE_EXPORT void MBAPI QV_Get_VoltageP12Value(int32_t* millivolts);
/* W_Get_VINValue(3, millivolts). */
MBSENSE_EXPORT void MBAPI QV_Get_VoltageP5Value(int32_t* millivolts);
/* On a BIOS signature board the BIOS's item 8, or input 2 when that reads 0; elsewhere input 2. */
MBSENSE_EXPORT void MBAPI QV_Get_VoltageP33Value(int32_t* millivolts);
/* W_Get_VINValue(0, millivolts). */
MBSENSE_EXPORT void MBAPI QV_Get_VoltageCPUValue(int32_t* millivolts);

/* ---- Extensions ------------------------------------------------------------------------------
 * Exports beyond the 58 above, with the same conventions. */

/* *road = the mbs_access_road the library chose at load for the chip kind it serves; *port = the
 * I/O base of that road: the index port of the port pair (0x295), the SMBus host's base, the
 * southbridge monitor's window base (as the latest southbridge probe left it), the BIOS call
 * port; 0 with MBS_ROAD_NONE. No hardware access. Either pointer may be null. */
MBSENSE_EXPORT void MBAPI MBS_Get_AccessRoad(int32_t* road, int32_t* port);

/* The reason the service refused the last export this thread called, as one line of text: copies
 * at most size - 1 bytes of it and a terminating zero into text (nothing when text is null or
 * size is not positive) and returns the reason's full length in bytes. 0 when that call was not
 * refused; every other export clears the reason when it is called. */
MBSENSE_EXPORT int32_t MBAPI MBS_Get_LastRefusal(char* text, int32_t size);

/* A pass: the calls of one refresh carried to the hardware service together. Between
 * MBS_Pass_Begin and MBS_Pass_End on one thread, the reading exports that return nothing may
 * write their outputs only when MBS_Pass_End returns, so every variable given to them must stay
 * valid until then and is not to be read before. The exports run in the order and number they
 * were called, as they would one by one; any other export called in between (one that returns a
 * value, or changes the hardware) first completes the calls made before it. In a process that
 * drives the hardware itself every export runs at once, as always. Passes nest: the outermost
 * MBS_Pass_End completes them. */
MBSENSE_EXPORT void MBAPI MBS_Pass_Begin(void);
MBSENSE_EXPORT void MBAPI MBS_Pass_End(void);

/* ---- PWM fan outputs of the board's chip -----------------------------------------------------
 * The chip's own PWM outputs, numbered from 1. A duty is 0..255 (MBS_PWM_DUTY_MAX = 100 %), as the
 * kernel's pwmN files count it; a chip with a coarser duty register stores the nearest step it
 * has and reads back that step (0 and 255 always round-trip). The modes are numbered as the
 * kernel's pwmN_enable: MBS_PWM_MODE_FULL no control (the fan runs at full speed, or is switched
 * off by the chip's on/off bit), MBS_PWM_MODE_MANUAL the duty software writes, MBS_PWM_MODE_AUTO
 * the chip's own temperature-driven control.
 *
 * Outputs per road: Winbond chip id 0x21: 2 (registers 0x5A, 0x5B of bank 0); chip id 0x30: 2 on
 * the index/data ports, 4 behind the SMBus host (0x5B, 0x5A, 0x5E, 0x5F of bank 0), manual mode
 * only; ITE chip: 3 (registers 0x15-0x17 with the fan control registers 0x13 and 0x14, all three
 * modes); Winbond chip ids 0x10 and 0x11, the VIA southbridge, the BIOS road and no hardware: none.
 *
 * Each function returns a status (mbs_pwm_status). MBS_PWM_OK is the only success. A result is
 * written only with MBS_PWM_OK: preset outputs to MBS_UNTOUCHED to tell. A change the hardware
 * service refuses returns MBS_PWM_NOT_DONE (0) and changes nothing; MBS_Get_LastRefusal says why.
 * Writes go through the chip's register access under the library's lock, like every export. */

#define MBS_PWM_DUTY_MAX 255

typedef enum mbs_pwm_mode {
  MBS_PWM_MODE_FULL = 0,    /* no control: full speed (or off by the chip's on/off bit) */
  MBS_PWM_MODE_MANUAL = 1,  /* the duty software writes */
  MBS_PWM_MODE_AUTO = 2     /* the chip's own automatic control from a temperature */
} mbs_pwm_mode;

typedef enum mbs_pwm_status {
  MBS_PWM_OK = 1,
  MBS_PWM_NOT_DONE = 0,      /* the call was not carried out (refused by the service) */
  MBS_PWM_NO_OUTPUT = -1,    /* no such output: the number is outside 1..count, or count is 0 */
  MBS_PWM_BAD_VALUE = -2,    /* a duty outside 0..255, an unknown mode or sensor, a null pointer */
  MBS_PWM_UNSUPPORTED = -3,  /* the output has no such mode */
  MBS_PWM_WRONG_MODE = -4    /* the duty is not software's in the output's present mode */
} mbs_pwm_status;

/* *count = the number of PWM outputs of the board's chip, 0 where there are none (every road
 * writes it). Returns MBS_PWM_OK with at least one output, MBS_PWM_NO_OUTPUT with none. No
 * hardware access. */
MBSENSE_EXPORT int32_t MBAPI MBS_Get_PwmCount(int32_t* count);
/* *duty = the duty output `output` drives now, 0..255: the duty register in manual mode; 255 or 0
 * in full mode (the chip's on/off bit). In automatic mode the register holds no duty: returns
 * MBS_PWM_WRONG_MODE and leaves *duty untouched. */
MBSENSE_EXPORT int32_t MBAPI MBS_Get_PwmDuty(int32_t output, int32_t* duty);
/* Writes duty (0..255) to the output's duty register, in manual mode only: MBS_PWM_WRONG_MODE in
 * full or automatic mode (set the mode first), MBS_PWM_BAD_VALUE for a duty outside 0..255; both
 * write nothing. */
MBSENSE_EXPORT int32_t MBAPI MBS_Set_PwmDuty(int32_t output, int32_t duty);
/* *mode = the output's mbs_pwm_mode; *sensor (may be null) = the chip's temperature sensor (1..3)
 * that automatic mode follows, 0 in the other modes and where the chip does not say. */
MBSENSE_EXPORT int32_t MBAPI MBS_Get_PwmMode(int32_t output, int32_t* mode, int32_t* sensor);
/* Sets the output's mode. MBS_PWM_MODE_AUTO follows temperature sensor `sensor` (1..3; 0: the
 * sensor of the output's own number); the other modes ignore it. Leaving full or automatic mode
 * for manual mode starts at duty 255, never lower: write the duty wanted afterwards. Setting the
 * mode the output already has changes nothing. MBS_PWM_UNSUPPORTED for a mode the output lacks
 * (the Winbond outputs are manual only). */
MBSENSE_EXPORT int32_t MBAPI MBS_Set_PwmMode(int32_t output, int32_t mode, int32_t sensor);

#ifdef __cplusplus
}
#endif

#endif
