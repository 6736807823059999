// The I/O ports a process may still reach, header-only since both driver libraries use it. It starts with all 65536 and only ever shrinks: once
// the sensor library has said which ports it uses, every other port acts as absent hardware, and
// nothing can give a port back. Readers take no lock; a narrowing only clears bits, so a reader
// racing with one sees the port either as it was or as it is now.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"

namespace pyxdrv {

// The most ranges one narrowing may name: the sensor library names a handful.
inline constexpr size_t kMaxPortRanges = 64;

class PortSet {
 public:
  PortSet();

  // True when every port an access of `width` at `port` touches is in the set (a word at
  // 0xFFFF would touch a port past the last one and never is).
  bool Allows(uint16_t port, PortWidth width) const;

  // Keeps only the ports that are both in the set and in one of `ranges`. Refuses (false, the set
  // unchanged, the reason in *error) more than kMaxPortRanges ranges, an empty range, or one
  // that runs past the last port.
  bool Narrow(const PortRange* ranges, size_t count, std::string* error);

  // The set as sorted, merged ranges: what the kernel is asked to grant.
  std::vector<PortRange> Ranges() const;
  bool Everything() const;

 private:
  bool Has(uint32_t port) const;

  static constexpr size_t kWords = kPortCount / 64;
  std::array<std::atomic<uint64_t>, kWords> m_bits;
};


inline PortSet::PortSet() {
  for (auto& word : m_bits) word.store(~uint64_t{0}, std::memory_order_relaxed);
}

inline bool PortSet::Has(uint32_t port) const {
  return port < kPortCount &&
         ((m_bits[port / 64].load(std::memory_order_relaxed) >> (port % 64)) & 1u) != 0;
}

inline bool PortSet::Allows(uint16_t port, PortWidth width) const {
  const uint32_t bytes = static_cast<uint32_t>(width) / 8;
  for (uint32_t i = 0; i < bytes; ++i) {
    if (!Has(uint32_t{port} + i)) return false;
  }
  return true;
}

inline bool PortSet::Narrow(const PortRange* ranges, size_t count, std::string* error) {
  if (count > kMaxPortRanges) {
    *error = "more than " + std::to_string(kMaxPortRanges) + " port ranges";
    return false;
  }
  if (count > 0 && ranges == nullptr) {
    *error = "no port ranges given";
    return false;
  }
  auto keep = std::make_unique<std::bitset<kPortCount>>();
  for (size_t i = 0; i < count; ++i) {
    const PortRange& range = ranges[i];
    if (range.count == 0 || range.first >= kPortCount || range.count > kPortCount - range.first) {
      *error = "port range " + std::to_string(range.first) + "+" + std::to_string(range.count) +
               " is empty or runs past the last port";
      return false;
    }
    for (uint32_t port = range.first; port < range.first + range.count; ++port) keep->set(port);
  }
  for (size_t w = 0; w < kWords; ++w) {
    uint64_t mask = 0;
    for (uint32_t b = 0; b < 64; ++b) {
      if (keep->test(w * 64 + b)) mask |= uint64_t{1} << b;
    }
    m_bits[w].fetch_and(mask, std::memory_order_relaxed);
  }
  return true;
}

inline std::vector<PortRange> PortSet::Ranges() const {
  std::vector<PortRange> out;
  for (uint32_t port = 0; port < kPortCount;) {
    if (!Has(port)) {
      ++port;
      continue;
    }
    const uint32_t first = port;
    while (port < kPortCount && Has(port)) ++port;
    out.push_back({first, port - first});
  }
  return out;
}

inline bool PortSet::Everything() const {
  for (const auto& word : m_bits) {
    if (word.load(std::memory_order_relaxed) != ~uint64_t{0}) return false;
  }
  return true;
}

}  // namespace pyxdrv
