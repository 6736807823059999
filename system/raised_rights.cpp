#include "raised_rights.h"

#include <sys/auxv.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace sys {
namespace {

constexpr const char* kSystemPath = "/usr/local/bin:/usr/bin:/bin";

constexpr std::string_view kKeptNames[] = {
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE", "TZ",
    "TERM",    "HOME",            "USER",       "LOGNAME",
};

// Platforms built into every Qt installation's plugin directory; options after a colon would
// reach the plugin's own parser, so a value with one is refused.
constexpr std::string_view kPlainPlatforms[] = {"xcb", "wayland", "offscreen", "minimal"};

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

bool RaisedRights() { return getauxval(AT_SECURE) != 0; }

bool KeptWithRaisedRights(std::string_view name, std::string_view value) {
  for (std::string_view kept : kKeptNames) {
    if (name == kept) return true;
  }
  if (name.starts_with("LC_")) return true;
  if (name == "QT_QPA_PLATFORM") {
    for (std::string_view platform : kPlainPlatforms) {
      if (value == platform) return true;
    }
  }
  return false;
}

void KeepOnlyTrustedEnvironment() {
  std::vector<std::string> removed;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
    if (equals == std::string_view::npos || !KeptWithRaisedRights(name, value)) {
      removed.emplace_back(name);
    }
  }
  for (const std::string& name : removed) unsetenv(name.c_str());
  // An entry without '=' cannot be unset by name; rebuild without it in that case.
  for (char** entry = environ; entry != nullptr && *entry != nullptr;) {
    if (std::strchr(*entry, '=') == nullptr) {
      for (char** rest = entry; *rest != nullptr; ++rest) rest[0] = rest[1];
    } else {
      ++entry;
    }
  }
  setenv("PATH", kSystemPath, 1);
}

std::string ProgramDirectoryProblem() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return Errno("/proc/self/exe");
  path[length] = '\0';
  std::string directory(path);
  directory.erase(directory.rfind('/') + 1);
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) return Errno(directory.c_str());
  if (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "the program's directory " + directory + " is not root's alone";
  }
  return {};
}

std::string RightsLeft() {
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  if (getresuid(&ruid, &euid, &suid) != 0) return Errno("getresuid");
  if (getresgid(&rgid, &egid, &sgid) != 0) return Errno("getresgid");
  if (euid != ruid || suid != ruid) return "the user id " + std::to_string(euid) + " is kept";
  if (egid != rgid || sgid != rgid) return "the group id " + std::to_string(egid) + " is kept";
  cap_t caps = cap_get_proc();
  if (caps == nullptr) return Errno("cap_get_proc");
  cap_t none = cap_init();
  const bool empty = none != nullptr && cap_compare(caps, none) == 0;
  cap_free(none);
  cap_free(caps);
  if (!empty) return "capabilities are kept";
  if (CAP_AMBIENT_SUPPORTED()) {
    for (cap_value_t cap = 0; cap <= CAP_LAST_CAP; ++cap) {
      if (CAP_IS_SUPPORTED(cap) && cap_get_ambient(cap) == 1) return "ambient capabilities are kept";
    }
  }
  return {};
}

std::string DropRaisedRights() {
  // The group first: once the user id is given up, the right to change the group is gone too.
  const gid_t gid = getgid();
  if (setresgid(gid, gid, gid) != 0) return Errno("setresgid");
  const uid_t uid = getuid();
  if (setresuid(uid, uid, uid) != 0) return Errno("setresuid");
  if (CAP_AMBIENT_SUPPORTED() && cap_reset_ambient() != 0) return Errno("dropping ambient capabilities");
  cap_t none = cap_init();
  if (none == nullptr) return Errno("cap_init");
  const int set = cap_set_proc(none);
  cap_free(none);
  if (set != 0) return Errno("dropping capabilities");
  // Changing the ids already made the process undumpable; it stays so, whatever the system's
  // fs.suid_dumpable says, and whatever it runs cannot gain rights again.
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return Errno("prctl(PR_SET_DUMPABLE)");
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return Errno("prctl(PR_SET_NO_NEW_PRIVS)");
  return RightsLeft();
}

}  // namespace sys
