// The entry routine of the shared library: attach when the library is loaded, detach when it is
// unloaded, before and after the program's own code, as the process notifications would.
#include "attach.h"

namespace {

__attribute__((constructor)) void LibraryLoaded() { mbsense::Attach(); }

__attribute__((destructor)) void LibraryUnloaded() { mbsense::Detach(); }

}  // namespace
