// The system version from uname.
#include "version.h"

#include <sys/utsname.h>

namespace sys {

SystemVersion UnameVersion::Query() {
  SystemVersion version;
  struct utsname names {};
  if (::uname(&names) == 0) {
    version.sysname = names.sysname;
    version.release = names.release;
    version.version = names.version;
    version.machine = names.machine;
  }
  return version;
}

}  // namespace sys
