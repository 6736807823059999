// The files mbsensors writes: the output of -o, replaced whole on every pass, and the CSV log of
// the watch mode, one complete row per pass. Both write only regular files: a device node, a
// FIFO, a socket or a directory at the path (or behind a symbolic link there) is refused, and so
// is a file of another user that has other names (a hard link), so that neither `-o /dev/null`
// run as root nor a link planted by another user makes mbsensors replace or fill what it should
// not. A failed write leaves no half row or half file behind.
#pragma once

#include <sys/types.h>

#include <string>

namespace mbsensors {

// Why -o may not replace `path`, in one line naming it; empty when it may. Absent, a regular
// file of the caller's, a regular file of another user with no other name, or a symbolic link to
// a regular file (the link is replaced, not followed) may be replaced. Only the entry is looked
// at (O_PATH): a device is never opened.
std::string OutputFileRefusal(const std::string& path);

// Why --log may not append to `path`; empty when it may. As OutputFileRefusal, except that a
// symbolic link is refused whatever it points to: the log is written in place, never through a
// link.
std::string LogFileRefusal(const std::string& path);

// Replaces `path` with `text` by way of a temporary file created exclusively in the same
// directory, so a reader (node_exporter's textfile collector) sees the old file or the new one
// and a file planted beside it is never written through. Mode 0644 less the umask. What
// OutputFileRefusal refuses is refused here too, as the path is when the pass writes it. False
// with *error on failure.
bool WriteOutputFile(const std::string& path, const std::string& text, std::string* error);

class CsvLog {
 public:
  CsvLog() = default;
  CsvLog(const CsvLog&) = delete;
  CsvLog& operator=(const CsvLog&) = delete;
  ~CsvLog();

  // Opens `path` for appending, creating it with mode 0644 less the umask. What LogFileRefusal
  // refuses is refused (*refused set), checked on the file that is opened, not on the path
  // before it is opened. False with *error on failure.
  bool Open(const std::string& path, std::string* error, bool* refused = nullptr);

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
