// The notification settings: whether the program warns when a fixed disk or the memory runs
// low, and below what percentage free. Kept as four REG_DWORD values of the machine-wide key
// "Software\Calverra\Vivur Overi Zuvurirezi".
#pragma once

#include <cstdint>

#include "registry.h"

struct NotificationValues {
  int32_t hdcheck = 0;   // 0: no disk alert; otherwise show it
  int32_t hdLimit = 0;   // a fixed disk is low when its free space is below this percentage
  int32_t memcheck = 0;  // 0: no memory alert; otherwise show it
  int32_t memLimit = 0;  // memory is low when what is available is below this percentage
};

// Process-wide; zero until LoadNotificationSettings runs. Values are used as stored, without a
// range check: a limit of 0 makes nothing low, one of 150 makes everything low.
extern NotificationValues NotificationSettings;

// Fills all four values from the registry; each value that is absent or not a REG_DWORD takes
// its default (hdLimit 5, hdcheck 1, memLimit 5, memcheck 1). Writes nothing.
void LoadNotificationSettings();

// Write "hdLimit" then "hdcheck" (the drive page's two), or "memLimit" then "memcheck" (the
// memory page's), and nothing else. A store that cannot be written reports it here and changes
// nothing; the values in NotificationSettings stay in effect for the process.
sys::RegStatus SaveDiskSettings();
sys::RegStatus SaveMemorySettings();
