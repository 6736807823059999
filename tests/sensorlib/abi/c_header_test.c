/* The public header compiled as C: every export (the 58 and the extensions) is referenced and
 * called once with the argument types the header gives, linked by name against libmbsense.so and
 * run on a simulated board. */
#include <stdio.h>

#include "mbsense.h"

static int failures;

static void Expect(int condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

int main(void) {
  int32_t a = 0, b = 0;
  uint16_t words[2] = {0, 0x5555};
  uint16_t bx = 0, cx = 0;

  W_pyx_outp(0x295, 0x58);
  Expect(W_pyx_inp(0x296) == 0x30, "W_pyx_inp reads the chip id");
  W_pyx_outpw(0x80, 0);
  W_pyx_outpd(0xCF8, (int32_t)0x80000000u);
  Expect(W_pyx_inpd(0xCFC) != 0, "W_pyx_inpd reads the host bridge");
  (void)W_pyx_inpw(0xCFC);

  W_IsHWM(&a);
  Expect(a == MBS_CHIP_WINBOND_30, "W_IsHWM finds the board's chip");
  W_IsQXR(&a);
  W_IsITE(&a);
  W_IsMBSENSE(&a);
  W_IsDualCPU(&a);
  W_Get_Version(&words[0]);
  Expect(words[0] == 0x0160 && words[1] == 0x5555, "W_Get_Version writes one 16-bit word");
  W_SMI_Test(0xA0, &bx, &cx);

  W_Get_VINValue(0, &a);
  W_Get_VIDVcore(1, &a);
  W_Get_VIDVcore1(&a);
  W_Get_VIDVcore2(&a);
  W_Get_VINLimitValue(0, &a, &b);
  W_Set_VINLimitValue(0, a, b);

  W_Get_TempValue(2, &a);
  W_Get_TempLimitValue(2, &a, &b);
  W_Set_TempLimitValue(2, a);
  a = 0x20;
  W_Temp_RtoT(&a);
  W_Temp_TtoR(&a);

  W_Get_FanCount(1, &a);
  W_Get_FanLoLimit(1, &a);
  W_Set_FanLoLimitValue(1, 3000);

  W_Get_Status(1, &a);
  W_Get_VIN0_Status(&a);
  W_Get_VIN1_Status(&a);
  W_Get_VIN2_Status(&a);
  W_Get_VIN3_Status(&a);
  W_Get_VIN4_Status(&a);
  W_Get_VIN5_Status(&a);
  W_Get_VIN6_Status(&a);
  W_Get_VIN7_Status(&a);
  W_Get_Fan1_Status(&a);
  W_Get_Fan2_Status(&a);
  W_Get_Fan3_Status(&a);
  W_Get_Temp1_Status(&a);
  W_Get_Temp2_Status(&a);
  W_Get_Temp23_Status(&a);
  W_Get_Temp3_Status(&a);
  W_Get_Beep_Status(9, &a);
  W_Set_Beep_Status(9, a);

  W_Get_Battery_Status(&a);
  W_Get_CaseO_Status(&a);
  W_CaseO_Clear();

  (void)QV_IsCalvMainBoard();
  (void)QV_IsMSIMainBoard();
  (void)QV_IsQDIMainBoard();
  QV_Get_CPUFanCount(&a);
  QV_Get_SystemFanValue(&a);
  QV_Get_CPUTempValue(&a);
  QV_Get_VoltageP12Value(&a);
  QV_Get_VoltageP5Value(&a);
  QV_Get_VoltageP33Value(&a);
  QV_Get_VoltageCPUValue(&a);

  a = MBS_UNTOUCHED;
  b = MBS_UNTOUCHED;
  MBS_Get_AccessRoad(&a, &b);
  Expect(a == MBS_ROAD_ISA && b == 0x295, "MBS_Get_AccessRoad names the port pair");

  /* In a process that drives the hardware itself a pass changes nothing: calls run at once. */
  MBS_Pass_Begin();
  a = MBS_UNTOUCHED;
  W_Get_TempValue(2, &a);
  Expect(a != MBS_UNTOUCHED, "a reading in a pass is written at once in-process");
  MBS_Pass_End();

  /* Chip id 0x30 on the ports: two manual outputs, at full duty from power-on. */
  a = MBS_UNTOUCHED;
  Expect(MBS_Get_PwmCount(&a) == MBS_PWM_OK && a == 2, "MBS_Get_PwmCount counts two outputs");
  Expect(MBS_Set_PwmDuty(2, 128) == MBS_PWM_OK, "MBS_Set_PwmDuty writes a duty");
  a = MBS_UNTOUCHED;
  Expect(MBS_Get_PwmDuty(2, &a) == MBS_PWM_OK && a == 128, "MBS_Get_PwmDuty reads it back");
  Expect(MBS_Set_PwmDuty(2, 256) == MBS_PWM_BAD_VALUE, "MBS_Set_PwmDuty refuses 256");
  a = MBS_UNTOUCHED;
  b = MBS_UNTOUCHED;
  Expect(MBS_Get_PwmMode(1, &a, &b) == MBS_PWM_OK && a == MBS_PWM_MODE_MANUAL && b == 0,
         "MBS_Get_PwmMode reads manual mode");
  Expect(MBS_Set_PwmMode(1, MBS_PWM_MODE_AUTO, 0) == MBS_PWM_UNSUPPORTED,
         "MBS_Set_PwmMode has no automatic mode on this chip");
  Expect(MBS_Get_PwmDuty(3, &a) == MBS_PWM_NO_OUTPUT, "output 3 does not exist");

  if (failures == 0) printf("all 58 exports and the extensions called\n");
  return failures == 0 ? 0 : 1;
}
