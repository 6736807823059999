// In-process control of the simulated backend.
#include "simcontrol.h"

#include <memory>
#include <optional>
#include <utility>

#include "absent_backend.h"
#include "driver.h"
#include "machine.h"
#include "sim_backend.h"

namespace pyxdrv {

void UseSimulatedMachine(std::shared_ptr<boardsim::Machine> machine) {
  if (machine) {
    InstallBackend(std::make_shared<SimBackend>(std::move(machine), std::nullopt));
  } else {
    InstallBackend(std::make_shared<AbsentBackend>(false));
  }
}

boardsim::Machine* SimulatedMachine() {
  const auto* simulated = dynamic_cast<const SimBackend*>(&CurrentBackend());
  return simulated != nullptr ? simulated->machine() : nullptr;
}

}  // namespace pyxdrv
