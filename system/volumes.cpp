// The volume table: mountinfo parsed, folded to what is visible, filtered to what is a drive,
// and classified by filesystem type, device numbers and the device's removable flag.
#include "volumes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <unordered_map>

#include "atomic_file.h"

namespace sys {
namespace {

// A machine with thousands of container mounts stays far below this.
constexpr std::size_t kMaxMountInfoBytes = 64 * 1024 * 1024;
// statfs(2)'s f_type of procfs.
constexpr decltype(statfs::f_type) kProcSuperMagic = 0x9fa0;

// Block device majors that name the kind of drive on their own.
constexpr uint32_t kRamDiskMajor = 1;     // brd: /dev/ram*
constexpr uint32_t kScsiCdromMajor = 11;  // sr: /dev/sr*

enum class FsClass { NotADrive, Remote, CdRom, Ram };

struct FsTypeClass {
  std::string_view fsType;
  FsClass fsClass;
};

// Filesystem types that are not plain local disks. Any other type is a disk: fixed, or
// removable when its device says so.
constexpr FsTypeClass kFsTypes[] = {
    // Kernel interfaces and virtual filesystems: no storage of the user's.
    {"proc", FsClass::NotADrive},
    {"sysfs", FsClass::NotADrive},
    {"cgroup", FsClass::NotADrive},
    {"cgroup2", FsClass::NotADrive},
    {"devtmpfs", FsClass::NotADrive},
    {"devpts", FsClass::NotADrive},
    {"mqueue", FsClass::NotADrive},
    {"debugfs", FsClass::NotADrive},
    {"tracefs", FsClass::NotADrive},
    {"securityfs", FsClass::NotADrive},
    {"pstore", FsClass::NotADrive},
    {"bpf", FsClass::NotADrive},
    {"configfs", FsClass::NotADrive},
    {"fusectl", FsClass::NotADrive},
    {"hugetlbfs", FsClass::NotADrive},
    {"autofs", FsClass::NotADrive},
    {"binfmt_misc", FsClass::NotADrive},
    {"efivarfs", FsClass::NotADrive},
    {"nsfs", FsClass::NotADrive},
    {"rpc_pipefs", FsClass::NotADrive},
    {"nfsd", FsClass::NotADrive},
    {"selinuxfs", FsClass::NotADrive},
    {"smackfs", FsClass::NotADrive},
    {"fuse.lxcfs", FsClass::NotADrive},
    {"fuse.gvfsd-fuse", FsClass::NotADrive},
    {"fuse.portal", FsClass::NotADrive},
    // Read-only package and live-system images (snaps, AppImages): always full, nothing in
    // them can be freed, so as drives they would only ever read as out of space.
    {"squashfs", FsClass::NotADrive},
    {"erofs", FsClass::NotADrive},
    {"fuse.snapfuse", FsClass::NotADrive},
    {"fuse.squashfuse", FsClass::NotADrive},
    // Network and host-shared filesystems.
    {"nfs", FsClass::Remote},
    {"nfs4", FsClass::Remote},
    {"cifs", FsClass::Remote},
    {"smb3", FsClass::Remote},
    {"smbfs", FsClass::Remote},
    {"ncpfs", FsClass::Remote},
    {"afs", FsClass::Remote},
    {"coda", FsClass::Remote},
    {"ceph", FsClass::Remote},
    {"glusterfs", FsClass::Remote},
    {"fuse.glusterfs", FsClass::Remote},
    {"lustre", FsClass::Remote},
    {"9p", FsClass::Remote},
    {"virtiofs", FsClass::Remote},
    {"vboxsf", FsClass::Remote},
    {"fuse.vmhgfs-fuse", FsClass::Remote},
    {"sshfs", FsClass::Remote},
    {"fuse.sshfs", FsClass::Remote},
    {"fuse.rclone", FsClass::Remote},
    {"fuse.s3fs", FsClass::Remote},
    {"davfs", FsClass::Remote},
    {"fuse.davfs", FsClass::Remote},
    // Optical media formats.
    {"iso9660", FsClass::CdRom},
    {"udf", FsClass::CdRom},
    // Memory-backed filesystems.
    {"tmpfs", FsClass::Ram},
    {"ramfs", FsClass::Ram},
};

std::optional<FsClass> FsClassOf(std::string_view fsType) {
  for (const auto& entry : kFsTypes) {
    if (entry.fsType == fsType) return entry.fsClass;
  }
  return std::nullopt;
}

// mountinfo escapes space, tab, newline and backslash as three octal digits (\040...).
std::string DecodeMountField(std::string_view field) {
  auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i >= 4 && isOctal(field[i + 1]) &&
        isOctal(field[i + 2]) && isOctal(field[i + 3])) {
      int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      if (value < 256) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

template <class T>
bool ParseNumber(std::string_view text, T* value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    auto space = line.find(' ', start);
    if (space == std::string_view::npos) space = line.size();
    if (space > start) fields.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  return fields;
}

std::optional<std::string> ParseMountLine(std::string_view line, MountEntry* entry) {
  auto f = SplitFields(line);
  // id parent major:minor root mount-point options [optional fields...] - type source options
  std::size_t sep = 6;
  while (sep < f.size() && f[sep] != "-") ++sep;
  if (f.size() < 7 || sep + 2 >= f.size()) return "too few fields";
  if (!ParseNumber(f[0], &entry->mountId) || !ParseNumber(f[1], &entry->parentId)) {
    return "bad mount id";
  }
  auto colon = f[2].find(':');
  if (colon == std::string_view::npos || !ParseNumber(f[2].substr(0, colon), &entry->major) ||
      !ParseNumber(f[2].substr(colon + 1), &entry->minor)) {
    return "bad device number";
  }
  entry->root = DecodeMountField(f[3]);
  entry->mountPoint = DecodeMountField(f[4]);
  if (entry->mountPoint.empty() || entry->mountPoint.front() != '/') return "bad mount point";
  entry->fsType = DecodeMountField(f[sep + 1]);
  entry->source = DecodeMountField(f[sep + 2]);
  return std::nullopt;
}

uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
  uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// Which mounts can be reached by path. A mount is covered when another is mounted on top of it
// at the same point (its child with the same mount point, the last such when there are several);
// a covered mount hides its other children, and so on down. A parent outside the table (the
// namespace's root, or a mount of another namespace) counts as reachable.
class Visibility {
 public:
  explicit Visibility(const std::vector<MountEntry>& entries) : m_entries(entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) m_byId.emplace(entries[i].mountId, i);
    m_cover.assign(entries.size(), kNone);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto parent = m_byId.find(entries[i].parentId);
      if (parent != m_byId.end() && parent->second != i &&
          entries[parent->second].mountPoint == entries[i].mountPoint) {
        m_cover[parent->second] = i;
      }
    }
    m_state.assign(entries.size(), State::Unknown);
  }

  bool Visible(std::size_t i) { return m_cover[i] == kNone && Reachable(i); }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  enum class State { Unknown, Working, Yes, No };

  // Walks up the parents to the first mount already settled (or a top mount), then settles the
  // walked ones top-down: a loop, not recursion, since a table can nest mounts as deep as it
  // is long.
  bool Reachable(std::size_t i) {
    m_walk.clear();
    std::size_t at = i;
    bool answer = true;   // for the parent of m_walk.back()
    for (;;) {
      if (m_state[at] != State::Unknown) {
        answer = m_state[at] == State::Yes;   // Working: a parent cycle, a broken table
        break;
      }
      m_state[at] = State::Working;
      m_walk.push_back(at);
      auto parent = m_byId.find(m_entries[at].parentId);
      if (parent == m_byId.end() || parent->second == at) {
        m_state[at] = State::Yes;   // a top mount
        m_walk.pop_back();
        break;
      }
      at = parent->second;
    }
    for (std::size_t k = m_walk.size(); k-- > 0;) {
      const std::size_t mount = m_walk[k];
      answer = answer && (m_cover[at] == kNone || m_cover[at] == mount);
      m_state[mount] = answer ? State::Yes : State::No;
      at = mount;
    }
    return m_state[i] == State::Yes;
  }

  const std::vector<MountEntry>& m_entries;
  std::unordered_map<int, std::size_t> m_byId;
  std::vector<std::size_t> m_cover;
  std::vector<State> m_state;
  std::vector<std::size_t> m_walk;
};

// Mounts inside /proc or /sys (kernel masks, cgroup holders) belong to the kernel's interface
// trees whatever their own type. Each mount's answer is kept, so that a deep table is walked
// once, not once per mount; the step bound keeps a parent cycle finite.
class KernelTrees {
 public:
  KernelTrees(const std::vector<MountEntry>& entries,
              const std::unordered_map<int, std::size_t>& byId)
      : m_entries(entries), m_byId(byId), m_inside(entries.size(), Inside::Unknown) {}

  bool Contain(std::size_t i) {
    m_walk.clear();
    std::size_t at = i;
    bool answer = false;   // whether `at` lies inside a kernel tree
    for (;;) {
      if (m_inside[at] != Inside::Unknown) {
        answer = m_inside[at] == Inside::Yes;
        break;
      }
      auto parent = m_byId.find(m_entries[at].parentId);
      if (parent == m_byId.end() || parent->second == at || m_walk.size() > m_entries.size()) {
        m_inside[at] = Inside::No;
        break;
      }
      m_walk.push_back(at);
      at = parent->second;
    }
    // Each walked mount's parent is the one settled before it.
    for (std::size_t k = m_walk.size(); k-- > 0;) {
      const std::size_t mount = m_walk[k];
      answer = answer || m_entries[at].fsType == "proc" || m_entries[at].fsType == "sysfs";
      m_inside[mount] = answer ? Inside::Yes : Inside::No;
      at = mount;
    }
    return m_inside[i] == Inside::Yes;
  }

 private:
  enum class Inside : uint8_t { Unknown, Yes, No };
  const std::vector<MountEntry>& m_entries;
  const std::unordered_map<int, std::size_t>& m_byId;
  std::vector<Inside> m_inside;
  std::vector<std::size_t> m_walk;
};

}  // namespace

uint64_t VolumeSpace::totalBytes() const { return SaturatingProduct(blockSize, totalBlocks); }
uint64_t VolumeSpace::freeBytes() const { return SaturatingProduct(blockSize, availableBlocks); }

MountTable ParseMountInfo(std::string_view text) {
  MountTable table;
  std::size_t lineNo = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    MountEntry entry;
    if (auto error = ParseMountLine(line, &entry)) {
      table.errors.push_back("line " + std::to_string(lineNo) + ": " + *error);
    } else {
      table.entries.push_back(std::move(entry));
    }
  }
  return table;
}

std::optional<DriveKind> ClassifyMount(const MountEntry& mount, MountProbe& probe) {
  // The device directory holds device nodes, whether the kernel's devtmpfs or, in a container,
  // a tmpfs.
  if (mount.mountPoint == "/dev") return std::nullopt;
  if (mount.fsType == "overlay") {
    // The root of a container or a live system is its disk; other overlays are the roots of
    // containers, whose space is that of a disk already listed.
    if (mount.mountPoint == "/") return DriveKind::Fixed;
    return std::nullopt;
  }
  if (auto fsClass = FsClassOf(mount.fsType)) {
    switch (*fsClass) {
      case FsClass::NotADrive:
        return std::nullopt;
      case FsClass::Remote:
        return DriveKind::Remote;
      case FsClass::CdRom:
        return DriveKind::CdRom;
      case FsClass::Ram:
        return DriveKind::Ram;
    }
  }
  if (mount.major == kScsiCdromMajor) return DriveKind::CdRom;
  if (mount.major == kRamDiskMajor || mount.source.starts_with("/dev/zram")) return DriveKind::Ram;
  if (mount.major != 0 && probe.IsRemovable(mount.major, mount.minor)) return DriveKind::Removable;
  return DriveKind::Fixed;
}

std::vector<Volume> VolumesFromMountTable(const MountTable& table, MountProbe& probe) {
  const auto& entries = table.entries;
  std::unordered_map<int, std::size_t> byId;
  for (std::size_t i = 0; i < entries.size(); ++i) byId.emplace(entries[i].mountId, i);
  Visibility visibility(entries);
  KernelTrees kernelTrees(entries, byId);

  struct Candidate {
    Volume volume;
    uint32_t major, minor;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MountEntry& mount = entries[i];
    if (!visibility.Visible(i) || kernelTrees.Contain(i)) continue;
    auto kind = ClassifyMount(mount, probe);
    if (!kind) continue;
    // A bind mount of a file (a container's /etc/hosts) is no drive. Only bind mounts can
    // mount a file, and remote mount points are not touched: their server may be away.
    if (mount.root != "/" && *kind != DriveKind::Remote && !probe.IsDirectory(mount.mountPoint)) {
      continue;
    }
    candidates.push_back(
        {{mount.mountPoint, *kind, mount.fsType, mount.source}, mount.major, mount.minor});
  }

  // One row per filesystem: a filesystem mounted at several points shows at the shortest.
  auto preferred = [](const Volume& a, const Volume& b) {
    if (a.rootPath.size() != b.rootPath.size()) return a.rootPath.size() < b.rootPath.size();
    return a.rootPath < b.rootPath;
  };
  std::vector<Volume> volumes;
  std::map<std::pair<uint32_t, uint32_t>, std::size_t> byDevice;
  for (auto& candidate : candidates) {
    auto key = std::make_pair(candidate.major, candidate.minor);
    auto found = byDevice.find(key);
    if (found == byDevice.end()) {
      byDevice.emplace(key, volumes.size());
      volumes.push_back(std::move(candidate.volume));
    } else if (preferred(candidate.volume, volumes[found->second])) {
      volumes[found->second] = std::move(candidate.volume);
    }
  }
  std::sort(volumes.begin(), volumes.end(),
            [](const Volume& a, const Volume& b) { return a.rootPath < b.rootPath; });
  return volumes;
}

bool SystemMountProbe::IsRemovable(uint32_t major, uint32_t minor) {
  const std::string device =
      m_sysDevBlock + "/" + std::to_string(major) + ":" + std::to_string(minor);
  // A partition has no flag of its own; its disk's, one level up from the partition, holds.
  for (const char* flag : {"/removable", "/../removable"}) {
    FileRead file = ReadFileCapped(device + flag, 64);
    if (file.outcome == ReadOutcome::Ok) return !file.data.empty() && file.data[0] == '1';
  }
  return false;
}

bool SystemMountProbe::IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

MountInfoVolumeTable::~MountInfoVolumeTable() {
  if (m_watch >= 0) ::close(m_watch);
}

bool MountInfoVolumeTable::MayHaveChanged() {
  if (!m_watchTried) {
    m_watchTried = true;
    // Opened before the first read, so that a change between the two is not missed.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct statfs fs {};
    if (fd >= 0 && ::fstatfs(fd, &fs) == 0 && fs.f_type == kProcSuperMagic) {
      m_watch = fd;
    } else if (fd >= 0) {
      ::close(fd);
    }
    return true;
  }
  if (m_watch < 0 || !m_listed) return true;
  // procfs answers POLLPRI (with POLLERR) once after each change of the namespace's mounts.
  pollfd watch{m_watch, POLLPRI, 0};
  int ready;
  do {
    ready = ::poll(&watch, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

std::vector<Volume> MountInfoVolumeTable::List() {
  std::lock_guard lock(m_mutex);
  if (!MayHaveChanged()) return *m_listed;
  m_listed.reset();
  FileRead file = ReadFileCapped(m_path, kMaxMountInfoBytes);
  if (file.outcome != ReadOutcome::Ok) return {};
  std::vector<Volume> volumes = VolumesFromMountTable(ParseMountInfo(file.data), m_probe);
  if (m_watch >= 0) m_listed = volumes;
  return volumes;
}

std::optional<VolumeSpace> MountInfoVolumeTable::Space(const std::string& rootPath) {
  struct statvfs st {};
  if (::statvfs(rootPath.c_str(), &st) != 0) return std::nullopt;
  uint64_t blockSize = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  // A filesystem without blocks stores nothing: no size to judge.
  if (blockSize == 0 || st.f_blocks == 0) return std::nullopt;
  return VolumeSpace{blockSize, st.f_blocks, st.f_bavail};
}

std::optional<VolumeSpace> FixedVolumeTable::Space(const std::string& rootPath) {
  spaceQueries.push_back(rootPath);
  auto found = spaces.find(rootPath);
  if (found == spaces.end()) return std::nullopt;
  return found->second;
}

}  // namespace sys
