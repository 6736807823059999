// The version comes from the project's one version number, configured into mbs_version.h.
#include "programinfo.h"

#include "mbs_version.h"

namespace monitor {

const char* ProgramVersion() { return MBS_VERSION_STRING; }

}  // namespace monitor
