/*
 * Keeps the original mode and duty of claimed outputs in a small TOML file and writes them back
 * from it. SaveState formats and replaces the file, or removes it when nothing is left to save;
 * RestoreFromState reads it, opens each output through the catalog, writes its values back and
 * saves again only those that failed. Repeating a restore therefore touches just the outputs still
 * outstanding.
 */
#include "state_file.h"

#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "atomic_file.h"

namespace fans {
namespace {

constexpr size_t kMaxStateBytes = 1 << 20;

// Escapes quotes and backslashes, which would otherwise end or alter the TOML string; other
// characters pass unchanged.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string FormatState(const std::vector<SavedOutput>& saved) {
  std::string text =
      "# mbsensed: the original mode and duty of every fan output it controls; written back on\n"
      "# stop, or by `mbsensed --restore-fans` after the service was killed.\n";
  for (const SavedOutput& s : saved) {
    text += "\n[[output]]\nid = " + Quoted(s.id) + "\n";
    if (!s.tach.empty()) text += "tach = " + Quoted(s.tach) + "\n";
    text += "mode = " + std::to_string(s.original.mode) + "\nduty = " + std::to_string(s.original.duty) + "\n";
  }
  return text;
}

bool ParseState(std::string_view text, std::vector<SavedOutput>* saved, std::string* error) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    *error = "line " + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
    return false;
  }
  saved->clear();
  // A file with nothing but comments is valid and names no outputs. One that has other keys but no
  // output array is refused below.
  if (root.empty()) return true;
  const toml::array* outputs = root["output"].as_array();
  if (!outputs) {
    *error = "no [[output]] entries";
    return false;
  }
  for (const toml::node& node : *outputs) {
    const toml::table* t = node.as_table();
    std::optional<std::string> id = t ? (*t)["id"].value<std::string>() : std::nullopt;
    std::optional<int64_t> mode = t ? (*t)["mode"].value<int64_t>() : std::nullopt;
    std::optional<int64_t> duty = t ? (*t)["duty"].value<int64_t>() : std::nullopt;
    // The ranges are checked on the 64-bit values, before the casts to int. One bad entry fails
    // the whole parse, though entries before it are already in the caller's vector.
    if (!id || !mode || !duty || *mode < 0 || *mode > 255 || *duty < 0 || *duty > 65535) {
      *error = "line " + std::to_string(node.source().begin.line) + ": an output without id, mode and duty";
      return false;
    }
    SavedOutput s;
    s.id = *id;
    // The tachometer is optional, as FormatState leaves the key out when it is empty.
    s.tach = (*t)["tach"].value_or(std::string());
    s.original = {static_cast<int>(*mode), static_cast<int>(*duty)};
    saved->push_back(std::move(s));
  }
  return true;
}

std::string SaveState(const std::string& path, const std::vector<SavedOutput>& saved) {
  if (saved.empty()) {
    // A file that is already gone counts as removed.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return path + ": " + std::strerror(errno);
    return {};
  }
  std::string error;
  if (!sys::ReplaceFileAtomically(path, FormatState(saved), 0600, &error)) return error;
  return {};
}

RestoreReport RestoreFromState(const std::string& path, OutputCatalog& catalog) {
  RestoreReport report;
  const sys::FileRead read = sys::ReadFileCapped(path, kMaxStateBytes);
  // No file means nothing to restore, so the report keeps found false and complete true.
  if (read.outcome == sys::ReadOutcome::Absent) return report;
  report.found = true;
  std::vector<SavedOutput> saved;
  std::string error;
  if (read.outcome != sys::ReadOutcome::Ok) {
    report.complete = false;
    report.lines.push_back(path + ": " + read.reason);
    return report;
  }
  if (!ParseState(read.data, &saved, &error)) {
    report.complete = false;
    report.lines.push_back(path + ": " + error);
    return report;
  }
  std::vector<SavedOutput> left;
  // A failure does not end the loop, so one vanished output cannot keep the others from being
  // restored.
  for (const SavedOutput& s : saved) {
    std::unique_ptr<Output> output = catalog.Open(s.id, s.tach, &error);
    std::string failed = output ? WriteBack(*output, s.original) : error;
    if (failed.empty()) {
      report.lines.push_back(s.id + ": restored (" + output->ModeName(s.original.mode) + ", duty " +
                             std::to_string(s.original.duty) + ")");
    } else {
      report.lines.push_back(s.id + ": not restored: " + failed);
      left.push_back(s);
    }
  }
  report.complete = left.empty();
  // With nothing left this removes the file; otherwise it shrinks to the failed entries. If three
  // outputs were saved and one fails, just that one remains. Failing to update the file also makes
  // the restore incomplete, even when every output was written back.
  if (const std::string e = SaveState(path, left); !e.empty()) {
    report.complete = false;
    report.lines.push_back(e);
  }
  return report;
}

}  // namespace fans
