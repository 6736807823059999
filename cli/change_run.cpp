// The changes of one run.
#include "change_run.h"

#include <cstdio>

#include "exit_codes.h"

namespace mbsensors {

int RunChanges(const readings::Exports& lib, const std::vector<Change>& changes,
               bool clearIntrusion) {
  bool allTaken = true;
  for (const Change& c : changes) {
    const ChangeOutcome outcome = ApplyChange(lib, c);
    if (outcome.taken) std::printf("%s\n", outcome.text.c_str());
    else std::fprintf(stderr, "mbsensors: %s\n", outcome.text.c_str());
    allTaken = allTaken && outcome.taken;
  }
  if (clearIntrusion) {
    lib.W_CaseO_Clear();
    if (const std::string refusal = LastRefusal(lib); !refusal.empty()) {
      std::fprintf(stderr, "mbsensors: %s\n", refusal.c_str());
      allTaken = false;
    } else {
      std::printf("intrusion: cleared\n");
    }
  }
  std::fflush(stdout);
  return allTaken ? kExitOk : kExitNotTaken;
}

}  // namespace mbsensors
