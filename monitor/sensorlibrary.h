// The sensor library as the monitor program reaches it: one table of its exports, opened by the
// program once its command line is read (so that asking for help touches no hardware), and
// called only on the sensor worker (sensorworker.h).
#pragma once

#include <string>

#include "exports.h"

namespace monitor {

// The table every window of the program calls through: the one UseSensorLibrary put in place,
// else LinkedSensorLibrary().
const readings::Exports& SensorLibrary();
void UseSensorLibrary(const readings::Exports& exports);

// The table when the program has put none in place. monitorcore's own binds the library it is
// linked with (the tests' static twin); the vardmon program, which links no sensor library,
// defines one of its own that says the library was never opened, and the linker then takes the
// program's.
const readings::Exports& LinkedSensorLibrary();

// Opens libmbsense.so for the program and puts its table in place; its attach runs now. With
// raised rights only `installedLibrary` is opened (the program's own directory proves nothing
// then), otherwise the program's own tree's first, then the loader's search path. False with a
// one-line reason when it cannot be opened.
bool OpenProgramSensorLibrary(const std::string& installedLibrary, std::string* error);

}  // namespace monitor
