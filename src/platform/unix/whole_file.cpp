/*
 * Reads and replaces whole files with POSIX calls. OpenForWholeRead keeps a descriptor only for a
 * regular file and reports that file's size; the caller then reads with ReadFromFile and closes
 * with CloseReadFile. ReplaceWholeFile writes the text to a temporary file beside the target,
 * syncs and closes it, then renames it over the target. Failure at any step removes the temporary
 * file, so the target is replaced whole or not at all. Fault injection lets each step fail on
 * demand.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/common/backend.h"
#include "platform/fault.h"
#include "platform/file_errors.h"
#include "platform/unix/file_errors.h"
#include "platform/unix/write_signals.h"

namespace devado::platform::detail {

OpenedFile OpenForWholeRead(const std::string& path) {
  OpenedFile file;
  // An injected fault fails the open before the file system is touched.
  if (InjectFault(FaultSite::kFileOpen)) {
    file.error = kGenFailure;
    return file;
  }
  // Non-blocking, so that opening a FIFO without a writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int open_error = errno;
    file.error = FileErrorOf(open_error, path);
    // Both errors mean no file at that path. Any other error only sets `error`, leaving the status
    // as OpenedFile starts it.
    if (open_error == ENOENT || open_error == ENOTDIR) file.status = FileRead::kMissing;
    return file;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    file.error = FileErrorOf(errno, path);
  } else if (!S_ISREG(info.st_mode)) {
    file.status = FileRead::kNotRegular;
  } else {
    file.status = FileRead::kRead;
    file.handle = fd;
    file.size = static_cast<uint64_t>(info.st_size);
    return file;
  }
  ::close(fd);
  return file;
}

int64_t ReadFromFile(intptr_t handle, char* into, size_t n, int* error) {
  for (;;) {
    // A return of 0 means end of file; an interrupted read is retried.
    const ssize_t got = ::read(static_cast<int>(handle), into, n);
    if (got >= 0) return got;
    if (errno != EINTR) {
      *error = FileErrorOf(errno, {});
      return -1;
    }
  }
}

void CloseReadFile(intptr_t handle) { ::close(static_cast<int>(handle)); }

// The new file keeps the mode of the file it replaces.
bool ReplaceWholeFile(const std::string& path, const std::string& text) {
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  // The process id in the name keeps two processes replacing the same file from sharing a
  // temporary file, for example "a.txt.~1234".
  const std::string temp = path + ".~" + std::to_string(::getpid());
  ::unlink(temp.c_str());  // left behind by a process that died while writing
  if (InjectFault(FaultSite::kFileOpen)) return false;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // The mask keeps the permission bits along with setuid, setgid and sticky; a new file gets 0666
  // less the umask.
  bool ok = !exists || ::fchmod(fd, info.st_mode & 07777) == 0;
  const WriteSignalGuard no_size_signal;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = InjectFault(FaultSite::kFileWrite)
                          ? -1
                          : ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, which stops the loop.
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The fsync and close run even after a failed write, so the descriptor is always closed. Syncing
  // before the rename puts the data on disk before the name points to it.
  ok = !InjectFault(FaultSite::kFileFlush) && ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && !InjectFault(FaultSite::kFileRename) && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  // A path realpath cannot resolve is returned unchanged.
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace devado::platform::detail
