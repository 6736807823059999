// Kernel fan outputs: pwmN (0..255) and pwmN_enable of an hwmon chip, written through sysfs. The
// chips and their names come from libsensors, so an output's id is the chip's name as `sensors`
// prints it ("nct6798-isa-0290/pwm2") and never the hwmonN directory, which changes across boots.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output.h"

namespace fans {

struct KernelChipPlace {
  std::string name;  // "nct6798-isa-0290"
  std::string path;  // its hwmon directory
};
using KernelChipLister = std::function<std::vector<KernelChipPlace>()>;

// pwmN_enable as the hwmon ABI defines it: 0 no control (full speed), 1 manual, 2 and up the
// chip's automatic modes.
inline constexpr int kPwmManual = 1;
inline constexpr int kPwmMax = 255;
std::string PwmModeName(int mode);

class KernelOutputCatalog : public OutputCatalog {
 public:
  explicit KernelOutputCatalog(KernelChipLister chips) : m_chips(std::move(chips)) {}
  std::vector<std::string> Ids() override;
  std::unique_ptr<Output> Open(const std::string& id, const std::string& tach, std::string* error) override;

 private:
  KernelChipLister m_chips;
};

// Several catalogs as one: the first that knows an id opens it.
class CombinedCatalog : public OutputCatalog {
 public:
  void Add(OutputCatalog* catalog) { m_parts.push_back(catalog); }
  std::vector<std::string> Ids() override;
  std::unique_ptr<Output> Open(const std::string& id, const std::string& tach, std::string* error) override;

 private:
  std::vector<OutputCatalog*> m_parts;
};

}  // namespace fans
