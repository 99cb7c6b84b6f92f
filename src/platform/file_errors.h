// File and system error codes in the Windows numbering, with their texts:
// the one table from which the backends take the numbers they report for
// folders and files, and the layers above the words of their messages, as
// socket_errors.h is for sockets.
#pragma once

#include <string>

namespace devado::platform {

// X(name, number, text) for every code.
#define DEVADO_FILE_ERRORS(X)                                \
  X(kFileNotFound, 2, "File not found")                      \
  X(kPathNotFound, 3, "Path not found")                      \
  X(kTooManyOpenFiles, 4, "Too many open files")             \
  X(kAccessDenied, 5, "Access denied")                       \
  X(kInvalidHandle, 6, "Invalid handle")                     \
  X(kNotEnoughMemory, 8, "Not enough memory")                \
  X(kWriteProtect, 19, "Medium is write protected")          \
  X(kGenFailure, 31, "Device not functioning")               \
  X(kSharingViolation, 32, "File in use by another process") \
  X(kLockViolation, 33, "Part of the file is locked")        \
  X(kInvalidParameter, 87, "Invalid parameter")              \
  X(kDiskFull, 112, "Not enough space on the disk")          \
  X(kAlreadyExists, 183, "File already exists")              \
  X(kFilenameTooLong, 206, "File name too long")             \
  X(kFileTooLarge, 223, "File too large")                    \
  X(kNotADirectory, 267, "Not a folder")                     \
  X(kOperationAborted, 995, "Operation aborted")             \
  X(kTooManyLinks, 1142, "Too many links")                   \
  X(kDiskQuotaExceeded, 1295, "Disc quota exceeded")         \
  X(kCantResolveFilename, 1921, "Too many levels of symbolic links")

enum FileErrorCode : int {
// name is an enumerator, which cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define DEVADO_FILE_ERROR_CODE(name, number, text) name = number,
  DEVADO_FILE_ERRORS(DEVADO_FILE_ERROR_CODE)
#undef DEVADO_FILE_ERROR_CODE
};

// The text of a code; null for a number without one.
constexpr const char* FileErrorCodeText(int code) {
  switch (code) {
#define DEVADO_FILE_ERROR_TEXT(name, number, text) \
  case name:                                       \
    return text;
    DEVADO_FILE_ERRORS(DEVADO_FILE_ERROR_TEXT)
#undef DEVADO_FILE_ERROR_TEXT
    default:
      return nullptr;
  }
}

// "system error N: text", or without the text for a number that has none.
inline std::string DescribeFileError(int code) {
  const char* text = FileErrorCodeText(code);
  return "system error " + std::to_string(code) + (text != nullptr ? std::string(": ") + text : "");
}

}  // namespace devado::platform
