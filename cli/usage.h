// The one-line messages for a command line that cannot be used, in this program's own words:
// the option, what it takes and the values allowed.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace mbsensors {

// For an error of the command-line parser (an unknown option, a missing value, an option given
// twice); `unexpected` are the arguments the parser could not place, in their order.
std::string UsageMessage(const CLI::ParseError& error, const std::vector<std::string>& unexpected);

// Reads a number of seconds from min to max for `flag`. False with *error on anything else.
bool ParseSeconds(const std::string& flag, const std::string& text, double min, double max,
                  double* seconds, std::string* error);

}  // namespace mbsensors
