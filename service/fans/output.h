// A fan output as the controller drives it: a duty and a mode in the output's own raw units (a
// kernel pwmN of 0..255 with its pwmN_enable, or a PWM output of the board's chip), and the speed
// of the fan it drives when a tachometer is tied to it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fans {

// What an output holds, raw: exactly what is written back on release.
struct OutputValues {
  int mode = 0;
  int duty = 0;
  bool operator==(const OutputValues& o) const { return mode == o.mode && duty == o.duty; }
};

class Output {
 public:
  virtual ~Output() = default;
  // The stable id: the chip as `sensors` names it, then the channel ("nct6798-isa-0290/pwm2").
  virtual const std::string& Id() const = 0;
  // The raw duty of full speed (255 for a kernel pwmN).
  virtual int MaxDuty() const = 0;
  // The raw mode under which the duty written is the duty driven (software control).
  virtual int ManualMode() const = 0;
  // A word for a raw mode: "manual", "automatic", "full", ...
  virtual std::string ModeName(int mode) const = 0;

  // False with *error when the output cannot be read (it vanished, or the read failed).
  virtual bool Read(OutputValues* values, std::string* error) = 0;
  virtual bool WriteMode(int mode, std::string* error) = 0;
  virtual bool WriteDuty(int duty, std::string* error) = 0;
  // The fan's speed in RPM; nothing when no tachometer is tied to the output or it cannot be read.
  virtual std::optional<int> ReadRpm() = 0;
};

// Where outputs come from: every output the machine has, and one opened by its id.
class OutputCatalog {
 public:
  virtual ~OutputCatalog() = default;
  virtual std::vector<std::string> Ids() = 0;
  // Nullptr with *error when no output has that id. `tach` names the fan input tied to it
  // ("chip/fanN"); empty: the input of the output's own number on its chip, when there is one.
  virtual std::unique_ptr<Output> Open(const std::string& id, const std::string& tach,
                                       std::string* error) = 0;
};

// Percent of full duty and back, rounded to the nearest raw step.
int RawFromPercent(double percent, int maxDuty);
double PercentFromRaw(int raw, int maxDuty);

// Writes `original` back: the duty under software control first, then the original mode, so an
// output that was under firmware control resumes from the duty it had. "" on success.
std::string WriteBack(Output& output, const OutputValues& original);

}  // namespace fans
