// Capabilities through libcap. The I/O ports that attach was granted (ioperm) and the BIOS area
// it mapped stay usable without any capability; nothing the service does later needs one.
#include "privileges.h"

#include <sys/capability.h>
#include <sys/prctl.h>

#include <cerrno>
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

}  // namespace

std::string DropAllCapabilities() {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return Failure("no_new_privs");
  // The bounding set needs CAP_SETPCAP to shrink; a process without it has nothing to give back
  // there that it could use (it cannot raise what it does not hold).
  if (HasEffective(CAP_SETPCAP)) {
    for (cap_value_t cap = 0; cap <= CAP_LAST_CAP; ++cap) {
      if (CAP_IS_SUPPORTED(cap) && cap_drop_bound(cap) != 0) return Failure("bounding set");
    }
  }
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
