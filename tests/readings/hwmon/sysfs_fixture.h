// Fixture sysfs trees for the kernel-sensor tests. libsensors reads only the real /sys, so the
// test process moves into a private mount namespace and puts a tmpfs over /sys/class,
// /sys/devices and /sys/bus there; the fixture is written into those. Nothing leaves the
// namespace: the mounts are private, and a tree is only ever written or cleared after checking
// that the directory is one of those tmpfs mounts.
#pragma once

#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fixture {

inline constexpr const char* kMounts[] = {"/sys/class", "/sys/devices", "/sys/bus"};

inline bool IsFixtureTmpfs(const char* dir) {
  struct statfs fs {};
  return statfs(dir, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

// Enters the private namespace once per process; "" on success, else why the tests must skip.
inline std::string EnterPrivateSysfs() {
  static const std::string reason = []() -> std::string {
    if (geteuid() != 0) return "fixture sysfs trees need root for a private mount namespace";
    if (unshare(CLONE_NEWNS) != 0)
      return std::string("unshare(CLONE_NEWNS) refused: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    for (const char* dir : kMounts)
      if (mount("mbs-fixture", dir, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755") != 0)
        return std::string("cannot mount a tmpfs over ") + dir + ": " + std::strerror(errno);
    for (const char* dir : kMounts)
      if (!IsFixtureTmpfs(dir)) return std::string(dir) + " is not the fixture tmpfs";
    return {};
  }();
  return reason;
}

// Empties the three tmpfs mounts: a machine with no hwmon chips.
inline std::string ClearTree() {
  namespace fs = std::filesystem;
  for (const char* dir : kMounts) {
    if (!IsFixtureTmpfs(dir)) return std::string(dir) + " is not the fixture tmpfs; not clearing";
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  }
  return {};
}

inline bool UnderMounts(const std::string& path) {
  if (path.find("/../") != std::string::npos) return false;
  for (const char* dir : kMounts)
    if (path.rfind(std::string(dir) + "/", 0) == 0 || path == dir) return true;
  return false;
}

// Writes an attribute of a fixture tree, as a driver or a fan-control program would; false for
// any path that is not on the fixture's tmpfs in this process's private namespace, so a test can
// never write the real /sys, whose pwmN files drive the machine's fans.
inline bool WriteAttribute(const std::string& path, const std::string& text) {
  if (!EnterPrivateSysfs().empty() || !UnderMounts(path)) return false;
  const std::string dir = path.substr(0, path.rfind('/'));
  if (!IsFixtureTmpfs(dir.c_str())) return false;
  std::ofstream out(path, std::ios::trunc);
  out << text << "\n";
  return static_cast<bool>(out.flush());
}

// Adds the tree described by `file` (format in trees/coretemp.tree) to the mounts; "" on success.
inline std::string AddTree(const std::string& file) {
  namespace fs = std::filesystem;
  std::ifstream in(file);
  if (!in) return file + ": cannot open";
  std::string line, dir;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    return file + ":" + std::to_string(lineNo) + ": " + why;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      dir = line.substr(1, line.size() - 2);
      if (!UnderMounts(dir)) return fail("outside the fixture mounts: " + dir);
      fs::create_directories(dir);
      continue;
    }
    if (dir.empty()) return fail("an entry before any [directory]");
    size_t arrow = line.find(" -> "), assign = line.find(" = "), writable = line.find(" := ");
    if (arrow != std::string::npos) {
      fs::create_symlink(line.substr(arrow + 4), dir + "/" + line.substr(0, arrow));
      continue;
    }
    size_t at = writable != std::string::npos ? writable : assign;
    if (at == std::string::npos)
      return fail("neither NAME = VALUE, NAME := VALUE nor NAME -> TARGET");
    const std::string path = dir + "/" + line.substr(0, at);
    std::ofstream(path) << line.substr(at + (writable != std::string::npos ? 4 : 3)) << "\n";
    fs::permissions(path, writable != std::string::npos ? fs::perms(0644) : fs::perms(0444));
  }
  return {};
}

}  // namespace fixture
