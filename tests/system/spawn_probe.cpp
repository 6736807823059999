// A program for the launch and guard tests to start: it writes what it was started with (its
// arguments and the files it holds open) to the file named by SPAWN_PROBE_OUT, then ends.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  const char* out = getenv("SPAWN_PROBE_OUT");
  if (out == nullptr) return 2;
  std::string report;
  for (int i = 0; i < argc; ++i) report += std::string("arg ") + argv[i] + "\n";
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(fds)) {
      char target[4096];
      std::string link = std::string("/proc/self/fd/") + entry->d_name;
      ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0) report += "fd " + std::string(target, static_cast<size_t>(n)) + "\n";
    }
    closedir(fds);
  }
  // Written whole under another name and renamed, so the test never reads half a report.
  std::string tmp = std::string(out) + ".tmp";
  FILE* file = fopen(tmp.c_str(), "w");
  if (file == nullptr) return 3;
  fputs(report.c_str(), file);
  fclose(file);
  return rename(tmp.c_str(), out) == 0 ? 0 : 4;
}
