// Whole-file reads with a size cap and whole-file replacement that a crash cannot leave half
// written: the file system primitives under the registry hive file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace sys {

enum class ReadOutcome { Ok, Absent, TooLarge, NotRegular, Failed };

struct FileRead {
  ReadOutcome outcome = ReadOutcome::Failed;
  std::string data;    // the content, when Ok
  std::string reason;  // one line, when not Ok
  mode_t mode = 0;     // permission bits of the file read, when Ok
};

// Reads the regular file at `path` whole. A file larger than maxBytes is TooLarge and its
// content is not returned; a FIFO, device or directory is NotRegular and is never waited on.
FileRead ReadFileCapped(const std::string& path, std::size_t maxBytes);

// Creates `dir` and its missing parents with `mode`. False with *error set on failure.
bool MakeDirectories(const std::string& dir, mode_t mode, std::string* error);

// Replaces the file at `path` with `data`: a temporary file in the same directory is written,
// flushed to disk and renamed over `path`, then the directory is flushed, so a reader or a crash
// at any moment sees the old file or the new one. A symbolic link at `path` is replaced, never
// followed. False with *error set on failure; `path` is then as it was.
bool ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                           std::string* error);

}  // namespace sys
