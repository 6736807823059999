// Writing the -o file and the CSV log.
#include "output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "atomic_file.h"

namespace mbsensors {

bool WriteOutputFile(const std::string& path, const std::string& text, std::string* error) {
  // Readable by others as a file created under the process's umask would be.
  const mode_t mask = umask(0);
  umask(mask);
  return sys::ReplaceFileAtomically(path, text, 0644 & ~mask, error);
}

CsvLog::~CsvLog() {
  if (m_fd >= 0) close(m_fd);
}

bool CsvLog::Open(const std::string& path, std::string* error) {
  // O_NONBLOCK: a FIFO planted at the path must not hang the open; it is refused below.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY |
                                  O_NONBLOCK, 0644);
  if (fd < 0) {
    *error = path + ": " + (errno == ELOOP ? "is a symbolic link, which is not followed"
                                           : std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    close(fd);
    return false;
  }
  fcntl(fd, F_SETFL, O_APPEND);  // blocking again: writes to a regular file
  if (m_fd >= 0) close(m_fd);
  m_fd = fd;
  m_path = path;
  return true;
}

CsvLog::Outcome CsvLog::Append(const std::string& header, const std::string& row) {
  Outcome outcome;
  if (m_fd < 0) return outcome;
  struct stat st {};
  if (fstat(m_fd, &st) != 0) st.st_size = 0;
  // Every earlier write either completed or was cut back, so the end is a row boundary.
  const off_t complete = st.st_size;
  const std::string data = complete == 0 ? header + row : row;

  size_t done = 0;
  int err = 0;
  while (done < data.size()) {
    ssize_t n = write(m_fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a full disk only when the data is flushed.
  if (err == 0 && fdatasync(m_fd) != 0 && errno != EINVAL) err = errno;

  if (err != 0) {
    if (ftruncate(m_fd, complete) != 0) {
      // Left as it is, the half row would be the start of the next row: say so.
      outcome.message = "the log " + m_path + " could not be cut back to its last row: " +
                        std::strerror(errno);
    }
    ++m_droppedInRow;
    if (!m_failing && outcome.message.empty())
      outcome.message = "cannot write the log " + m_path + ": " + std::strerror(err) +
                        "; rows are dropped until it can be written again";
    m_failing = true;
    return outcome;
  }
  outcome.written = true;
  if (m_failing)
    outcome.message = "the log " + m_path + " is written again (" +
                      std::to_string(m_droppedInRow) + " rows were dropped)";
  m_failing = false;
  m_droppedInRow = 0;
  return outcome;
}

}  // namespace mbsensors
