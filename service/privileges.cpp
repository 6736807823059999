// Capabilities through libcap. The I/O ports that attach was granted (ioperm) and the BIOS area
// it mapped stay usable without any capability; nothing the service does later needs one.
#include "privileges.h"

#include <grp.h>
#include <pwd.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace mbsensed {
namespace {

std::string Failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool HasEffective(cap_value_t cap) {
  cap_t caps = cap_get_proc();
  if (caps == nullptr) return false;
  cap_flag_value_t value = CAP_CLEAR;
  const bool ok = cap_get_flag(caps, cap, CAP_EFFECTIVE, &value) == 0;
  cap_free(caps);
  return ok && value == CAP_SET;
}

constexpr uid_t kNobody = 65534;

}  // namespace

std::optional<ServiceUser> FindServiceUser(const std::string& name, bool fallback,
                                           std::string* note, std::string* error) {
  uid_t number = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (ec == std::errc() && end == name.data() + name.size()) {
    if (number == 0) {
      *error = "the service does not serve as root";
      return std::nullopt;
    }
    const passwd* entry = getpwuid(number);
    return ServiceUser{number, entry != nullptr ? entry->pw_gid : static_cast<gid_t>(number),
                       entry != nullptr ? entry->pw_name : name};
  }
  if (const passwd* entry = getpwnam(name.c_str())) {
    if (entry->pw_uid == 0) {
      *error = "the service does not serve as root (" + name + ")";
      return std::nullopt;
    }
    return ServiceUser{entry->pw_uid, entry->pw_gid, entry->pw_name};
  }
  if (!fallback) {
    *error = "user " + name + " does not exist";
    return std::nullopt;
  }
  *note = "user " + name + " does not exist; serving as nobody";
  return ServiceUser{kNobody, kNobody, "nobody"};
}

std::string BecomeUser(const ServiceUser& user) {
  if (setgroups(0, nullptr) != 0) return Failure("setgroups");
  if (setresgid(user.gid, user.gid, user.gid) != 0) return Failure("setresgid");
  if (setresuid(user.uid, user.uid, user.uid) != 0) return Failure("setresuid");
  uid_t r = 0, e = 0, s = 0;
  if (getresuid(&r, &e, &s) != 0 || r != user.uid || e != user.uid || s != user.uid) {
    return "the user ids did not all change";
  }
  // Root's way back would be setresuid(0): it fails now, or the change was not whole.
  if (setuid(0) == 0) return "root could be regained";
  return {};
}

std::string DropBoundingSet() {
  // The bounding set needs CAP_SETPCAP to shrink; a process without it has nothing to give back
  // there that it could use (it cannot raise what it does not hold).
  if (!HasEffective(CAP_SETPCAP)) return {};
  for (cap_value_t cap = 0; cap <= CAP_LAST_CAP; ++cap) {
    if (CAP_IS_SUPPORTED(cap) && cap_drop_bound(cap) != 0) return Failure("bounding set");
  }
  return {};
}

std::string DropAllCapabilities() {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return Failure("no_new_privs");
  // A process of the same user must not trace the one process that holds the ports.
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return Failure("dumpable");
  if (std::string bounding = DropBoundingSet(); !bounding.empty()) return bounding;
  if (CAP_AMBIENT_SUPPORTED() && cap_reset_ambient() != 0) return Failure("ambient set");
  cap_t none = cap_init();
  if (none == nullptr) return Failure("cap_init");
  const int set = cap_set_proc(none);
  cap_free(none);
  if (set != 0) return Failure("capability sets");
  if (!HoldsNoCapability()) return "a capability is still held after dropping them all";
  return {};
}

bool HoldsNoCapability() {
  cap_t current = cap_get_proc();
  if (current == nullptr) return false;
  cap_t none = cap_init();
  const bool empty = none != nullptr && cap_compare(current, none) == 0;
  cap_free(none);
  cap_free(current);
  return empty;
}

}  // namespace mbsensed
