// Giving up what the service needed only to attach: every capability (effective, permitted,
// inheritable, ambient and, where the process may, the bounding set), and the right to gain any
// again through exec.
#pragma once

#include <string>

namespace mbsensed {

// Empty on success, else what could not be dropped.
std::string DropAllCapabilities();

// True when the process holds no capability in its effective, permitted or inheritable sets.
bool HoldsNoCapability();

}  // namespace mbsensed
