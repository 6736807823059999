// The volume table: mountinfo parsing, and the drives of four machines' mount tables with their
// kinds (folded, filtered and classified), then the running machine's table and free space.
#include "volumes.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "test_util.h"

namespace {

using sys::DriveKind;

TEST(MountInfo, ParsesFieldsAndDecodesEscapes) {
  auto table = sys::ParseMountInfo(
      "30 1 259:2 / / rw,relatime shared:1 master:4 - ext4 /dev/nvme0n1p2 rw\n"
      "49 30 8:1 /a\\134b /mnt/Data\\040Disk\\011x rw - fuse.sshfs me@host:/my\\040files rw\n"
      "50 30 8:2 / /mnt/odd\\x\\04 rw - ext4 /dev/sda2 rw\n");
  ASSERT_TRUE(table.errors.empty()) << table.errors[0];
  ASSERT_EQ(table.entries.size(), 3u);
  const sys::MountEntry& root = table.entries[0];
  EXPECT_EQ(root.mountId, 30);
  EXPECT_EQ(root.parentId, 1);
  EXPECT_EQ(root.major, 259u);
  EXPECT_EQ(root.minor, 2u);
  EXPECT_EQ(root.fsType, "ext4");
  EXPECT_EQ(root.source, "/dev/nvme0n1p2");
  EXPECT_EQ(table.entries[1].root, "/a\\b");
  EXPECT_EQ(table.entries[1].mountPoint, "/mnt/Data Disk\tx");
  EXPECT_EQ(table.entries[1].source, "me@host:/my files");
  EXPECT_EQ(table.entries[2].mountPoint, "/mnt/odd\\x\\04");  // not escapes: kept as they are
}

TEST(MountInfo, LeavesOutMalformedLinesAndNamesThem) {
  auto table = sys::ParseMountInfo(
      "30 1 259:2 / / rw - ext4 /dev/vda rw\n"
      "31 30 0:5 / /dev rw shared:2 devtmpfs udev rw\n"  // no separator
      "x 30 0:5 / /a rw - tmpfs tmpfs rw\n"
      "32 30 05 / /b rw - tmpfs tmpfs rw\n"
      "33 30 0:5 / relative rw - tmpfs tmpfs rw\n"
      "34 30 0:5 / /c rw -\n"
      "\n"
      "35 30 0:6 / /d rw - tmpfs tmpfs rw\n"
      "\x01\x02\x03");
  ASSERT_EQ(table.entries.size(), 2u);
  EXPECT_EQ(table.entries[1].mountPoint, "/d");
  const std::vector<std::string> expected = {"line 2: too few fields",    "line 3: bad mount id",
                                             "line 4: bad device number", "line 5: bad mount point",
                                             "line 6: too few fields",    "line 9: too few fields"};
  EXPECT_EQ(table.errors, expected);
}

// Knows the removable devices and which mount points are files, as sysfs and stat would say.
class FakeProbe : public sys::MountProbe {
 public:
  std::set<std::pair<uint32_t, uint32_t>> removable;
  std::set<std::string> files;
  bool IsRemovable(uint32_t major, uint32_t minor) override {
    return removable.count({major, minor}) != 0;
  }
  bool IsDirectory(const std::string& path) override { return files.count(path) == 0; }
};

struct Row {
  const char* rootPath;
  DriveKind kind;
};

struct MachineCase {
  const char* name;
  const char* file;
  std::set<std::pair<uint32_t, uint32_t>> removable;
  std::set<std::string> files;
  std::vector<Row> expected;
};

const MachineCase kMachines[] = {
    // Snaps, kernel trees, FUSE helpers and /dev left out; the bind mount of a /home directory
    // shown once, at /home; a mount point with a space.
    {"Desktop",
     "desktop.txt",
     {},
     {},
     {{"/", DriveKind::Fixed},
      {"/boot/efi", DriveKind::Fixed},
      {"/dev/shm", DriveKind::Ram},
      {"/home", DriveKind::Fixed},
      {"/mnt/Data Disk", DriveKind::Fixed},
      {"/run", DriveKind::Ram},
      {"/run/lock", DriveKind::Ram},
      {"/run/snapd/ns", DriveKind::Ram},
      {"/run/user/1000", DriveKind::Ram}}},
    // NFS and CIFS remote, the NFS export mounted twice shown once at the shorter point, /data
    // showing the disk mounted over it (and not the hidden disk's subdirectory), autofs left out
    // while the home it mounted shows.
    {"ServerWithNfsAndTmpfs",
     "server.txt",
     {},
     {},
     {{"/", DriveKind::Fixed},
      {"/backup", DriveKind::Remote},
      {"/boot", DriveKind::Fixed},
      {"/data", DriveKind::Fixed},
      {"/dev/shm", DriveKind::Ram},
      {"/home/alice", DriveKind::Remote},
      {"/mnt/scratch", DriveKind::Remote},
      {"/run", DriveKind::Ram},
      {"/srv/projects", DriveKind::Remote},
      {"/tmp", DriveKind::Ram},
      {"/var", DriveKind::Fixed}}},
    // The overlay root is the container's disk; the host files bound onto /etc and the masks
    // over /proc are no drives; the volume directory of the same host disk is one.
    {"ContainerWithOverlayAndFileBinds",
     "container.txt",
     {},
     {"/etc/resolv.conf", "/etc/hostname", "/etc/hosts", "/proc/kcore", "/proc/keys"},
     {{"/", DriveKind::Fixed},
      {"/dev/shm", DriveKind::Ram},
      {"/var/lib/postgresql/data", DriveKind::Fixed},
      {"/workspace", DriveKind::Fixed}}},
    // CD and DVD by type and by the sr major, the stick by its removable flag (both partitions,
    // the one mounted twice at the shorter point), a USB hard disk fixed, zram as RAM.
    {"CdAndUsbStick",
     "cd_usb.txt",
     {{8, 17}, {8, 18}},
     {},
     {{"/", DriveKind::Fixed},
      {"/boot/efi", DriveKind::Fixed},
      {"/media/alice/Backup Drive", DriveKind::Fixed},
      {"/media/alice/DVD", DriveKind::CdRom},
      {"/media/alice/KINGSTON2", DriveKind::Removable},
      {"/media/alice/UBUNTU 24_04", DriveKind::CdRom},
      {"/mnt/stick", DriveKind::Removable},
      {"/run", DriveKind::Ram},
      {"/run/user/1000", DriveKind::Ram},
      {"/tmp", DriveKind::Ram}}},
};

class MachineVolumes : public testing::TestWithParam<MachineCase> {};

TEST_P(MachineVolumes, AreFoldedFilteredAndClassified) {
  const MachineCase& c = GetParam();
  auto text = systest::ReadFile(std::string(MBS_TEST_DATA_DIR) + "/mountinfo/" + c.file);
  ASSERT_TRUE(text);
  auto table = sys::ParseMountInfo(*text);
  ASSERT_TRUE(table.errors.empty()) << table.errors[0];
  FakeProbe probe;
  probe.removable = c.removable;
  probe.files = c.files;
  std::vector<sys::Volume> volumes = sys::VolumesFromMountTable(table, probe);

  std::vector<std::pair<std::string, DriveKind>> got, expected;
  for (const auto& v : volumes) got.emplace_back(v.rootPath, v.kind);
  for (const auto& r : c.expected) expected.emplace_back(r.rootPath, r.kind);
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(All, MachineVolumes, testing::ValuesIn(kMachines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VolumesFromMountTable, ABrokenParentChainIsNoCrash) {
  // Each mount the other's parent, both covering: a table no kernel writes.
  auto table = sys::ParseMountInfo(
      "10 11 8:1 / /a rw - ext4 /dev/sda1 rw\n"
      "11 10 8:2 / /a rw - ext4 /dev/sda2 rw\n"
      "12 12 8:3 / /b rw - ext4 /dev/sda3 rw\n");
  FakeProbe probe;
  std::vector<sys::Volume> volumes = sys::VolumesFromMountTable(table, probe);
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].rootPath, "/b");
}

// A table may list each mount before its parent and nest them as deep as it is long: folding
// it must neither exhaust the stack nor walk every chain again for every mount.
TEST(VolumesFromMountTable, AChainAsDeepAsTheTableFolds) {
  constexpr int kDepth = 300000;
  constexpr int kUnderProc = 1000;
  std::vector<std::string> lines = {"1 0 8:1 / / rw - ext4 /dev/sda1 rw",
                                    "2 1 0:2 / /proc rw - proc proc rw"};
  for (int i = 3; i < kDepth + 3; ++i) {
    lines.push_back(std::to_string(i) + " " + std::to_string(i == 3 ? 1 : i - 1) + " 0:" +
                    std::to_string(i) + " / /d" + std::to_string(i) + " rw - ext4 /dev/x rw");
  }
  for (int i = kDepth + 3; i < kDepth + 3 + kUnderProc; ++i) {
    lines.push_back(std::to_string(i) + " " + std::to_string(i == kDepth + 3 ? 2 : i - 1) +
                    " 0:" + std::to_string(i) + " / /proc/p" + std::to_string(i) + " rw - ext4 /dev/y rw");
  }
  std::string text;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) text += *line + "\n";

  auto table = sys::ParseMountInfo(text);
  ASSERT_EQ(table.entries.size(), lines.size());
  FakeProbe probe;
  std::vector<sys::Volume> volumes = sys::VolumesFromMountTable(table, probe);
  // The root and the whole chain; /proc and everything below it are no drives.
  EXPECT_EQ(volumes.size(), kDepth + 1u);
  EXPECT_EQ(volumes.front().rootPath, "/");
  for (const auto& v : volumes) EXPECT_FALSE(v.rootPath.starts_with("/proc")) << v.rootPath;
}

TEST(MountInfoVolumeTable, ListsThisMachineAndAnswersForItsRoot) {
  sys::MountInfoVolumeTable table;
  std::vector<sys::Volume> volumes = table.List();
  EXPECT_TRUE(std::is_sorted(volumes.begin(), volumes.end(),
                             [](const auto& a, const auto& b) { return a.rootPath < b.rootPath; }));
  std::set<std::string> roots;
  for (const auto& v : volumes) EXPECT_TRUE(roots.insert(v.rootPath).second) << v.rootPath;

  auto root = table.Space("/");
  ASSERT_TRUE(root);
  EXPECT_GT(root->blockSize, 0u);
  EXPECT_GT(root->totalBlocks, 0u);
  EXPECT_LE(root->availableBlocks, root->totalBlocks);
  EXPECT_FALSE(table.Space("/nonexistent/path")) << "a failed query";
  EXPECT_FALSE(table.Space("/proc")) << "a filesystem without blocks has no size";

  systest::TempDir dir;
  EXPECT_TRUE(sys::MountInfoVolumeTable(dir / "missing").List().empty());
}

bool Lists(sys::VolumeTable& table, const std::string& rootPath) {
  const std::vector<sys::Volume> volumes = table.List();
  return std::any_of(volumes.begin(), volumes.end(),
                     [&](const sys::Volume& v) { return v.rootPath == rootPath; });
}

// The table kept between changes must not hide one: a mount and an unmount made after the first
// List show in the next. In a child with a mount namespace of its own, since it mounts.
TEST(MountInfoVolumeTable, SeesEachChangeOfTheMountTable) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  systest::TempDir dir;
  const std::string point = dir / "ram";
  std::filesystem::create_directories(point);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      _exit(10);
    sys::MountInfoVolumeTable table;
    if (Lists(table, point) || Lists(table, point)) _exit(1);
    if (mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k") != 0) _exit(11);
    if (!Lists(table, point)) _exit(2);
    if (!Lists(table, point)) _exit(3);  // unchanged since: the same table
    if (umount(point.c_str()) != 0) _exit(12);
    if (Lists(table, point)) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  if (code >= 10) GTEST_SKIP() << "could not mount in a private namespace (step " << code << ")";
  EXPECT_EQ(code, 0) << "step 1: listed before the mount; 2, 3: not listed after it; "
                        "4: still listed after the unmount";
}

TEST(MountInfoVolumeTable, ReadsACopiedTableOnEveryCall) {
  systest::TempDir dir;
  const std::string copy = dir / "mountinfo";
  systest::WriteFile(copy, "30 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n");
  sys::MountInfoVolumeTable table(copy);
  EXPECT_TRUE(Lists(table, "/"));
  EXPECT_FALSE(Lists(table, "/data"));
  systest::WriteFile(copy,
                     "30 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
                     "31 30 259:3 / /data rw - ext4 /dev/nvme0n1p3 rw\n");
  EXPECT_TRUE(Lists(table, "/data"));
}

TEST(VolumeSpace, BytesAreSixtyFourBitAndSaturate) {
  sys::VolumeSpace big{4096, uint64_t{1} << 31, uint64_t{1} << 30};  // 8 TiB, 4 TiB free
  EXPECT_EQ(big.totalBytes(), uint64_t{1} << 43);
  EXPECT_EQ(big.freeBytes(), uint64_t{1} << 42);
  sys::VolumeSpace absurd{uint64_t{1} << 40, uint64_t{1} << 40, 1};
  EXPECT_EQ(absurd.totalBytes(), UINT64_MAX);
}

}  // namespace
