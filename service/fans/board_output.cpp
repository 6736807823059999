#include "board_output.h"

#include <algorithm>
#include <cstdlib>

namespace fans {
namespace {

constexpr const char* kChip = "mbsense-virtual-0";

std::string StatusText(int32_t status) {
  switch (status) {
    case MBS_PWM_NOT_DONE: return "refused";
    case MBS_PWM_NO_OUTPUT: return "no such output";
    case MBS_PWM_BAD_VALUE: return "value out of range";
    case MBS_PWM_UNSUPPORTED: return "the output has no such mode";
    case MBS_PWM_WRONG_MODE: return "the duty is not software's in this mode";
    default: return "status " + std::to_string(status);
  }
}

// "chip/pwmN" or "chip/fanN" of the board's chip: N, else 0.
int NumberOf(const std::string& id, const std::string& feature) {
  const std::string prefix = std::string(kChip) + "/" + feature;
  if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string digits = id.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) || digits.size() > 3)
    return 0;
  return std::atoi(digits.c_str());
}

class BoardPwmOutput : public Output {
 public:
  BoardPwmOutput(const BoardPwmExports& e, int number, int tach)
      : m_e(e), m_number(number), m_tach(tach), m_id(std::string(kChip) + "/pwm" + std::to_string(number)) {}
  const std::string& Id() const override { return m_id; }
  int MaxDuty() const override { return MBS_PWM_DUTY_MAX; }
  int ManualMode() const override { return MBS_PWM_MODE_MANUAL; }
  std::string ModeName(int raw) const override {
    switch (raw & 0xFF) {
      case MBS_PWM_MODE_FULL: return "full";
      case MBS_PWM_MODE_MANUAL: return "manual";
      case MBS_PWM_MODE_AUTO: return (raw >> 8) ? "automatic (temp" + std::to_string(raw >> 8) + ")" : "automatic";
      default: return "mode " + std::to_string(raw);
    }
  }
  bool Read(OutputValues* values, std::string* error) override {
    int32_t mode = MBS_UNTOUCHED, sensor = 0;
    int32_t status = m_e.getMode(m_number, &mode, &sensor);
    if (status != MBS_PWM_OK) return Fail(status, error);
    int32_t duty = MBS_UNTOUCHED;
    status = m_e.getDuty(m_number, &duty);
    // In automatic mode the chip keeps no duty to read; the full one stands in for it, so that
    // nothing saved from this mode could ever drive the fan lower.
    if (status == MBS_PWM_WRONG_MODE) duty = MBS_PWM_DUTY_MAX;
    else if (status != MBS_PWM_OK) return Fail(status, error);
    *values = {BoardRawMode(mode, mode == MBS_PWM_MODE_AUTO ? sensor : 0), duty};
    return true;
  }
  bool WriteMode(int raw, std::string* error) override {
    const int32_t status = m_e.setMode(m_number, raw & 0xFF, raw >> 8);
    return status == MBS_PWM_OK || Fail(status, error);
  }
  bool WriteDuty(int duty, std::string* error) override {
    const int32_t status = m_e.setDuty(m_number, std::clamp(duty, 0, MBS_PWM_DUTY_MAX));
    return status == MBS_PWM_OK || Fail(status, error);
  }
  std::optional<int> ReadRpm() override {
    if (m_tach <= 0 || !m_e.getFanRpm) return std::nullopt;
    int32_t rpm = MBS_UNTOUCHED;
    m_e.getFanRpm(m_tach, &rpm);
    if (rpm == MBS_UNTOUCHED || rpm < 0) return std::nullopt;
    return rpm;
  }

 private:
  bool Fail(int32_t status, std::string* error) const {
    *error = m_id + ": " + StatusText(status);
    return false;
  }
  BoardPwmExports m_e;
  int m_number, m_tach;
  std::string m_id;
};

}  // namespace

std::vector<std::string> BoardOutputCatalog::Ids() {
  std::vector<std::string> ids;
  int32_t count = 0;
  if (!m_exports.getCount || m_exports.getCount(&count) != MBS_PWM_OK) return ids;
  for (int32_t n = 1; n <= count; ++n) ids.push_back(std::string(kChip) + "/pwm" + std::to_string(n));
  return ids;
}

std::unique_ptr<Output> BoardOutputCatalog::Open(const std::string& id, const std::string& tach,
                                                 std::string* error) {
  const int number = NumberOf(id, "pwm");
  int32_t count = 0;
  if (number == 0 || !m_exports.getCount || m_exports.getCount(&count) != MBS_PWM_OK || number > count) {
    *error = "no output " + id;
    return nullptr;
  }
  int tachNumber = number;
  if (!tach.empty()) {
    tachNumber = NumberOf(tach, "fan");
    if (tachNumber == 0) {
      *error = "no fan input " + tach + " on the board's chip";
      return nullptr;
    }
  }
  return std::make_unique<BoardPwmOutput>(m_exports, number, tachNumber);
}

}  // namespace fans
