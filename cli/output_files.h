// The files mbsensors writes: the output of -o, replaced whole on every pass, and the CSV log of
// the watch mode, one complete row per pass. Neither follows a link planted at its path, and a
// failed write leaves no half row or half file behind.
#pragma once

#include <sys/types.h>

#include <string>

namespace mbsensors {

// Replaces `path` with `text` by way of a temporary file created exclusively in the same
// directory, so a reader (node_exporter's textfile collector) sees the old file or the new one
// and a file planted beside it is never written through. Mode 0644 less the umask. False with
// *error on failure.
bool WriteOutputFile(const std::string& path, const std::string& text, std::string* error);

class CsvLog {
 public:
  CsvLog() = default;
  CsvLog(const CsvLog&) = delete;
  CsvLog& operator=(const CsvLog&) = delete;
  ~CsvLog();

  // Opens `path` for appending, creating it with mode 0644 less the umask. A symbolic link at the
  // path and anything but a regular file are refused. False with *error on failure.
  bool Open(const std::string& path, std::string* error);

  struct Outcome {
    bool written = false;
    // One line for the user when the log stops being written or starts again, else empty: a
    // full disk is said once, not once per pass.
    std::string message;
  };
  // Appends `row` (`header` first when the file is empty). A failed or short write cuts the
  // file back to its last complete row; the next call tries again.
  Outcome Append(const std::string& header, const std::string& row);

 private:
  int m_fd = -1;
  std::string m_path;
  bool m_failing = false;
  int m_droppedInRow = 0;  // since the last row that was written
};

}  // namespace mbsensors
