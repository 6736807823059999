// Writing the -o file and the CSV log.
#include "output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "atomic_file.h"

namespace mbsensors {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

// Why the file `st` describes may not be written by `flag`; empty when it may. A file of another
// user with more than one name is refused: writing it, or replacing the name, would be done with
// the caller's rights to a file another user can reach by a name of their choosing.
std::string Refusal(const char* flag, const std::string& path, const struct stat& st,
                    const char* through = "") {
  const std::string what = std::string(flag) + " " + path + ": ";
  if (!S_ISREG(st.st_mode))
    return what + through + KindOf(st.st_mode) + "; " + flag + " writes only regular files";
  if (st.st_nlink > 1 && st.st_uid != geteuid())
    return what + "a file of user " + std::to_string(st.st_uid) + " with " +
           std::to_string(st.st_nlink) + " names (hard links); " + flag +
           " does not write another user's linked file";
  return {};
}

// The entry at `path` itself, a symbolic link not followed: opened O_PATH, which opens no device
// and waits on no FIFO. -1 with errno when there is none.
int OpenEntry(const std::string& path, bool follow) {
  return open(path.c_str(), O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

std::string EntryRefusal(const char* flag, const std::string& path, bool linkReplaced) {
  const int fd = OpenEntry(path, false);
  if (fd < 0) return {};  // absent (created), or the write says why it cannot reach it
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  close(fd);
  if (!known) return {};
  if (!S_ISLNK(st.st_mode)) return Refusal(flag, path, st);
  if (!linkReplaced)
    return std::string(flag) + " " + path + ": a symbolic link, which is not followed";
  // -o replaces the link itself, which is harmless for a link to a regular file; a link to a
  // device or a FIFO (/dev/stdout is one, to /proc/self/fd/1) means the caller wanted it written.
  const int target = OpenEntry(path, true);
  if (target < 0) return {};  // dangling: the link is replaced
  struct stat to {};
  const bool reached = fstat(target, &to) == 0;
  close(target);
  if (!reached || S_ISREG(to.st_mode)) return {};
  return Refusal(flag, path, to, "a symbolic link to ");
}

}  // namespace

std::string OutputFileRefusal(const std::string& path) { return EntryRefusal("-o", path, true); }

std::string LogFileRefusal(const std::string& path) { return EntryRefusal("--log", path, false); }

bool WriteOutputFile(const std::string& path, const std::string& text, std::string* error) {
  // Checked on every pass: the path may have changed since the start. The rename that follows
  // replaces a name and writes into nothing already there, so what changes in between costs no
  // more than a name the caller could replace anyway.
  if (std::string refusal = OutputFileRefusal(path); !refusal.empty()) {
    *error = refusal;
    return false;
  }
  // Readable by others as a file created under the process's umask would be.
  const mode_t mask = umask(0);
  umask(mask);
  return sys::ReplaceFileAtomically(path, text, 0644 & ~mask, error);
}

CsvLog::~CsvLog() {
  if (m_fd >= 0) close(m_fd);
}

bool CsvLog::Open(const std::string& path, std::string* error, bool* refused) {
  bool refusedHere = false;
  if (!refused) refused = &refusedHere;
  *refused = false;
  auto fail = [&](std::string why, bool refusal) {
    *error = std::move(why);
    *refused = refusal;
    return false;
  };
  // A new file is created exclusively, so it is the caller's own.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC |
                                  O_NOCTTY, 0644);
  if (fd < 0 && errno != EEXIST) return fail("--log " + path + ": " + std::strerror(errno), false);
  if (fd < 0) {
    // It exists: the entry is looked at without opening it for writing (a device's open can do
    // something, a FIFO's can wait), and then that same file is opened through its descriptor,
    // whatever the path names by then.
    const int entry = OpenEntry(path, false);
    if (entry < 0) return fail("--log " + path + ": " + std::strerror(errno), false);
    struct stat st {};
    if (fstat(entry, &st) != 0) {
      const int err = errno;
      close(entry);
      return fail("--log " + path + ": " + std::strerror(err), false);
    }
    std::string why = S_ISLNK(st.st_mode) ? "--log " + path + ": a symbolic link, which is not followed"
                                          : Refusal("--log", path, st);
    if (!why.empty()) {
      close(entry);
      return fail(why, true);
    }
    fd = open(("/proc/self/fd/" + std::to_string(entry)).c_str(),
              O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
      // No /proc: the path is opened again (never following a link, never waiting), and must
      // be the file that was checked.
      fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      struct stat now {};
      if (fd >= 0 && (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
        close(fd);
        close(entry);
        return fail("--log " + path + ": replaced while it was being opened", true);
      }
      if (fd >= 0) fcntl(fd, F_SETFL, O_APPEND);  // blocking again: writes to a regular file
    }
    const int err = errno;
    close(entry);
    if (fd < 0) return fail("--log " + path + ": " + std::strerror(err), false);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail("--log " + path + ": not a regular file", true);
  }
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
