// Loads libmbsense.so the way a program does, on the board that PYXDRV_SIM names, and prints
// what its identity exports answer, one "name=value" line each. With "record" as argument the
// driver recorder is loaded first, so attach's and detach's driver calls appear in the output.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "mbsense.h"

namespace {

template <typename Fn>
Fn Export(void* library, const char* name) {
  return reinterpret_cast<Fn>(dlsym(library, name));
}

void Line(const char* name, unsigned value) {
  std::printf("%s=0x%x\n", name, value);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "record") == 0) {
    if (!dlopen(MBS_RECORDER_PATH, RTLD_NOW | RTLD_GLOBAL)) {
      std::fprintf(stderr, "recorder: %s\n", dlerror());
      return 2;
    }
  }
  void* library = dlopen(MBS_MBSENSE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "libmbsense.so: %s\n", dlerror());
    return 2;
  }
  auto isQxr = Export<decltype(&W_IsQXR)>(library, "W_IsQXR");
  auto isHwm = Export<decltype(&W_IsHWM)>(library, "W_IsHWM");
  auto isDual = Export<decltype(&W_IsDualCPU)>(library, "W_IsDualCPU");
  auto version = Export<decltype(&W_Get_Version)>(library, "W_Get_Version");
  auto smiTest = Export<decltype(&W_SMI_Test)>(library, "W_SMI_Test");
  auto accessRoad = Export<decltype(&MBS_Get_AccessRoad)>(library, "MBS_Get_AccessRoad");
  if (!isQxr || !isHwm || !isDual || !version || !smiTest || !accessRoad) {
    std::fprintf(stderr, "an identity export is missing\n");
    return 2;
  }
  int32_t qxr = -1, hwm = -1, dual = -1;
  isQxr(&qxr);
  isHwm(&hwm);
  isDual(&dual);
  Line("qxr", static_cast<unsigned>(qxr));
  Line("hwm", static_cast<unsigned>(hwm));
  Line("dual", static_cast<unsigned>(dual));
  // Two words side by side: the export may write the first one only.
  uint16_t words[2] = {0xBEEF, 0xDEAD};
  version(&words[0]);
  Line("version", words[0]);
  Line("beside_version", words[1]);
  uint16_t bx = 0, cx = 0;
  smiTest(0xA0, &bx, &cx);
  Line("smi_bx", bx);
  Line("smi_cx", cx);
  int32_t road = MBS_UNTOUCHED, roadPort = MBS_UNTOUCHED;
  accessRoad(&road, &roadPort);
  Line("road", static_cast<unsigned>(road));
  Line("road_port", static_cast<unsigned>(roadPort));
  // Returning from main unloads the library: its detach runs then.
  return 0;
}
