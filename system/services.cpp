// The process-wide service instances and their replacement by tests.
#include "services.h"

namespace sys {
namespace {

ServiceOverrides& Current() {
  static ServiceOverrides current;
  return current;
}

template <class Service, class Default>
Service& Pick(Service* replacement) {
  if (replacement != nullptr) return *replacement;
  static Default instance;
  return instance;
}

template <class Service>
void Replace(Service*& slot, Service* replacement) {
  if (replacement != nullptr) slot = replacement;
}

}  // namespace

RegistryStore& Registry() {
  return Pick<RegistryStore, UserAndMachineHiveStore>(Current().registry);
}
InstanceGuardService& InstanceGuards() {
  return Pick<InstanceGuardService, RuntimeDirGuardService>(Current().guards);
}
VolumeTable& Volumes() { return Pick<VolumeTable, MountInfoVolumeTable>(Current().volumes); }
MemoryStatusSource& Memory() { return Pick<MemoryStatusSource, ProcMemInfo>(Current().memory); }
SystemVersionSource& Version() {
  return Pick<SystemVersionSource, UnameVersion>(Current().version);
}
ProgramLauncher& Launcher() { return Pick<ProgramLauncher, AbsolutePathLauncher>(Current().launcher); }

ScopedServices::ScopedServices(const ServiceOverrides& overrides) : m_previous(Current()) {
  ServiceOverrides& current = Current();
  Replace(current.registry, overrides.registry);
  Replace(current.guards, overrides.guards);
  Replace(current.volumes, overrides.volumes);
  Replace(current.memory, overrides.memory);
  Replace(current.version, overrides.version);
  Replace(current.launcher, overrides.launcher);
}

ScopedServices::~ScopedServices() { Current() = m_previous; }

}  // namespace sys
