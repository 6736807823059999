// The few hwmon attributes libsensors does not list but node_exporter's hwmon collector exports:
// the VRM version a driver decodes the processor's VID by (vrm), and a power meter's cap bounds
// (powerN_cap_max, powerN_cap_min), read from the chip's hwmon directory.
#pragma once

#include "hwmon_model.h"

namespace kernel {

// Fills chip->unlisted from chip->path. A file that is missing or unreadable is left out.
void ReadUnlistedAttributes(Chip* chip);

}  // namespace kernel
