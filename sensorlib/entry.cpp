// The entry routine of the shared library: attach when the library is loaded (before the
// program's main runs, or before dlopen returns) and detach when it is unloaded. Where the
// hardware service runs, the library attaches to nothing and hands every call to it.
#include "attach.h"
#include "service_client.h"

namespace {

bool g_throughService = false;

__attribute__((constructor)) void LibraryLoaded() {
  if (const std::string socket = mbsense::ServiceSocketToUse(); !socket.empty()) {
    mbsense::UseService(socket);
    g_throughService = true;
    return;
  }
  mbsense::Attach();
}

__attribute__((destructor)) void LibraryUnloaded() {
  if (g_throughService) {
    mbsense::StopUsingService();
    return;
  }
  mbsense::Detach();
}

}  // namespace
