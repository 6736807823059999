// The kernel-side test plant: the fixture tree of one hwmon chip and its step.
#include "kernel_plant.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sysfs_fixture.h"

namespace fanplant {
namespace {

namespace fs = std::filesystem;
using boardsim::plant::kDutyMax;

// An output's enable value picks its duty in Duty: 0 means full, 1 means the value in pwmN, and
// the rest, up to kMaxEnable, leave it at the firmware's duty.
constexpr int kEnableFull = 0;
constexpr int kEnableManual = 1;
constexpr int kMaxEnable = 5;  // the largest mode the kernel drivers name

// A writable attribute's value as the kernel would have parsed a write to it.
bool ParseLong(const std::string& text, long* value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  // strtol reports overflow only through errno, which is why it is cleared first. "128\n" gives
  // 128; an empty text leaves end at begin and is refused, as is "12x" for what follows the
  // number.
  const long v = std::strtol(begin, &end, 10);
  if (end == begin || errno != 0) return false;
  while (*end == '\n' || *end == ' ') ++end;
  if (*end != '\0') return false;
  *value = v;
  return true;
}

// Only a file that cannot be opened counts as a failure. An empty one yields empty text, which
// ParseLong then refuses.
bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

// The result is false in every case, so a caller can record the reason and return in one
// statement; error may be null.
bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

// Under "/sys" only the fixture's tmpfs mounts are written.
bool RootAllowed(const std::string& root, std::string* error) {
  // Links and dot-dot parts are resolved before the comparison, so another spelling that leads to
  // /sys is still recognised, even if the tail of the path does not exist.
  const fs::path path = fs::weakly_canonical(root);
  if (path != "/sys") return true;
  for (const char* dir : fixture::kMounts) {
    if (!fixture::IsFixtureTmpfs(dir)) {
      return Fail(error, std::string(dir) + " is not the fixture tmpfs: refusing to write the real /sys");
    }
  }
  return true;
}

}  // namespace

KernelPlant::KernelPlant(std::string dir, KernelChip chip)
    : m_dir(std::move(dir)), m_chip(std::move(chip)),
      m_pwm(static_cast<size_t>(m_chip.outputs), m_chip.firmwareDuty),
      m_enable(static_cast<size_t>(m_chip.outputs), m_chip.firmwareEnable) {}

// The root, chip and config are checked before the first write, so a refused request leaves the
// tree untouched. A later failure returns null but leaves behind what was already created.
std::unique_ptr<KernelPlant> KernelPlant::Create(const std::string& sysRoot, const KernelChip& chip,
                                                 const boardsim::plant::PlantConfig& config,
                                                 std::string* error) {
  if (!RootAllowed(sysRoot, error)) return nullptr;
  if (chip.outputs < 1 || chip.fans < 0 || chip.temps < 0 || chip.firmwareDuty < 0 ||
      chip.firmwareDuty > kDutyMax) {
    Fail(error, "a chip needs at least one output and a firmware duty of 0 to 255");
    return nullptr;
  }
  for (const auto& fan : config.fans) {
    // Output 0 is accepted for a fan: Duty answers kDutyMax for it, as for any number outside 1 to
    // outputs.
    if (fan.input < 1 || fan.input > chip.fans || fan.output < 0 || fan.output > chip.outputs) {
      Fail(error, "plant fan " + std::to_string(fan.input) + " is not a fan input or output of the chip");
      return nullptr;
    }
  }
  for (const auto& temp : config.temps) {
    if (temp.sensor < 1 || temp.sensor > chip.temps) {
      Fail(error, "plant temperature " + std::to_string(temp.sensor) + " is not a sensor of the chip");
      return nullptr;
    }
  }
  const std::string hwmon = "hwmon" + std::to_string(chip.hwmonIndex);
  const std::string device = sysRoot + "/devices/platform/" + chip.device;
  const std::string dir = device + "/hwmon/" + hwmon;
  std::error_code ec;
  fs::create_directories(sysRoot + "/bus/platform", ec);
  if (!ec) fs::create_directories(dir, ec);
  if (!ec) fs::create_directories(sysRoot + "/class/hwmon", ec);
  if (ec) {
    Fail(error, dir + ": " + ec.message());
    return nullptr;
  }
  // The links a real platform device has; an existing one (a second plant) stays.
  fs::create_symlink("../../../bus/platform", device + "/subsystem", ec);
  // Link targets are relative to the directory holding the link, so the tree works under any
  // sysRoot. Three levels up from hwmonN is devices/platform.
  fs::create_symlink("../../../" + chip.device, dir + "/device", ec);
  fs::create_symlink("../../../../../class/hwmon", dir + "/subsystem", ec);
  fs::create_symlink("../../devices/platform/" + chip.device + "/hwmon/" + hwmon,
                     sysRoot + "/class/hwmon/" + hwmon, ec);

  std::unique_ptr<KernelPlant> plant(new KernelPlant(dir, chip));
  {
    std::ofstream name(dir + "/name", std::ios::trunc);
    name << chip.name << "\n";
    // Closing flushes the buffer, so the test below also sees a write that failed late.
    name.close();
    if (!name) {
      Fail(error, dir + "/name: cannot be written");
      return nullptr;
    }
  }
  for (int n = 1; n <= chip.outputs; ++n) {
    if (!plant->Put("pwm" + std::to_string(n), chip.firmwareDuty, error) ||
        !plant->Put("pwm" + std::to_string(n) + "_enable", chip.firmwareEnable, error)) {
      return nullptr;
    }
    fs::permissions(dir + "/pwm" + std::to_string(n), fs::perms(0644), ec);
    fs::permissions(dir + "/pwm" + std::to_string(n) + "_enable", fs::perms(0644), ec);
  }
  // The object stays at its heap address when the unique_ptr is moved to the caller, so the raw
  // pointer in the callback remains good.
  KernelPlant* self = plant.get();
  plant->m_plant = std::make_unique<boardsim::plant::Plant>(
      config, [self](int output, const boardsim::plant::Plant&) { return self->Duty(output); });
  // Gives readers every fan and temperature input before the first Step.
  if (!plant->WriteInputs(error)) return nullptr;
  return plant;
}

bool KernelPlant::Put(const std::string& name, long value, std::string* error) {
  const std::string path = m_dir + "/" + name;
  std::ofstream out(path, std::ios::trunc);
  out << value << "\n";
  out.close();
  if (!out) return Fail(error, path + ": cannot be written");
  return true;
}

// Works from the values last taken in by ReadOutputs, not from the files. With pwm at 128, enable
// 1 gives 128, enable 0 gives kDutyMax and enable 2 gives the firmware's duty.
int KernelPlant::Duty(int output) const {
  if (output < 1 || output > m_chip.outputs) return kDutyMax;
  const auto slot = static_cast<size_t>(output - 1);
  switch (m_enable[slot]) {
    case kEnableFull: return kDutyMax;
    case kEnableManual: return m_pwm[slot];
    default: return m_chip.firmwareDuty;
  }
}

// An output the chip lacks gives -1, which no accepted write can produce.
int KernelPlant::Enable(int output) const {
  return output >= 1 && output <= m_chip.outputs ? m_enable[static_cast<size_t>(output - 1)] : -1;
}

bool KernelPlant::ReadOutputs(std::string* error) {
  for (int n = 1; n <= m_chip.outputs; ++n) {
    const auto slot = static_cast<size_t>(n - 1);
    struct File {
      std::string name;
      int* value;
      long max;
    };
    for (const File& file : {File{"pwm" + std::to_string(n) + "_enable", &m_enable[slot], kMaxEnable},
                             File{"pwm" + std::to_string(n), &m_pwm[slot], kDutyMax}}) {
      std::string text;
      if (!ReadFile(Attribute(file.name), &text)) return Fail(error, Attribute(file.name) + ": cannot be read");
      long value = 0;
      // A refused value is counted and the file gets the last accepted one back, much as a failed
      // kernel write changes nothing. With 128 held, writing 300 to pwm1 leaves 128 in both
      // places.
      if (!ParseLong(text, &value) || value < 0 || value > file.max) {
        ++m_rejected;
        if (!Put(file.name, *file.value, error)) return false;
        continue;
      }
      *file.value = static_cast<int>(value);
    }
    // In the firmware's own mode pwmN shows the duty the chip is using.
    if (m_enable[slot] != kEnableFull && m_enable[slot] != kEnableManual) {
      // A duty written in this mode is dropped, so a later switch to manual starts from the
      // firmware's duty unless pwmN is written as well.
      m_pwm[slot] = m_chip.firmwareDuty;
      if (!Put("pwm" + std::to_string(n), m_pwm[slot], error)) return false;
    }
  }
  return true;
}

bool KernelPlant::WriteInputs(std::string* error) {
  for (int n = 1; n <= m_chip.fans; ++n) {
    if (!Put("fan" + std::to_string(n) + "_input", std::lround(m_plant->FanRpm(n)), error)) return false;
  }
  for (int n = 1; n <= m_chip.temps; ++n) {
    // Temperatures are written in millidegrees: 45.5 becomes 45500.
    if (!Put("temp" + std::to_string(n) + "_input", std::lround(m_plant->TempC(n) * 1000), error)) {
      return false;
    }
  }
  return true;
}

// Outputs are read first so that the whole interval runs on the newest settings, and the inputs
// written last show its result. A negative or zero interval moves no time but still syncs the
// files. If reading fails, time does not advance.
bool KernelPlant::Step(double seconds, std::string* error) {
  if (!ReadOutputs(error)) return false;
  const double until = m_plant->NowS() + (seconds > 0 ? seconds : 0);
  m_plant->AdvanceTo(until, [this](int output, const boardsim::plant::Plant&) { return Duty(output); });
  return WriteInputs(error);
}

bool KernelPlant::FirmwareTakesOver(int output, std::string* error) {
  if (output < 1 || output > m_chip.outputs) return Fail(error, "no output pwm" + std::to_string(output));
  const auto slot = static_cast<size_t>(output - 1);
  // Memory and files must change together: ReadOutputs takes the files' values, so a change in
  // memory alone would be undone at the next Step.
  m_enable[slot] = m_chip.firmwareEnable;
  m_pwm[slot] = m_chip.firmwareDuty;
  return Put("pwm" + std::to_string(output) + "_enable", m_enable[slot], error) &&
         Put("pwm" + std::to_string(output), m_pwm[slot], error);
}

}  // namespace fanplant
