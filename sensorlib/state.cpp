// The library state record: the one process-wide instance, at its load-time values.
#include "state.h"

namespace mbsense {

LibraryState gState;

}  // namespace mbsense
