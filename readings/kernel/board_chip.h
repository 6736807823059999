// The board's monitoring chip, read through the sensor library, as one more chip of the kernel
// model: the point where the two sources of readings meet, so that every front end (mbsensors'
// -j and -u, a page listing every sensor) treats both alike.
#pragma once

#include <string>
#include <vector>

#include "hwmon_model.h"
#include "snapshot.h"

namespace readings::kernel {

// Features named as a kernel driver would name them (in0.., temp1.., fan1.., intrusion0) after the
// library's voltage input, temperature channel and fan number, labelled as the monitor page
// labels them; the chip is "mbsense-virtual-0", its adapter the library's access road.
Chip BoardChip(const readings::Snapshot& snap);
inline constexpr const char* kBoardChipName = "mbsense-virtual-0";
// The type and name of a reading's feature on that chip.
FeatureType BoardFeatureType(readings::Kind kind);
std::string BoardFeatureName(const readings::Reading& r);

// Whether a kernel chip is the board's chip itself, served by a kernel driver as well: the same
// ISA I/O base (the port pair's base, or the southbridge monitor's window). Such a chip is shown
// once, from the kernel. A chip behind the SMBus host cannot be matched this way and is not.
bool IsBoardChip(const readings::Hardware& hw, const Chip& chip);
// Whether the board's chip is listed beside `kernelChips`: unless one of them is that chip.
bool BoardChipShown(const readings::Hardware& hw, const std::vector<Chip>& kernelChips);

// The board's chip (nullptr: none) and the kernel's, as one list: the board's first, unless a
// kernel chip is the board's chip itself, which then stands alone. `boardShown` (may be null)
// tells whether the board's chip is in the list.
std::vector<Chip> AllChips(const readings::Snapshot* board, std::vector<Chip> kernelChips,
                           bool* boardShown);

}  // namespace readings::kernel
