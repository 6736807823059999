// Opens libmbsense.so and binds the exports the front ends call.
#include "exports.h"

#include <dlfcn.h>
#include <sys/auxv.h>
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

}  // namespace

std::vector<std::string> SensorLibraryPaths(bool raisedRights, const std::string& programDir) {
  // With raised rights the program's own directory proves nothing (a hard link puts the program
  // anywhere), and the loader's search is the caller's to steer: only the installed library.
  if (raisedRights) return {MBS_INSTALLED_SENSOR_LIBRARY};
  std::vector<std::string> paths;
  if (!programDir.empty()) {
    // An installed tree keeps the library in its private directory; the build tree in lib/.
    for (const std::string rel : {"/" MBS_PROGRAM_TO_PRIVATE_LIBDIR "/libmbsense.so",
                                  "/../lib/libmbsense.so", "/../lib64/libmbsense.so"}) {
      paths.push_back(programDir + rel);
    }
  }
  paths.push_back("libmbsense.so");  // the loader's search path
  return paths;
}

namespace {

void* OpenFirst(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::error_code ec;
    if (path.find('/') != std::string::npos && !std::filesystem::exists(path, ec)) continue;
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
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
  const bool raised = getauxval(AT_SECURE) != 0;
  return OpenSensorLibraryFrom(SensorLibraryPaths(raised, raised ? "" : ProgramDirectory()), e,
                               error);
}

bool OpenSensorLibraryFrom(const std::vector<std::string>& paths, Exports* e,
                           std::string* error) {
  void* handle = OpenFirst(paths);
  if (!handle) {
    const char* why = dlerror();
    const bool onePath = paths.size() == 1 && paths[0].find('/') != std::string::npos;
    *error = std::string("cannot load the sensor library: ") +
             (why ? why : (onePath ? paths[0] + " not found" : "libmbsense.so not found"));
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
  // Both or neither: a pass that is opened must be ended.
  e->MBS_Pass_Begin = reinterpret_cast<decltype(e->MBS_Pass_Begin)>(dlsym(handle, "MBS_Pass_Begin"));
  e->MBS_Pass_End = reinterpret_cast<decltype(e->MBS_Pass_End)>(dlsym(handle, "MBS_Pass_End"));
  if (!e->MBS_Pass_Begin || !e->MBS_Pass_End) e->MBS_Pass_Begin = nullptr, e->MBS_Pass_End = nullptr;
  // The driver library is already loaded as the sensor library's dependency.
  e->S_Platform = reinterpret_cast<decltype(e->S_Platform)>(dlsym(handle, "S_Platform"));
  if (!e->S_Platform) {
    e->S_Platform = reinterpret_cast<decltype(e->S_Platform)>(dlsym(RTLD_DEFAULT, "S_Platform"));
  }
  return true;
}

}  // namespace readings
