// A kernel hwmon chip with fan outputs for the fan-control tests: a fixture tree (name, pwmN,
// pwmN_enable, fanN_input, tempN_input, the platform device and its /sys/class/hwmon link)
// and the plant behind it, which reads what a controller wrote to pwmN and pwmN_enable and
// answers with fanN_input and tempN_input by the same physics as the simulated board's plant
// (boardsim/plant_model.h).
//
// The tree goes under a root of the caller's choosing: a scratch directory for tests that only
// need the files, or "/sys" inside the private mount namespace of tests/readings/hwmon/
// sysfs_fixture.h, where libsensors sees the chip. Under "/sys" it writes only into the
// fixture's tmpfs mounts and refuses otherwise, so the real /sys is never written.
//
// pwmN_enable as the kernel drivers count it: 0 no control (full speed), 1 manual (pwmN is the
// duty), anything else the chip's own control, modelled as the firmware holding its fixed duty
// (KernelChip::firmwareDuty), which pwmN then reads. A value the kernel would refuse (not a
// number, out of range) is what the write of a real attribute never stores: the plant puts the
// last good value back and counts it (RejectedWrites).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plant_model.h"

namespace fanplant {

struct KernelChip {
  std::string name = "nct6798";          // the hwmon name attribute
  std::string device = "nct6775.656";    // the platform device directory
  int hwmonIndex = 7;                    // hwmonN: any number, never the fan's identity
  int outputs = 2;                       // pwm1..pwmN
  int fans = 2;                          // fan1_input..fanN_input
  int temps = 2;                         // temp1_input..tempN_input
  int firmwareEnable = 5;                // the pwmN_enable the firmware leaves (nct6775: SmartFan IV)
  int firmwareDuty = 153;                // the duty the firmware holds in its own mode
};

class KernelPlant {
 public:
  // Writes the tree; on failure returns nullptr and sets *error. Fans, temperatures and outputs
  // of `config` are numbered as the chip's attributes (FanConfig::input is fanN, FanConfig::output
  // pwmN, TempConfig::sensor tempN); inputs the plant does not model read 0 (fans) or the ambient
  // (temperatures). Every output starts in the firmware's mode.
  static std::unique_ptr<KernelPlant> Create(const std::string& sysRoot, const KernelChip& chip,
                                             const boardsim::plant::PlantConfig& config,
                                             std::string* error);

  // Reads pwmN and pwmN_enable, runs the plant `seconds` further and writes the inputs. False
  // with *error when a file cannot be read or written.
  bool Step(double seconds, std::string* error = nullptr);

  // The firmware takes an output back (as after a resume): pwmN_enable and pwmN as it leaves
  // them.
  bool FirmwareTakesOver(int output, std::string* error = nullptr);

  // The hwmon directory (its device path; /sys/class/hwmon/hwmonN links to it) and one of its
  // attributes.
  const std::string& HwmonDir() const { return m_dir; }
  std::string Attribute(const std::string& name) const { return m_dir + "/" + name; }

  // What the plant saw at the last step: the duty each output drives (0..255) and its mode.
  int Duty(int output) const;
  int Enable(int output) const;
  int RejectedWrites() const { return m_rejected; }
  const boardsim::plant::Plant& plant() const { return *m_plant; }

 private:
  KernelPlant(std::string dir, KernelChip chip);
  bool ReadOutputs(std::string* error);
  bool WriteInputs(std::string* error);
  bool Put(const std::string& name, long value, std::string* error);

  std::string m_dir;
  KernelChip m_chip;
  std::vector<int> m_pwm;     // the last good pwmN, 0..255
  std::vector<int> m_enable;  // the last good pwmN_enable
  int m_rejected = 0;
  std::unique_ptr<boardsim::plant::Plant> m_plant;
};

}  // namespace fanplant
