/*
 * Checks detail::FileErrorOf, which turns a system errno value plus the path involved into a file
 * error code in the Windows numbering.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/file_errors.h"
#include "platform/unix/file_errors.h"
#include "testing/temp_folder.h"

namespace devado::platform {
namespace {

TEST(FileErrors, SystemNumbersInTheWindowsNumbering) {
  test_support::TempFolder temp;
  struct Case {
    int system;
    int code;
  };
  // Several errno values share one code: EMFILE and ENFILE, and EACCES, EPERM and EISDIR. 0 stays
  // 0.
  const Case cases[] = {
      {0, 0},
      {EMFILE, kTooManyOpenFiles},
      {ENFILE, kTooManyOpenFiles},
      {EACCES, kAccessDenied},
      {EPERM, kAccessDenied},
      {EISDIR, kAccessDenied},
      {EBADF, kInvalidHandle},
      {ENOMEM, kNotEnoughMemory},
      {EROFS, kWriteProtect},
      {EWOULDBLOCK, kSharingViolation},
      {ENOSPC, kDiskFull},
      {EDQUOT, kDiskQuotaExceeded},
      {EFBIG, kFileTooLarge},
      {ENAMETOOLONG, kFilenameTooLong},
      {ENOTDIR, kNotADirectory},
      {ELOOP, kCantResolveFilename},
      {EIO, kGenFailure},  // no closer code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::FileErrorOf(c.system, temp.File("x")), c.code) << c.system;
  }
  // A missing entry: the file when its folder is there, else the path.
  EXPECT_EQ(detail::FileErrorOf(ENOENT, temp.File("x")), kFileNotFound);
  // For ENOENT the path decides: the folder "no" does not exist, so the path is missing. A bare
  // name like "x" counts as a missing file.
  EXPECT_EQ(detail::FileErrorOf(ENOENT, temp.File("no/x")), kPathNotFound);
  EXPECT_EQ(detail::FileErrorOf(ENOENT, "x"), kFileNotFound);
}

}  // namespace
}  // namespace devado::platform
