// The attribute files are opened once and read and written in place (pread and pwrite at 0), so
// an output keeps working in a process that gave up the rights to open them again.
#include "kernel_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fans {
namespace {

// A pwmN attribute name: "pwm" and digits only (not pwm1_enable, pwm1_freq, ...).
bool IsPwmName(const std::string& name) {
  // The size test rejects a bare "pwm", for which all_of over no characters would be true.
  return name.size() > 3 && name.compare(0, 3, "pwm") == 0 &&
         std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One attribute file, held by an owned descriptor that the destructor closes, hence no copying. An
// empty path marks an attribute the output lacks, while a path with descriptor -1 is one that
// could not be opened.
class Attribute {
 public:
  Attribute() = default;
  Attribute(std::string path, bool writable) : m_path(std::move(path)), m_writable(writable) { Reopen(); }
  ~Attribute() {
    if (m_fd >= 0) close(m_fd);
  }
  Attribute(const Attribute&) = delete;
  Attribute& operator=(const Attribute&) = delete;
  // Swapping hands the old descriptor to the source object, whose destructor closes it, so
  // assigning a temporary leaks nothing and closes nothing twice.
  Attribute& operator=(Attribute&& o) noexcept {
    std::swap(m_path, o.m_path);
    std::swap(m_writable, o.m_writable);
    std::swap(m_fd, o.m_fd);
    return *this;
  }

  bool present() const { return !m_path.empty(); }
  const std::string& path() const { return m_path; }

  // Makes at most two attempts, reopening the file after a failed or empty read. Text that is not
  // a number fails at once, without a reopen. "1250\n" gives 1250, as strtol stops at the newline.
  bool Read(int* value, std::string* error) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      char buf[32];
      // One byte is kept free for the terminator that strtol needs.
      const ssize_t n = m_fd >= 0 ? pread(m_fd, buf, sizeof buf - 1, 0) : -1;
      if (n > 0) {
        buf[n] = '\0';
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(buf, &end, 10);
        // The bounds are checked while the value is still a long, so the cast to int below cannot
        // change it.
        if (end == buf || errno != 0 || v < -1000000 || v > 1000000) {
          *error = m_path + ": not a number";
          return false;
        }
        *value = static_cast<int>(v);
        return true;
      }
      *error = m_path + ": " + (n == 0 ? std::string("empty") : std::strerror(errno));
      // The device may have gone and come back (a driver reloaded): open it again once.
      if (!Reopen()) break;
    }
    return false;
  }

  // Succeeds only when the whole text was taken: 128 goes out as "128\n" and must return 4. A
  // shorter write is reported as an I/O error and not repeated.
  bool Write(int value, std::string* error) {
    const std::string text = std::to_string(value) + "\n";
    for (int attempt = 0; attempt < 2; ++attempt) {
      const ssize_t n = m_fd >= 0 ? pwrite(m_fd, text.data(), text.size(), 0) : -1;
      if (n == static_cast<ssize_t>(text.size())) {
        // sysfs takes the value as a whole; a plain file (a fixture tree) must not keep a tail.
        struct stat st {};
        // Writing "80\n" over "255\n" in a plain file leaves 4 bytes where 3 were written, so the
        // file is cut to 3. A size of 4096 is what sysfs commonly reports for an attribute
        // whatever it holds, so it says nothing about a tail.
        if (fstat(m_fd, &st) == 0 && st.st_size > n && st.st_size != 4096) {
          [[maybe_unused]] const int t = ftruncate(m_fd, n);
        }
        return true;
      }
      *error = m_path + ": " + std::strerror(n < 0 ? errno : EIO);
      // A rejected value or missing rights would be met again after reopening, so only other
      // errors, such as a device that went away, get the second attempt.
      if (n >= 0 || errno == EINVAL || errno == EACCES || errno == EPERM) break;
      if (!Reopen()) break;
    }
    return false;
  }

 private:
  bool Reopen() {
    if (m_fd >= 0) close(m_fd);
    // O_NOFOLLOW makes the open fail if the attribute itself is a symbolic link; links in the
    // directories above it are still followed.
    m_fd = open(m_path.c_str(), (m_writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    // A service that gave up root opens an output it did not open before only to look at it;
    // a write then fails with the reason.
    if (m_fd < 0 && m_writable && (errno == EACCES || errno == EPERM))
      m_fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return m_fd >= 0;
  }

  std::string m_path;
  bool m_writable = false;
  int m_fd = -1;
};

class KernelPwmOutput : public Output {
 public:
  KernelPwmOutput(std::string id, const std::string& dir, const std::string& pwm, std::string tachPath)
      : m_id(std::move(id)), m_duty(dir + "/" + pwm, true) {
    // Without the file, m_enable keeps its empty path, and present() then tells Read and WriteMode
    // that there is no mode to access.
    if (access((dir + "/" + pwm + "_enable").c_str(), F_OK) == 0) m_enable = Attribute(dir + "/" + pwm + "_enable", true);
    if (!tachPath.empty()) m_tach = Attribute(tachPath, false);
  }
  const std::string& Id() const override { return m_id; }
  int MaxDuty() const override { return kPwmMax; }
  int ManualMode() const override { return kPwmManual; }
  std::string ModeName(int mode) const override { return PwmModeName(mode); }
  // The caller's values are assigned only after both reads succeeded, so a failure never leaves a
  // new mode beside an old duty.
  bool Read(OutputValues* values, std::string* error) override {
    int mode = kPwmManual;
    // Without pwmN_enable the duty is always the software's.
    if (m_enable.present() && !m_enable.Read(&mode, error)) return false;
    int duty = 0;
    if (!m_duty.Read(&duty, error)) return false;
    *values = {mode, duty};
    return true;
  }
  bool WriteMode(int mode, std::string* error) override {
    if (!m_enable.present()) {
      // Asking for manual succeeds without a write because such an output is treated as manual
      // already, which lets WriteBack work on it too.
      if (mode == kPwmManual) return true;
      *error = m_duty.path() + " has no _enable: its mode cannot be changed";
      return false;
    }
    return m_enable.Write(mode, error);
  }
  bool WriteDuty(int duty, std::string* error) override {
    // Out-of-range duties are pulled to the nearest end: 300 is written as 255 and -5 as 0.
    return m_duty.Write(std::clamp(duty, 0, kPwmMax), error);
  }
  std::optional<int> ReadRpm() override {
    if (!m_tach.present()) return std::nullopt;
    int rpm = 0;
    std::string error;
    // A negative speed counts as unreadable, but 0 is passed on as a real reading of a fan that
    // stands still.
    if (!m_tach.Read(&rpm, &error) || rpm < 0) return std::nullopt;
    return rpm;
  }

 private:
  std::string m_id;
  Attribute m_duty, m_enable, m_tach;
};

// A directory that cannot be opened yields an empty list.
std::vector<std::string> PwmNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (IsPwmName(name)) names.push_back(name);
  }
  closedir(d);
  // Compares the digits after "pwm" as numbers, so pwm10 follows pwm2 instead of preceding it as
  // in text order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::atoi(a.c_str() + 3) < std::atoi(b.c_str() + 3);
  });
  return names;
}

}  // namespace

std::string PwmModeName(int mode) {
  switch (mode) {
    case 0: return "full";
    case 1: return "manual";
    case 2: return "automatic";
    default: return "automatic-" + std::to_string(mode);
  }
}

std::vector<std::string> KernelOutputCatalog::Ids() {
  std::vector<std::string> ids;
  for (const KernelChipPlace& chip : m_chips())
    for (const std::string& pwm : PwmNames(chip.path)) ids.push_back(chip.name + "/" + pwm);
  return ids;
}

std::unique_ptr<Output> KernelOutputCatalog::Open(const std::string& id, const std::string& tach,
                                                  std::string* error) {
  // Splits at the last slash: "nct6798-isa-0290/pwm2" gives the chip "nct6798-isa-0290" and the
  // attribute "pwm2". Checking the attribute's form keeps other file names out of the path built
  // below.
  const size_t slash = id.rfind('/');
  if (slash == std::string::npos || !IsPwmName(id.substr(slash + 1))) {
    *error = "\"" + id + "\" is not a kernel output's id (chip/pwmN)";
    return nullptr;
  }
  const std::string chipName = id.substr(0, slash), pwm = id.substr(slash + 1);
  // The chips are listed once per call, so the output and its tachometer are looked up in the same
  // list.
  const std::vector<KernelChipPlace> chips = m_chips();
  auto dirOf = [&](const std::string& name) -> std::string {
    for (const KernelChipPlace& c : chips)
      if (c.name == name) return c.path;
    return {};
  };
  const std::string dir = dirOf(chipName);
  if (dir.empty() || access((dir + "/" + pwm).c_str(), F_OK) != 0) {
    *error = "no output " + id + (dir.empty() ? " (no chip " + chipName + ")" : "");
    return nullptr;
  }
  std::string tachPath;
  if (tach.empty()) {
    // For "pwm2" the digits give "fan2_input". If that file is missing, the output simply opens
    // without a speed, whereas a tachometer named by the caller must exist or the open fails.
    const std::string own = dir + "/fan" + pwm.substr(3) + "_input";
    if (access(own.c_str(), F_OK) == 0) tachPath = own;
  } else {
    const size_t s = tach.rfind('/');
    // The named input is looked up by its own chip name, so it may sit on another chip than the
    // output.
    const std::string tachDir = s == std::string::npos ? std::string() : dirOf(tach.substr(0, s));
    tachPath = tachDir.empty() ? std::string() : tachDir + "/" + tach.substr(s + 1) + "_input";
    if (tachPath.empty() || access(tachPath.c_str(), F_OK) != 0) {
      *error = "no fan input " + tach;
      return nullptr;
    }
  }
  return std::make_unique<KernelPwmOutput>(id, dir, pwm, tachPath);
}

std::vector<std::string> CombinedCatalog::Ids() {
  std::vector<std::string> ids;
  for (OutputCatalog* part : m_parts)
    for (std::string& id : part->Ids()) ids.push_back(std::move(id));
  return ids;
}

// Asks the parts in the order they were added and returns the first output opened. If none
// succeeds, the error of the first part that gave one is reported, and later reasons are dropped.
std::unique_ptr<Output> CombinedCatalog::Open(const std::string& id, const std::string& tach,
                                              std::string* error) {
  std::string first;
  for (OutputCatalog* part : m_parts) {
    std::string why;
    if (std::unique_ptr<Output> output = part->Open(id, tach, &why)) return output;
    if (first.empty()) first = why;
  }
  *error = first.empty() ? "no output " + id : first;
  return nullptr;
}

}  // namespace fans
