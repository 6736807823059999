// mbsensors run once beside lm-sensors' `sensors`, on the same fixture tree of a desktop's chips
// (coretemp, nct6775, nvme, amdgpu, acpitz, a chip without a device link) and the same empty
// configuration: the whole cost a user pays for one reading, start-up included, on a machine
// without the board's chip (most machines). The board is the simulated one without a chip
// (boards/none.toml): the real driver would probe the ports, and this runs as root, which the
// private mount namespace the tree lives in needs. Writes a Markdown table to FIGURES.md.
//
//   beside_sensors FIGURES.md [RUNS]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sysfs_fixture.h"

namespace {

const char* const kDesktop[] = {"coretemp", "nct6775", "nvme", "amdgpu", "acpitz", "nodevice"};

std::string Fixture(const std::string& name) { return std::string(MBS_HWMON_FIXTURES) + "/" + name; }

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: beside_sensors FIGURES.md [RUNS]\n");
    return 2;
  }
  const std::string out = argv[1];
  const std::string runs = argc > 2 ? argv[2] : "200";
  std::string reason = fixture::EnterPrivateSysfs();
  if (reason.empty()) reason = fixture::ClearTree();
  for (const char* t : kDesktop)
    if (reason.empty()) reason = fixture::AddTree(Fixture(std::string("trees/") + t + ".tree"));
  if (reason.empty() && std::system("command -v hyperfine >/dev/null && command -v sensors >/dev/null") != 0)
    reason = "hyperfine and lm-sensors' sensors are needed";
  if (!reason.empty()) {
    std::FILE* f = std::fopen(out.c_str(), "w");
    if (f) {
      std::fprintf(f, "(not measured: %s)\n", reason.c_str());
      std::fclose(f);
    }
    std::fprintf(stderr, "beside_sensors: %s\n", reason.c_str());
    return 0;
  }
  // The simulated board without a chip stands for a machine without the board's chip (see above).
  const std::string conf = Fixture("empty.conf");
  const std::string mbsensors = std::string(MBS_BIN_DIR) + "/mbsensors -c " + conf;
  const std::string command =
      "PYXDRV_SIM=" + Quote(std::string(MBS_BOARDS_DIR) + "/none.toml") +
      " hyperfine -N --warmup 10 --runs " + runs + " --style basic --export-markdown " + Quote(out) +
      " -n sensors " + Quote("sensors -c " + conf) + " -n mbsensors " + Quote(mbsensors) +
      " -n " + Quote("sensors -j") + " " + Quote("sensors -j -c " + conf) + " -n " +
      Quote("mbsensors -j") + " " + Quote(mbsensors + " -j");
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
