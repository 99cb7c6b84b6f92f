#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/fault.h"
#include "platform/file_errors.h"
#include "platform/unix/file_errors.h"
#include "platform/unix/write_signals.h"

namespace devado::platform {

// The codes are those of file_errors.h, as the Windows backend gives them.
int MakeFolder(const std::string& path) {
  if (InjectFault(FaultSite::kFolderCreate)) return kDiskFull;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int error = errno;
  struct stat info {};
  if (error == EEXIST && ::stat(path.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? 0 : kNotADirectory;
  }
  return detail::FileErrorOf(error, path);
}

std::vector<std::string> ListFolder(const std::string& folder, std::string_view pattern) {
  std::vector<std::string> names;
  if (InjectFault(FaultSite::kFolderList)) return names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && MatchesPattern(name, pattern)) names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool RemoveFile(const std::string& path) {
  if (InjectFault(FaultSite::kFileRemove)) return false;
  return ::unlink(path.c_str()) == 0;
}

namespace {

// A file's type and identity only. Asking for its times as well would make
// the system keep them to the nanosecond, which costs every later write an
// update of the file's record on disk.
bool Identify(int dir, const char* path, int flags, struct statx& info) {
  return ::statx(dir, path, flags | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &info) == 0;
}

uint64_t DeviceOf(const struct statx& info) {
  return (static_cast<uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
}

}  // namespace

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path, uint32_t wait_ms, bool create) {
  Close();
  if (InjectFault(FaultSite::kFileOpen)) {
    error_ = kGenFailure;
    missing_ = false;
    return false;
  }
  // A symbolic link in the file's place is refused, not followed out of its
  // folder.
  const int fd = ::open(
      path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0666);
  if (fd < 0) {
    const int error = errno;
    error_ = detail::FileErrorOf(error, path);
    missing_ = error == ENOENT;
    return false;
  }
  handle_ = fd;
  missing_ = false;
  struct statx info {};
  if (!Identify(fd, "", AT_EMPTY_PATH, info)) {
    error_ = detail::FileErrorOf(errno, path);
    Close();
    return false;
  }
  device_ = DeviceOf(info);
  inode_ = info.stx_ino;
  if (!Lock(wait_ms)) {
    Close();
    return false;
  }
  return true;
}

bool AppendFile::Lock(uint32_t wait_ms) {
  error_ = 0;
  if (handle_ < 0) return false;
  // Poll for the lock: a blocking wait cannot be bounded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      error_ = detail::FileErrorOf(error, {});
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The lock belongs to the open file: unlocked, it stays open.
void AppendFile::Unlock() {
  if (handle_ >= 0) ::flock(static_cast<int>(handle_), LOCK_UN);
}

bool AppendFile::StillAt(const std::string& path) {
  if (handle_ < 0) return false;
  struct statx info {};
  return Identify(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, info) && S_ISREG(info.stx_mode) &&
         DeviceOf(info) == device_ && info.stx_ino == inode_;
}

bool AppendFile::Append(const void* data, size_t size) {
  if (handle_ < 0) {
    error_ = kInvalidHandle;
    return false;
  }
  const auto* bytes = static_cast<const char*>(data);
  // Beyond a file-size limit the write fails (EFBIG) like one on a full
  // disk, instead of ending the process.
  const detail::WriteSignalGuard no_size_signal;
  size_t done = 0;
  while (done < size) {
    ssize_t n;
    if (InjectFault(FaultSite::kFileWrite)) {
      // A disk that fills up in the middle: half the bytes, then no space.
      const ssize_t part = ::write(static_cast<int>(handle_), bytes + done, (size - done) / 2);
      if (part > 0) done += static_cast<size_t>(part);
      n = -1;
      errno = ENOSPC;
    } else {
      n = ::write(static_cast<int>(handle_), bytes + done, size - done);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? detail::FileErrorOf(errno, {}) : kGenFailure;
      // Cut off the part that got written, so that no half record stays:
      // nobody else appends while the file is held. If even that fails,
      // there is nothing better left to try.
      struct stat info {};
      if (done > 0 && ::fstat(static_cast<int>(handle_), &info) == 0 &&
          static_cast<size_t>(info.st_size) >= done) {
        const int cut =
            ::ftruncate(static_cast<int>(handle_), info.st_size - static_cast<off_t>(done));
        static_cast<void>(cut);
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void AppendFile::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing also releases the lock
  handle_ = -1;
}

}  // namespace devado::platform
