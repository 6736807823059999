// The figures the monitor program judges and shows: the low tests of drives and memory and the
// texts of readings and sizes. Sizes travel as 64-bit byte or kilobyte counts throughout, so
// disks and memory beyond 4 GiB are judged and shown at their true size.
#pragma once

#include <cstdint>
#include <string>

namespace monitor {

// The watch's disk test, in whole megabytes: low when free MB < (total MB / 100) x hdLimit.
// A drive under 100 MB has a threshold of 0 and is never low.
bool DriveLowByMegabytes(uint64_t totalBytes, uint64_t freeBytes, int32_t hdLimit);

// The drive page's test, in kilobytes against the exact percentage:
// low when free KB < (hdLimit x total KB) / 100.
bool DriveLowByKilobytes(uint64_t totalKb, uint64_t freeKb, int32_t hdLimit);

// The memory test of the watch and the memory page: low when available < (total / 100) x memLimit.
bool MemoryLow(uint64_t totalBytes, uint64_t availableBytes, int32_t memLimit);

// A kilobyte count as megabytes with one decimal, "%0.1f" (10240 KB gives "10.0").
std::string MegabytesTextFromKilobytes(uint64_t kilobytes);

// A memory page line: `label` followed by two spaces and the kilobytes of `bytes`, then " KB".
std::string MemoryLineText(const char* label, uint64_t bytes);

// Voltage reading in millivolts as "%+0.3f Volt" (3312 gives "+3.312 Volt").
std::string VoltsTextFromMillivolts(int64_t millivolts);
// Temperature reading: the low 8 bits as unsigned degrees, "%d degree C".
std::string DegreesTextFromReading(int32_t reading);
// Fan reading as "%4d RPM" (0 gives "   0 RPM").
std::string RpmTextFromReading(int32_t rpm);

}  // namespace monitor
