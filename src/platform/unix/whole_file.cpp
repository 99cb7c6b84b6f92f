#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/fault.h"
#include "platform/file_errors.h"
#include "platform/unix/file_errors.h"
#include "platform/unix/write_signals.h"

namespace devado::platform::detail {

FileRead ReadRegularFile(const std::string& path, size_t max_bytes, std::string& text,
                         int* system_error) {
  text.clear();
  int ignored = 0;
  int& error = system_error != nullptr ? *system_error : ignored;
  error = 0;
  if (InjectFault(FaultSite::kFileOpen)) {
    error = kGenFailure;
    return FileRead::kFailed;
  }
  // Non-blocking, so that opening a FIFO without a writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int open_error = errno;
    error = FileErrorOf(open_error, path);
    return open_error == ENOENT || open_error == ENOTDIR ? FileRead::kMissing : FileRead::kFailed;
  }
  struct stat info {};
  FileRead result = FileRead::kRead;
  if (::fstat(fd, &info) != 0) {
    error = FileErrorOf(errno, path);
    result = FileRead::kFailed;
  } else if (!S_ISREG(info.st_mode)) {
    result = FileRead::kNotRegular;
  } else if (static_cast<uint64_t>(info.st_size) > max_bytes) {
    result = FileRead::kTooLarge;
  } else {
    // One byte more than the limit tells a file that grew meanwhile.
    std::string content(max_bytes + 1, '\0');
    size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = FileErrorOf(errno, path);
        result = FileRead::kFailed;
        break;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    if (result == FileRead::kRead && done > max_bytes) result = FileRead::kTooLarge;
    if (result == FileRead::kRead) {
      content.resize(done);
      text = std::move(content);
    }
  }
  ::close(fd);
  return result;
}

// The new file keeps the mode of the file it replaces.
bool ReplaceWholeFile(const std::string& path, const std::string& text) {
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  const std::string temp = path + ".~" + std::to_string(::getpid());
  ::unlink(temp.c_str());  // left behind by a process that died while writing
  if (InjectFault(FaultSite::kFileOpen)) return false;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = !exists || ::fchmod(fd, info.st_mode & 07777) == 0;
  const WriteSignalGuard no_size_signal;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = InjectFault(FaultSite::kFileWrite)
                          ? -1
                          : ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = !InjectFault(FaultSite::kFileFlush) && ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && !InjectFault(FaultSite::kFileRename) && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace devado::platform::detail
