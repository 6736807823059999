// The table of the sensor library linked into the program (in tests its static twin). Alone in
// its file: a program that defines LinkedSensorLibrary itself never pulls it, nor the library.
#include "linked_exports.h"
#include "sensorlibrary.h"

namespace monitor {

const readings::Exports& LinkedSensorLibrary() {
  static const readings::Exports exports = readings::LinkedExports();
  return exports;
}

}  // namespace monitor
