// Usage messages.
#include "usage.h"

#include <cmath>
#include <cstdlib>

#include "changes.h"

namespace mbsensors {
namespace {

struct OptionUse {
  const char* name;
  const char* takes;
};

// What each option with a value takes, as the messages say it.
constexpr OptionUse kOptionUses[] = {
    {"--watch", "SECONDS, a number from 0.1 to 86400"},
    {"--log", "FILE, the CSV log of --watch"},
    {"--output", "FILE, written whole on every pass"},
    {"--set", nullptr},  // the settings and their ranges, from the readings table
    {"--board", "FILE, a board file such as boards/demo.toml"},
    {"--config-file", "FILE, a sensors configuration such as /etc/sensors3.conf"},
    {"--listen", "ADDRESS:PORT, such as 127.0.0.1:9587 or [::1]:9587"},
    {"--cache", "SECONDS, a number from 0 to 60"},
};

constexpr const char* kSeeHelp = " (mbsensors --help lists the options)";

std::string AfterColon(const std::string& text) {
  size_t colon = text.find(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

}  // namespace

std::string UsageMessage(const CLI::ParseError& error, const std::vector<std::string>& unexpected) {
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    std::string list;
    for (const std::string& arg : unexpected) list += (list.empty() ? "" : " ") + arg;
    return std::string(unexpected.size() > 1 ? "unexpected arguments: " : "unexpected argument: ") +
           (list.empty() ? AfterColon(what) : list) + kSeeHelp;
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error)) {
    // "--json excludes --openmetrics": the only exclusions are between output forms.
    const size_t at = what.find(" excludes ");
    if (at != std::string::npos)
      return what.substr(0, at) + " and " + what.substr(at + 10) +
             " are two output forms: give one of them";
  }
  for (const OptionUse& use : kOptionUses) {
    const std::string name = use.name;
    const std::string takes = use.takes ? use.takes : "NAME=VALUE: " + ChangeSyntax();
    // The parser names the option first ("--watch: ...", "-o,--output: ...").
    const size_t at = what.find(name);
    if (at == std::string::npos || at > 4) continue;
    if (what.find("At Most") != std::string::npos)
      return name + " is given more than once; it takes one " + takes;
    return name + " takes " + takes;
  }
  return what + kSeeHelp;
}

bool ParseSeconds(const std::string& flag, const std::string& text, double min, double max,
                  double* seconds, std::string* error) {
  char* rest = nullptr;
  const double value = std::strtod(text.c_str(), &rest);
  if (text.empty() || !rest || *rest != '\0' || !std::isfinite(value) || value < min || value > max) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", min, max);
    *error = flag + " " + text + ": SECONDS is a number from " + range;
    return false;
  }
  *seconds = value;
  return true;
}

}  // namespace mbsensors
