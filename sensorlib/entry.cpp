// The entry routine of the shared library: attach when the library is loaded (before the
// program's main runs, or before dlopen returns) and detach when it is unloaded.
#include "attach.h"

namespace {

__attribute__((constructor)) void LibraryLoaded() { mbsense::Attach(); }

__attribute__((destructor)) void LibraryUnloaded() { mbsense::Detach(); }

}  // namespace
