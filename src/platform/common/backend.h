// What each system's backend gives the portable code of this layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace devado::platform::detail {

// The library's home folder when DEVADO_HOME is not set, and the folder of
// the process's main program; both end with a separator.
std::string SystemHomeFolder();
std::string ExecutableFolder();

// True for a character that separates folders in a path on this system.
bool IsPathSeparator(char c);

// Shows the system's own message box (or its stand-in) and waits for it.
void ShowSystemMessageBox(const std::string& text, const std::string& caption);

// How reading a whole file went.
enum class FileRead {
  kRead,
  kMissing,     // no such file or folder
  kNotRegular,  // a folder, pipe, device or socket: not read at all
  kTooLarge,    // more than the limit
  kFailed,      // any other failure; the system error code tells which
};

// Reads a regular file of at most max_bytes into `text`. The file is opened
// so that a pipe or a device cannot block the caller, and is read only when
// it turns out to be a regular file. On failure `text` is empty and
// *system_error (when given) holds its code of file_errors.h, or 0.
FileRead ReadRegularFile(const std::string& path, size_t max_bytes, std::string& text,
                         int* system_error = nullptr);

// A file opened for a whole read. Open only when `status` is kRead: then it
// is a regular file of `size` bytes, read through `handle`; otherwise
// `error` holds the system error's code of file_errors.h, or 0.
struct OpenedFile {
  FileRead status = FileRead::kFailed;
  intptr_t handle = -1;
  uint64_t size = 0;
  int error = 0;
};

// The backend's part of ReadRegularFile: opens the file so that a pipe or a
// device cannot block, and tells a regular file from anything else.
OpenedFile OpenForWholeRead(const std::string& path);
// Reads at most n bytes: the count, 0 at the end, or -1 with *error set.
int64_t ReadFromFile(intptr_t handle, char* into, size_t n, int* error);
void CloseReadFile(intptr_t handle);

// Writes the text to a new file beside `path` and puts it in the file's
// place at once, so that a reader sees either the old file or the new one.
bool ReplaceWholeFile(const std::string& path, const std::string& text);

// The file a path leads to when it is a link; the path itself otherwise.
std::string ResolvedPath(const std::string& path);

}  // namespace devado::platform::detail
