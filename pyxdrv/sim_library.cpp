// The shared build: the simulator is libpyxdrv_sim.so in the directory of this library, opened on
// first use. The path comes from where the dynamic loader found this library, never from the
// environment.
#include <dlfcn.h>

#include <string>

#include "sim_loader.h"

namespace pyxdrv {
namespace {

const char kAnchor = 0;  // any address inside this library

std::string SimLibraryPath(std::string* error) {
  Dl_info info{};
  if (dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) {
    *error = "cannot tell where the driver library was loaded from";
    return {};
  }
  const std::string self = info.dli_fname;
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) {
    *error = "the driver library was loaded without a directory (" + self + ")";
    return {};
  }
  return self.substr(0, slash + 1) + kSimLibraryName;
}

}  // namespace

SimEntry FindSimEntry(std::string* error) {
  const std::string path = SimLibraryPath(error);
  if (path.empty()) return nullptr;
  // Never closed: the backend's code lives in it for the rest of the process.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : path + ": cannot be loaded";
    return nullptr;
  }
  void* entry = dlsym(library, kSimEntryName);
  if (entry == nullptr) {
    *error = path + " has no " + kSimEntryName;
    return nullptr;
  }
  return reinterpret_cast<SimEntry>(entry);
}

}  // namespace pyxdrv
