// A run that changes the hardware (--set, --clear-intrusion): each change made in turn, what the
// hardware holds afterwards on standard output, each refusal on standard error.
#pragma once

#include <vector>

#include "changes.h"
#include "exports.h"

namespace mbsensors {

// Returns the exit code: 0 when every change was taken, 4 otherwise.
int RunChanges(const readings::Exports& lib, const std::vector<Change>& changes,
               bool clearIntrusion);

}  // namespace mbsensors
