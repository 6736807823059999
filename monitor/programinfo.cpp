// The version comes from the project's one version number, handed to this file by the build.
#include "programinfo.h"

#ifndef VARDMON_VERSION
#error "VARDMON_VERSION is set by monitor/CMakeLists.txt"
#endif

namespace monitor {

const char* ProgramVersion() { return VARDMON_VERSION; }

}  // namespace monitor
