// `mbsensors serve` in the program: the stop signals, and the HTTP module loaded by its path.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "raised_rights.h"
#include "serve.h"

namespace mbsensors {
namespace {

constexpr int kExitFailure = 3;

std::string ProgramDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  return std::filesystem::path(path).parent_path().string();
}

}  // namespace

std::vector<std::string> HttpModulePaths(bool raisedRights, const std::string& programDir) {
  // With raised rights the program's own directory proves nothing (a hard link puts the program
  // anywhere): only the installed module.
  if (raisedRights) return {MBS_INSTALLED_HTTP_MODULE};
  std::vector<std::string> paths;
  // An installed tree keeps the module in its private library directory; the build tree in lib/.
  if (!programDir.empty())
    for (const char* rel : {"/" MBS_PROGRAM_TO_PRIVATE_LIBDIR "/", "/../lib/"})
      paths.push_back(programDir + rel + MBS_HTTP_MODULE_NAME);
  paths.push_back(MBS_INSTALLED_HTTP_MODULE);
  return paths;
}

int Serve(const ServeOptions& options, const std::string& found, std::function<std::string()> read) {
  // Blocked before any thread starts (the module's, the refresher's), so that every thread
  // inherits the mask and the signals reach the module's sigwait, never a thread in the middle
  // of a reply or a pass.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::string tried, why;
  void* module = nullptr;
  for (const std::string& path : HttpModulePaths(sys::RaisedRights(), ProgramDirectory())) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      tried += (tried.empty() ? "" : ", ") + path;
      continue;
    }
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module) break;
    why = dlerror();
    break;  // a module that is there but does not load is not passed over for another
  }
  HttpServeFunction serve =
      module ? reinterpret_cast<HttpServeFunction>(dlsym(module, kHttpServeSymbol)) : nullptr;
  if (!serve) {
    if (module) why = std::string("no ") + kHttpServeSymbol + " in the module";
    std::fprintf(stderr, "mbsensors: cannot load the HTTP server module: %s\n",
                 why.empty() ? ("not found at " + tried).c_str() : why.c_str());
    return kExitFailure;
  }
  const auto interval = std::chrono::duration_cast<MetricsRefresher::Clock::duration>(
      std::chrono::duration<double>(options.cacheSeconds));
  // Without a cache a scrape waits for its pass, but not past its request deadline: the answer
  // that the hardware did not answer must still reach it.
  const auto stale = interval == MetricsRefresher::Clock::duration::zero()
                         ? std::chrono::seconds(kRequestDeadlineSeconds - 2)
                         : std::chrono::seconds(kStaleSeconds);
  MetricsRefresher metrics(std::move(read), interval, stale);
  const int code = serve(options, found, metrics);
  metrics.Stop();
  // The module stays mapped: its code may still be on a stack of libmicrohttpd's exit handlers.
  return code;
}

}  // namespace mbsensors
