// The backend that serves every driver function: chosen from the environment at first use (the
// simulated board of PYXDRV_SIM, else the real hardware) or installed by an in-process test.
#pragma once

#include <memory>

#include "backend.h"

namespace pyxdrv {

Backend& CurrentBackend();

// Replaces the backend. Only while no other thread is inside a driver function: the calls in
// flight use the previous one without holding it.
void InstallBackend(std::shared_ptr<Backend> backend);

}  // namespace pyxdrv
