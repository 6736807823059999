// The system services as the program reaches them: one process-wide instance of each, the
// running system's by default, any of which a test replaces for the length of a scope.
#pragma once

#include "instance_guard.h"
#include "launch.h"
#include "memory.h"
#include "registry.h"
#include "version.h"
#include "volumes.h"

namespace sys {

RegistryStore& Registry();               // the user's hive over the machine's
InstanceGuardService& InstanceGuards();  // lock files in the runtime directory
VolumeTable& Volumes();                  // /proc/self/mountinfo and statvfs
MemoryStatusSource& Memory();            // /proc/meminfo
SystemVersionSource& Version();          // uname
ProgramLauncher& Launcher();             // posix_spawn by absolute path

// The services to replace; a null member keeps the one in place.
struct ServiceOverrides {
  RegistryStore* registry = nullptr;
  InstanceGuardService* guards = nullptr;
  VolumeTable* volumes = nullptr;
  MemoryStatusSource* memory = nullptr;
  SystemVersionSource* version = nullptr;
  ProgramLauncher* launcher = nullptr;
};

// Puts the given services in place until destroyed, then restores the ones before. The
// replacements must outlive the scope.
class ScopedServices {
 public:
  explicit ScopedServices(const ServiceOverrides& overrides);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  ServiceOverrides m_previous;
};

}  // namespace sys
