// Filling the one placeholder of an alert text.
#include "alerts.h"

namespace monitor {

std::string FormatAlert(std::string_view format, std::string_view value) {
  std::string text(format);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace monitor
