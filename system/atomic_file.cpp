// Capped whole-file reads and crash-safe whole-file replacement.
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sys {
namespace {

std::string ErrnoText(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  // Closes now and reports the result: close can report a deferred write error.
  int Close() {
    int rc = ::close(m_fd);
    m_fd = -1;
    return rc;
  }

 private:
  int m_fd;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string ParentDirectory(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FileRead ReadFileCapped(const std::string& path, std::size_t maxBytes) {
  FileRead result;
  // O_NONBLOCK: a FIFO planted at the path must not hang the caller; it is refused below.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    int err = errno;
    result.outcome = (err == ENOENT || err == ENOTDIR) ? ReadOutcome::Absent : ReadOutcome::Failed;
    result.reason = ErrnoText("cannot open", path, err);
    return result;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    result.reason = ErrnoText("cannot stat", path, errno);
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.outcome = ReadOutcome::NotRegular;
    result.reason = path + " is not a regular file";
    return result;
  }
  // The size is read as the file goes, not trusted from fstat: the file may grow meanwhile.
  std::string data;
  char buffer[16 * 1024];  // on the stack: the watch reads a few small files every second
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.reason = ErrnoText("cannot read", path, errno);
      return result;
    }
    if (n == 0) break;
    if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
      result.outcome = ReadOutcome::TooLarge;
      result.reason = path + " is larger than " + std::to_string(maxBytes) + " bytes";
      return result;
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  result.outcome = ReadOutcome::Ok;
  result.data = std::move(data);
  result.mode = st.st_mode & 07777;
  return result;
}

bool MakeDirectories(const std::string& dir, mode_t mode, std::string* error) {
  if (dir.empty()) {
    *error = "empty directory name";
    return false;
  }
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    std::string prefix = dir.substr(0, pos);
    if (prefix.empty() || prefix == "/") continue;
    if (::mkdir(prefix.c_str(), mode) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    *error = err == EEXIST ? prefix + " exists and is not a directory"
                           : ErrnoText("cannot create directory", prefix, err);
    return false;
  }
  return true;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                           std::string* error) {
  const std::string dir = ParentDirectory(path);
  // A dot name keeps the temporary file out of plain listings; XXXXXX makes it unique, and
  // mkostemp creates it exclusively, so nothing already in the directory is written through.
  std::string tmpPath = dir + "/." + BaseName(path) + ".XXXXXX";
  Fd fd(::mkostemp(tmpPath.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    *error = ErrnoText("cannot create a temporary file in", dir, errno);
    return false;
  }
  auto fail = [&](const std::string& what) {
    *error = ErrnoText(what, tmpPath, errno);
    ::unlink(tmpPath.c_str());
    return false;
  };
  if (::fchmod(fd.get(), mode) != 0) return fail("cannot set the mode of");
  if (!WriteAll(fd.get(), data)) return fail("cannot write");
  if (::fsync(fd.get()) != 0) return fail("cannot flush");
  if (fd.Close() != 0) return fail("cannot close");
  if (::rename(tmpPath.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpPath.c_str());
    *error = ErrnoText("cannot rename over", path, err);
    return false;
  }
  // The rename is durable only once the directory entry is on disk.
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return true;
}

}  // namespace sys
