// The registry store on a hive file: every read parses the file afresh, every write replaces it
// whole under a lock that writers share, and a file that cannot be understood is left exactly as
// it is.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "atomic_file.h"
#include "registry.h"

namespace sys {
namespace {

constexpr std::string_view kDefaultConfigDir = "/etc/xdg";
constexpr std::string_view kUserConfigUnderHome = ".config";
constexpr std::string_view kHiveRelativePath = "vardmon/HKEY_LOCAL_MACHINE.reg";

constexpr mode_t kLockFileMode = 0600;  // only writers open it, and they can write the directory
// How long a writer waits for another one to finish: writes take milliseconds, so a lock held
// longer is someone holding it on purpose, and the save fails rather than hang the program.
constexpr auto kLockWait = std::chrono::seconds(10);

std::string ParentDirectory(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The exclusive lock of the writers of one hive, an flock on "<hive>.lock" beside it. Every
// writer holds it from reading the file to renaming the new one over it, so two saves at once
// apply one after the other and neither loses the other's values. Readers take no lock: the
// rename shows them the old file or the new one.
class WriterLock {
 public:
  ~WriterLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing drops the flock
  }
  bool Take(const std::string& hivePath, std::string* error) {
    const std::string path = hivePath + ".lock";
    // O_NOFOLLOW: a link planted at the path must not make a writer create a file elsewhere.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  kLockFileMode);
    if (m_fd < 0) {
      *error = "cannot open the lock file " + path + ": " + std::strerror(errno);
      return false;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = path + " is not a regular file";
      return false;
    }
    // Polled rather than blocking, so a lock that is never released ends in an error.
    auto deadline = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
      if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK && errno != EINTR) {
        *error = "cannot lock " + path + ": " + std::strerror(errno);
        return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        *error = path + " stays locked by another writer; not written";
        return false;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
  }

 private:
  int m_fd = -1;
};

// True for the names ReplaceFileAtomically gives its temporary files for `base`:
// "." base "." and six letters or digits.
bool IsTemporaryName(std::string_view name, std::string_view base) {
  constexpr std::size_t kUniqueChars = 6;
  if (name.size() != base.size() + 2 + kUniqueChars || name[0] != '.' ||
      name.substr(1, base.size()) != base || name[base.size() + 1] != '.') {
    return false;
  }
  for (char c : name.substr(base.size() + 2)) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

// Removes the temporary files that writers killed in mid-write left beside the hive. Called
// with the writers' lock held: no live writer has one open then.
void RemoveStaleTemporaryFiles(const std::string& hivePath) {
  const std::string base = BaseName(hivePath);
  DIR* dir = ::opendir(ParentDirectory(hivePath).c_str());
  if (dir == nullptr) return;
  int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, base)) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(dirFd, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// `mode` is the file's, or `newMode` when there is no file yet.
RegStatus LoadHive(const std::string& path, mode_t newMode, Hive* hive, mode_t* mode) {
  FileRead file = ReadFileCapped(path, kMaxHiveBytes);
  switch (file.outcome) {
    case ReadOutcome::Absent:
      *hive = Hive{};
      *mode = newMode;
      return {};
    case ReadOutcome::TooLarge:
      return {RegError::TooLarge, file.reason};
    case ReadOutcome::NotRegular:
    case ReadOutcome::Failed:
      return {RegError::Unreadable, file.reason};
    case ReadOutcome::Ok:
      break;
  }
  HiveParse parsed = ParseHive(file.data);
  if (!parsed.hive) return {RegError::Malformed, path + ": " + parsed.error};
  *hive = std::move(*parsed.hive);
  *mode = file.mode;
  return {};
}

}  // namespace

RegStatus HiveFileStore::Load(Hive* hive) const {
  mode_t mode = 0;
  return LoadHive(m_path, m_modes.file, hive, &mode);
}

std::optional<RegKeyValues> HiveFileStore::ReadKey(std::string_view keyPath) {
  Hive hive;
  if (!Load(&hive).ok() || !hive.KeyExists(keyPath)) return std::nullopt;
  RegKeyValues result;
  if (const HiveKey* key = hive.FindKey(keyPath)) {
    for (const auto& entry : key->entries) {
      if (entry.isValue) result.values.push_back({entry.name, entry.value});
    }
  }
  return result;
}

RegStatus HiveFileStore::SetValues(std::string_view keyPath,
                                   std::span<const RegNamedValue> values) {
  std::string error;
  if (!MakeDirectories(ParentDirectory(m_path), m_modes.directory, &error)) {
    return {RegError::WriteFailed, error};
  }
  WriterLock lock;
  if (!lock.Take(m_path, &error)) return {RegError::WriteFailed, error};
  RemoveStaleTemporaryFiles(m_path);

  Hive hive;
  mode_t mode = 0;
  // Writing over a file that could not be read would lose whatever it holds.
  if (RegStatus status = LoadHive(m_path, m_modes.file, &hive, &mode); !status.ok()) {
    status.reason += "; not written over";
    return status;
  }
  if (RegStatus status = hive.SetValues(keyPath, values); !status.ok()) return status;
  std::string text = FormatHive(hive);
  if (text.size() > kMaxHiveBytes) {
    return {RegError::TooLarge,
            m_path + " would grow past " + std::to_string(kMaxHiveBytes) + " bytes; not written"};
  }
  if (!ReplaceFileAtomically(m_path, text, mode, &error)) return {RegError::WriteFailed, error};
  return {};
}

std::string MachineHivePathFrom(const char* xdgConfigDirs) {
  std::string_view dirs = xdgConfigDirs ? xdgConfigDirs : "";
  std::string_view base = kDefaultConfigDir;
  // Relative entries are invalid in XDG directory lists and are skipped, as are empty ones.
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string_view entry = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    if (!entry.empty() && entry.front() == '/') {
      base = entry;
      break;
    }
  }
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  std::string path(base);
  if (path != "/") path += '/';
  path += kHiveRelativePath;
  return path;
}

std::string MachineHivePath() { return MachineHivePathFrom(::secure_getenv("XDG_CONFIG_DIRS")); }

std::optional<RegKeyValues> MachineHiveStore::ReadKey(std::string_view keyPath) {
  return HiveFileStore(MachineHivePath()).ReadKey(keyPath);
}

RegStatus MachineHiveStore::SetValues(std::string_view keyPath,
                                      std::span<const RegNamedValue> values) {
  return HiveFileStore(MachineHivePath()).SetValues(keyPath, values);
}

std::string UserHivePathFrom(const char* xdgConfigHome, const char* home) {
  std::string base;
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    base = xdgConfigHome;
  } else if (home != nullptr && home[0] == '/') {
    base = std::string(home);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base += '/';
    base += kUserConfigUnderHome;
  } else {
    return {};
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base != "/") base += '/';
  return base + std::string(kHiveRelativePath);
}

std::string UserHivePath() {
  // secure_getenv gives nothing in a set-user-id or file-capability process; the home directory
  // then comes from the password database of the real user.
  const char* configHome = ::secure_getenv("XDG_CONFIG_HOME");
  const char* home = ::secure_getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
      return UserHivePathFrom(configHome, found->pw_dir);
    }
  }
  return UserHivePathFrom(configHome, home);
}

UserAndMachineHiveStore::UserAndMachineHiveStore()
    : m_userPath([] { return UserHivePath(); }), m_machinePath([] { return MachineHivePath(); }) {}

UserAndMachineHiveStore::UserAndMachineHiveStore(std::function<std::string()> userPath,
                                                 std::function<std::string()> machinePath)
    : m_userPath(std::move(userPath)), m_machinePath(std::move(machinePath)) {}

std::optional<RegKeyValues> UserAndMachineHiveStore::ReadKey(std::string_view keyPath) {
  const std::string userPath = m_userPath();
  std::optional<RegKeyValues> user;
  if (!userPath.empty()) user = HiveFileStore(userPath, kUserHiveModes).ReadKey(keyPath);
  std::optional<RegKeyValues> machine = HiveFileStore(m_machinePath()).ReadKey(keyPath);
  if (!user) return machine;
  if (machine) {
    for (RegNamedValue& value : machine->values) {
      if (user->Find(value.name) == nullptr) user->values.push_back(std::move(value));
    }
  }
  return user;
}

RegStatus UserAndMachineHiveStore::SetValues(std::string_view keyPath,
                                             std::span<const RegNamedValue> values) {
  const std::string userPath = m_userPath();
  HiveFileStore user(userPath, kUserHiveModes);
  // Once the user's hive holds the key, its values are the ones read: they are written there.
  if (!userPath.empty() && user.ReadKey(keyPath)) return user.SetValues(keyPath, values);
  const std::string machinePath = m_machinePath();
  RegStatus machine = HiveFileStore(machinePath).SetValues(keyPath, values);
  if (machine.ok() || machine.error == RegError::InvalidValue || userPath.empty()) return machine;
  // The machine-wide hive is not this user's to write (or cannot be written over): the user's
  // own hive keeps the values.
  RegStatus own = user.SetValues(keyPath, values);
  if (own.ok()) return own;
  own.reason = "neither " + machinePath + " (" + machine.reason + ") nor " + userPath + " (" +
               own.reason + ") could be written";
  return own;
}

}  // namespace sys
