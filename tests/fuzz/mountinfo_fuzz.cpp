// Fuzz target for the mount table: any text gives entries and named errors, never a crash, and
// the drives folded and classified from it are consistent with the entries they came from.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz_check.h"
#include "volumes.h"

namespace {

// Answers from the device numbers and the path, the same on every call, so that one input
// always classifies alike; nothing on the running system is looked at.
class InputProbe : public sys::MountProbe {
 public:
  bool IsRemovable(uint32_t major, uint32_t minor) override { return ((major ^ minor) & 1) != 0; }
  bool IsDirectory(const std::string& path) override { return path.size() % 3 != 0; }
};

size_t LineCount(std::string_view text) {
  size_t lines = 0;
  for (size_t start = 0; start < text.size(); ++lines) {
    const size_t end = text.find('\n', start);
    start = end == std::string_view::npos ? text.size() : end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const sys::MountTable table = sys::ParseMountInfo(text);
  FUZZ_CHECK(table.entries.size() + table.errors.size() <= LineCount(text),
             "at most one entry or error per line");
  for (const std::string& error : table.errors) {
    FUZZ_CHECK(error.starts_with("line "), "an error names its line");
  }
  for (const sys::MountEntry& entry : table.entries) {
    FUZZ_CHECK(entry.mountPoint.starts_with('/'), "a mount point is an absolute path");
  }

  InputProbe probe;
  const std::vector<sys::Volume> volumes = sys::VolumesFromMountTable(table, probe);
  std::set<std::pair<uint32_t, uint32_t>> devices;
  for (size_t i = 0; i < volumes.size(); ++i) {
    const sys::Volume& volume = volumes[i];
    if (i > 0) FUZZ_CHECK(volumes[i - 1].rootPath <= volume.rootPath, "drives in mount-point order");
    // The drive stands for an entry of the table, with the kind that entry classifies as.
    std::set<std::pair<uint32_t, uint32_t>> candidates;
    for (const sys::MountEntry& entry : table.entries) {
      if (entry.mountPoint == volume.rootPath && entry.fsType == volume.fsType &&
          entry.source == volume.source && sys::ClassifyMount(entry, probe) == volume.kind) {
        candidates.insert({entry.major, entry.minor});
      }
    }
    FUZZ_CHECK(!candidates.empty(), "a drive comes from a mount of its kind");
    // Where the drive's filesystem is plain to see, no other drive shows it again.
    if (candidates.size() == 1) {
      FUZZ_CHECK(devices.insert(*candidates.begin()).second, "one drive per filesystem");
    }
  }
  return 0;
}
