// The drives of the machine: the mounted filesystems as a table of volumes, each with the kind of
// drive it stands for, and a free-space query per volume. Built from /proc/self/mountinfo.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

enum class DriveKind : uint8_t { Fixed, Removable, Remote, CdRom, Ram };

struct Volume {
  std::string rootPath;  // the mount point, as the user knows the drive
  DriveKind kind = DriveKind::Fixed;
  std::string fsType;  // "ext4", "nfs4", "tmpfs"...
  std::string source;  // "/dev/sda1", "server:/export"...
  bool operator==(const Volume&) const = default;
};

// Sizes in filesystem blocks, the counterpart of clusters: total and available to this user
// (space reserved for root is not available). 64-bit throughout.
struct VolumeSpace {
  uint64_t blockSize = 0;  // bytes per block
  uint64_t totalBlocks = 0;
  uint64_t availableBlocks = 0;
  uint64_t totalBytes() const;  // saturating at 2^64-1
  uint64_t freeBytes() const;
};

// The machine's drives.
class VolumeTable {
 public:
  virtual ~VolumeTable() = default;
  // Every drive, ordered by root path; an unreadable mount table gives none.
  virtual std::vector<Volume> List() = 0;
  // The sizes of the filesystem mounted at rootPath; nullopt when the query fails. A remote
  // filesystem can keep this waiting while its server is away, so callers ask fixed drives only.
  virtual std::optional<VolumeSpace> Space(const std::string& rootPath) = 0;
};

// --- The mount table --------------------------------------------------------------------------

// One line of mountinfo, with the octal escapes (\040 for a space...) decoded.
struct MountEntry {
  int mountId = 0;
  int parentId = 0;
  uint32_t major = 0;
  uint32_t minor = 0;
  std::string root;  // the directory of the filesystem that is mounted
  std::string mountPoint;
  std::string fsType;
  std::string source;
};

struct MountTable {
  std::vector<MountEntry> entries;  // in file order
  std::vector<std::string> errors;  // "line N: reason" for each line left out
};

// Parses mountinfo text; a malformed line is left out and named in errors.
MountTable ParseMountInfo(std::string_view text);

// What classification needs to know beyond the mount table.
class MountProbe {
 public:
  virtual ~MountProbe() = default;
  // The block device's (or, for a partition, its disk's) removable flag.
  virtual bool IsRemovable(uint32_t major, uint32_t minor) = 0;
  // Whether the mount point is a directory (a bind mount can put a file on a file).
  virtual bool IsDirectory(const std::string& path) = 0;
};

// The probe on the running system: /sys/dev/block/<major>:<minor>/removable and stat.
class SystemMountProbe : public MountProbe {
 public:
  explicit SystemMountProbe(std::string sysDevBlock = "/sys/dev/block")
      : m_sysDevBlock(std::move(sysDevBlock)) {}
  bool IsRemovable(uint32_t major, uint32_t minor) override;
  bool IsDirectory(const std::string& path) override;

 private:
  std::string m_sysDevBlock;
};

// The kind of drive a mount stands for; nullopt for kernel and virtual filesystems, read-only
// package images and other mounts that are no drive.
std::optional<DriveKind> ClassifyMount(const MountEntry& mount, MountProbe& probe);

// The drives of a mount table: mounts hidden under a later mount on the same point (or under a
// hidden parent) are dropped, so are mounts that are no drive and mounts of files; a filesystem
// mounted at several points is shown once, at the shortest; ordered by mount point.
std::vector<Volume> VolumesFromMountTable(const MountTable& table, MountProbe& probe);

// The volume table of the running system. The kernel's mountinfo reports each change of the
// mount table to a descriptor held open on it, so between changes List gives the volumes it
// built last instead of reading and classifying every mount again; a file that cannot report
// changes (a copy of a table) is read on every call.
class MountInfoVolumeTable : public VolumeTable {
 public:
  explicit MountInfoVolumeTable(std::string mountInfoPath = "/proc/self/mountinfo")
      : m_path(std::move(mountInfoPath)) {}
  ~MountInfoVolumeTable() override;
  MountInfoVolumeTable(const MountInfoVolumeTable&) = delete;
  MountInfoVolumeTable& operator=(const MountInfoVolumeTable&) = delete;

  std::vector<Volume> List() override;
  std::optional<VolumeSpace> Space(const std::string& rootPath) override;

 private:
  // Whether the table may have changed since the last read; opens the watch on first use.
  bool MayHaveChanged();

  std::string m_path;
  SystemMountProbe m_probe;
  std::mutex m_mutex;
  int m_watch = -1;      // open on a procfs mountinfo; -1 otherwise
  bool m_watchTried = false;
  std::optional<std::vector<Volume>> m_listed;  // what the last read gave, while m_watch holds
};

// A volume table of given data, for tests: listed volumes, and a space for each root path that
// answers (a root path without one fails its query).
class FixedVolumeTable : public VolumeTable {
 public:
  std::vector<Volume> volumes;
  std::map<std::string, VolumeSpace> spaces;
  std::vector<std::string> spaceQueries;  // every root path asked, in order

  std::vector<Volume> List() override { return volumes; }
  std::optional<VolumeSpace> Space(const std::string& rootPath) override;
};

}  // namespace sys
