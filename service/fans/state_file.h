// The saved original state of every claimed output (/run/mbsensed/fans/fans.state): written, whole and
// atomically, before the controller first writes an output, so that whatever ends the service
// (a stop, SIGTERM, SIGKILL, a crash) the outputs can be given back exactly as they were found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output.h"

namespace fans {

struct SavedOutput {
  std::string id;
  std::string tach;
  OutputValues original;
};

std::string FormatState(const std::vector<SavedOutput>& saved);
// False with *error when the text is not a state file.
bool ParseState(std::string_view text, std::vector<SavedOutput>* saved, std::string* error);

// Replaces the file with `saved`, or removes it when `saved` is empty. "" on success.
std::string SaveState(const std::string& path, const std::vector<SavedOutput>& saved);

struct RestoreReport {
  bool found = false;  // there was a state file
  bool complete = true;  // every output in it was written back (the file is then removed)
  std::vector<std::string> lines;  // one per output: what was written back, or why not
};

// Writes back every output the file names and removes the file once all are back; a file it
// could not fully restore stays for the next attempt.
RestoreReport RestoreFromState(const std::string& path, OutputCatalog& catalog);

}  // namespace fans
