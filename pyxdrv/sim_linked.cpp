// The static build for in-process tests: the simulator is linked in.
#include "sim_loader.h"

namespace pyxdrv {

SimEntry FindSimEntry(std::string*) { return &PyxdrvSim_OpenBoard; }

}  // namespace pyxdrv
