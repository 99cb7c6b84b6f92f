// Folders and files as the log writer uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devado::platform {

// Error codes here are those of file_errors.h on every system.

// Makes one folder level. 0 when it was made or is a folder already, else
// the error code.
int MakeFolder(const std::string& path);

// The names of the entries of a folder that match a pattern of '*' and '?'
// wildcards, letters compared without regard to case as file names are on
// the library's home system. Empty when the folder cannot be read.
std::vector<std::string> ListFolder(const std::string& folder, std::string_view pattern);

// True when the name matches the pattern as ListFolder matches it.
bool MatchesPattern(std::string_view name, std::string_view pattern);

// False when the file could not be deleted.
bool RemoveFile(const std::string& path);

// A file opened for appending and held for exclusive use: another holder,
// in this process or another, waits until it is closed.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens the file, making it when missing unless `create` is false, and
  // takes it for exclusive use, waiting up to wait_ms while another holder
  // has it. A symbolic link in its place is refused (kCantResolveFilename),
  // never followed. False on failure; Error() then gives the error code, and
  // Missing() tells a missing file (or folder) from every other failure.
  bool Open(const std::string& path, uint32_t wait_ms, bool create = true);

  // Appends all the bytes. When that fails the file is cut back to its
  // former length, so that no part of them stays.
  bool Append(const void* data, size_t size);

  // Lets other holders in. Where the exclusive use is a lock on the open
  // file, the file stays open for the next Lock; elsewhere it is closed.
  void Unlock();
  // Takes the file that stayed open for exclusive use again, waiting up to
  // wait_ms. False when it is not open (then Error() is 0) or the wait ran
  // out.
  bool Lock(uint32_t wait_ms);
  // True while `path` still names the open file: false once the file was
  // moved, removed or replaced by another file or a link.
  bool StillAt(const std::string& path);

  void Close();
  bool IsOpen() const { return handle_ != -1; }
  int Error() const { return error_; }
  bool Missing() const { return missing_; }

 private:
  intptr_t handle_ = -1;  // the system's descriptor or handle; -1 when closed
  int error_ = 0;
  bool missing_ = false;
  uint64_t device_ = 0;  // the open file's identity, for StillAt
  uint64_t inode_ = 0;
};

}  // namespace devado::platform
