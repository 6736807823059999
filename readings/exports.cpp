// Opens libmbsense.so and binds the exports the front ends call.
#include "exports.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

namespace readings {
namespace {

std::string ProgramDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  return std::filesystem::path(path).parent_path().string();
}

// Where an installed or freshly built tree keeps the library relative to this program.
void* OpenFromTree() {
  const std::string dir = ProgramDirectory();
  if (dir.empty()) return nullptr;
  for (const char* rel : {"/../lib/libmbsense.so", "/../lib64/libmbsense.so"}) {
    std::error_code ec;
    const std::string candidate = dir + rel;
    if (std::filesystem::exists(candidate, ec)) {
      if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    }
  }
  return nullptr;
}

template <typename Fn>
bool Bind(void* handle, const char* name, Fn* slot, std::string* error) {
  void* symbol = dlsym(handle, name);
  if (!symbol) {
    *error = std::string("the sensor library has no export ") + name;
    return false;
  }
  *slot = reinterpret_cast<Fn>(symbol);
  return true;
}

}  // namespace

bool OpenSensorLibrary(Exports* e, std::string* error) {
  void* handle = OpenFromTree();
  if (!handle) handle = dlopen("libmbsense.so", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    *error = std::string("cannot load the sensor library: ") + (why ? why : "libmbsense.so not found");
    return false;
  }
#define MBS_BIND(name) \
  if (!Bind(handle, #name, &e->name, error)) return false
  MBS_BIND(W_IsHWM);
  MBS_BIND(W_IsQXR);
  MBS_BIND(W_IsDualCPU);
  MBS_BIND(W_Get_Version);
  MBS_BIND(W_Get_VINValue);
  MBS_BIND(W_Get_VIDVcore);
  MBS_BIND(W_Get_VINLimitValue);
  MBS_BIND(W_Get_TempValue);
  MBS_BIND(W_Get_TempLimitValue);
  MBS_BIND(W_Set_TempLimitValue);
  MBS_BIND(W_Get_FanCount);
  MBS_BIND(W_Get_FanLoLimit);
  MBS_BIND(W_Set_FanLoLimitValue);
  MBS_BIND(W_Get_Status);
  MBS_BIND(W_Get_Beep_Status);
  MBS_BIND(W_Set_Beep_Status);
  MBS_BIND(W_CaseO_Clear);
  MBS_BIND(QV_IsCalvMainBoard);
  MBS_BIND(MBS_Get_AccessRoad);
#undef MBS_BIND
  e->MBS_Get_LastRefusal =
      reinterpret_cast<decltype(e->MBS_Get_LastRefusal)>(dlsym(handle, "MBS_Get_LastRefusal"));
  // The driver library is already loaded as the sensor library's dependency.
  e->S_Platform = reinterpret_cast<decltype(e->S_Platform)>(dlsym(handle, "S_Platform"));
  if (!e->S_Platform) {
    e->S_Platform = reinterpret_cast<decltype(e->S_Platform)>(dlsym(RTLD_DEFAULT, "S_Platform"));
  }
  return true;
}

}  // namespace readings
