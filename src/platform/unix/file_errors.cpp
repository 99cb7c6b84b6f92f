/*
 * Maps the errno values of file and folder calls to the Windows-numbered codes of file_errors.h,
 * and looks at the parent folder only when an entry is missing.
 */
#include "platform/unix/file_errors.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/file_errors.h"

namespace devado::platform::detail {
namespace {

// True when the folder that would hold path exists. Trailing slashes are dropped first, so "a/b/"
// tests "a".
bool ParentIsFolder(const std::string& path) {
  std::string parent = path;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  const size_t slash = parent.rfind('/');
  if (slash == std::string::npos) return true;  // the current folder
  // A slash at index 0 means an entry in the root, so the parent is "/" and not an empty string.
  parent.resize(slash == 0 ? 1 : slash);
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int FileErrorOf(int system_error, const std::string& path) {
  switch (system_error) {
    case 0:
      return 0;
    case ENOENT:
      // For "/x/y", the result is kFileNotFound when "/x" is a folder and kPathNotFound otherwise.
      return ParentIsFolder(path) ? kFileNotFound : kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kNotEnoughMemory;
    case EROFS:
      return kWriteProtect;
    // A lock held elsewhere (EWOULDBLOCK from flock) reads as a sharing violation.
    case EWOULDBLOCK:
    case ETXTBSY:
      return kSharingViolation;
    case ENOLCK:
      return kLockViolation;
    case EINVAL:
      return kInvalidParameter;
    case ENOSPC:
      return kDiskFull;
    case EEXIST:
      return kAlreadyExists;
    case ENAMETOOLONG:
      return kFilenameTooLong;
    case EFBIG:
    case EOVERFLOW:
      return kFileTooLarge;
    case ENOTDIR:
      return kNotADirectory;
    case EINTR:
      return kOperationAborted;
    case EMLINK:
      return kTooManyLinks;
    case EDQUOT:
      return kDiskQuotaExceeded;
    case ELOOP:
      return kCantResolveFilename;
    default:
      return kGenFailure;  // no closer code: the device or the system failed
  }
}

}  // namespace devado::platform::detail
