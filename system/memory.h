// Memory status: physical memory, and virtual memory as physical memory plus swap (the page
// file's counterpart), in bytes and 64 bits, from /proc/meminfo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

struct MemoryStatus {
  uint64_t totalPhysical = 0;      // MemTotal
  uint64_t availablePhysical = 0;  // MemAvailable: what can be had without swapping
  uint64_t totalVirtual = 0;       // MemTotal + SwapTotal
  uint64_t availableVirtual = 0;   // MemAvailable + SwapFree
  bool operator==(const MemoryStatus&) const = default;
};

// The status from meminfo text. Without a readable MemTotal and MemAvailable (or with a figure
// that is not a kB count or overflows 64 bits) every figure is 0, which never counts as low.
// A missing swap line counts as no swap.
MemoryStatus ParseMemInfo(std::string_view text);

class MemoryStatusSource {
 public:
  virtual ~MemoryStatusSource() = default;
  virtual MemoryStatus Query() = 0;
};

// The running system's figures; an unreadable file gives the all-zero status.
class ProcMemInfo : public MemoryStatusSource {
 public:
  explicit ProcMemInfo(std::string path = "/proc/meminfo") : m_path(std::move(path)) {}
  MemoryStatus Query() override;

 private:
  std::string m_path;
};

// Given figures, for tests.
class FixedMemoryStatus : public MemoryStatusSource {
 public:
  MemoryStatus status;
  int queries = 0;
  MemoryStatus Query() override {
    ++queries;
    return status;
  }
};

}  // namespace sys
