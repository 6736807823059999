// The board's monitoring chip, read through the sensor library, as one more chip of the kernel
// model: the conversion point that lets `-j`, `-u` and the hwmon-style metrics treat both
// sources alike.
#pragma once

#include "hwmon_model.h"
#include "snapshot.h"

namespace mbsensors {

// Features named as a kernel driver would name them (in0.., temp1.., fan1.., intrusion0) after the
// library's voltage input, temperature channel and fan number, labelled as the monitor page
// labels them; the chip is "mbsense-virtual-0", its adapter the library's access road.
kernel::Chip BoardChip(const readings::Snapshot& snap);

// Whether a kernel chip is the board's chip itself, served by a kernel driver as well: the same
// ISA I/O base (the port pair's base, or the southbridge monitor's window). Such a chip is shown
// once, from the kernel. A chip behind the SMBus host cannot be matched this way and is not.
bool IsBoardChip(const readings::Hardware& hw, const kernel::Chip& chip);

}  // namespace mbsensors
