// The notification settings: whether the program warns when a fixed disk or the memory runs
// low, and below what percentage free. Kept as four REG_DWORD values of the key
// "Software\Calverra\Vivur Overi Zuvurirezi", in the user's own hive over the machine-wide one
// (sys::Registry()): an ordinary user's changes go to their own hive.
#pragma once

#include "monitorstate.h"
#include "registry.h"

#include <string>

namespace monitor {

// All four values from the registry; each value that is absent or not a REG_DWORD takes its
// default (hdLimit 5, hdcheck 1, memLimit 5, memcheck 1). Writes nothing.
NotificationValues LoadNotificationSettings();

// Write "hdLimit" then "hdcheck" of `values` (the drive page's two), or "memLimit" then
// "memcheck" (the memory page's), and nothing else. A store that cannot be written reports it
// here and changes nothing; the caller's values stay in effect for the process.
// The "TrayIcon" REG_DWORD of the same key: non-zero turns on the tray icon and the desktop
// notifications of alerts. Absent, or not a REG_DWORD, it is off.
bool LoadTraySetting();

// Where the window's size and place are kept: window.ini beside the user's hive (by default
// ~/.config/vardmon/window.ini). A file of the user's alone, never the machine-wide hive: one
// user's window is no other user's business. "" when the user has no home directory.
std::string WindowGeometryPath();

sys::RegStatus SaveDiskSettings(const NotificationValues& values);
sys::RegStatus SaveMemorySettings(const NotificationValues& values);

}  // namespace monitor
