// The PWM outputs of the board's chip, through the sensor library's MBS_ PWM exports: ids
// "mbsense-virtual-0/pwmN" (the chip's name as the readings name it), tachometer fanN.
#pragma once

#include "mbsense.h"
#include "output.h"

namespace fans {

// The exports the outputs use, bound to the linked library in the service and to fakes in tests.
struct BoardPwmExports {
  decltype(&::MBS_Get_PwmCount) getCount = nullptr;
  decltype(&::MBS_Get_PwmDuty) getDuty = nullptr;
  decltype(&::MBS_Set_PwmDuty) setDuty = nullptr;
  decltype(&::MBS_Get_PwmMode) getMode = nullptr;
  decltype(&::MBS_Set_PwmMode) setMode = nullptr;
  decltype(&::W_Get_FanCount) getFanRpm = nullptr;
};
// Bound to the library the program links; inline, so that only programs that call it need it.
inline BoardPwmExports LinkedBoardPwmExports() {
  return {&::MBS_Get_PwmCount, &::MBS_Get_PwmDuty, &::MBS_Set_PwmDuty,
          &::MBS_Get_PwmMode,  &::MBS_Set_PwmMode, &::W_Get_FanCount};
}

// A board output's raw mode: the mbs_pwm_mode in the low byte, the temperature sensor that
// automatic mode follows above it, so that restoring gives back both.
inline int BoardRawMode(int mode, int sensor) { return mode | sensor << 8; }

class BoardOutputCatalog : public OutputCatalog {
 public:
  explicit BoardOutputCatalog(BoardPwmExports exports) : m_exports(exports) {}
  std::vector<std::string> Ids() override;
  std::unique_ptr<Output> Open(const std::string& id, const std::string& tach, std::string* error) override;

 private:
  BoardPwmExports m_exports;
};

}  // namespace fans
