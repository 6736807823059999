// Giving up what the service needed only to attach: the other I/O ports, root's user and groups,
// every capability (effective, permitted, inheritable, ambient and, where the process may, the
// bounding set), the right to gain any again through exec, and the right of other processes of
// its user to look into it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace mbsensed {

struct ServiceUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
};

// The user named (a name or a number; a number need not have an account). With `fallback`, a
// name without an account gives nobody (65534) instead, with a line in `note`. Empty with
// `error` set when there is no such user.
std::optional<ServiceUser> FindServiceUser(const std::string& name, bool fallback,
                                           std::string* note, std::string* error);

// Empties the bounding set where the process may (CAP_SETPCAP): before BecomeUser, which takes
// that capability with root's user. Empty on success, else what failed.
std::string DropBoundingSet();

// Becomes `user`: no supplementary groups, real, effective and saved group and user ids. Ports
// granted with ioperm and memory already mapped stay (the port bitmap is the thread's and
// survives setuid); the capabilities go with root. Empty on success, else what failed.
std::string BecomeUser(const ServiceUser& user);

// Empty on success, else what could not be dropped. Also turns the process undumpable, so that
// no process of the service's user may trace it and use its ports.
std::string DropAllCapabilities();

// True when the process holds no capability in its effective, permitted or inheritable sets.
bool HoldsNoCapability();

}  // namespace mbsensed
