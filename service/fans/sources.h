// The controller's other two inputs: the temperatures it controls by, and the time.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace fans {

struct Temperature {
  std::optional<double> celsius;  // nothing: it could not be read
  std::string error;              // why, when it could not
};

// Every temperature of the machine by its key, "chip/feature" as `sensors` names them
// ("coretemp-isa-0000/temp1", "mbsense-virtual-0/temp2"). A key that is not in the map vanished.
using Temperatures = std::map<std::string, Temperature>;

class TemperatureSource {
 public:
  virtual ~TemperatureSource() = default;
  // One reading of every temperature, taken now.
  virtual Temperatures Read() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a clock that keeps counting through suspend (CLOCK_BOOTTIME), so that a suspend
  // shows as a jump between two ticks.
  virtual double Now() = 0;
};

class BootClock : public Clock {
 public:
  double Now() override;
};

}  // namespace fans
