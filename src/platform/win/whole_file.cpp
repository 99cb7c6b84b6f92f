#include <cstdint>
#include <string>

#include "platform/backend.h"
#include "platform/fault.h"
#include "platform/win/system.h"

namespace devado::platform::detail {

FileRead ReadRegularFile(const std::string& path, size_t max_bytes, std::string& text,
                         int* system_error) {
  text.clear();
  int ignored = 0;
  int& error = system_error != nullptr ? *system_error : ignored;
  error = 0;
  if (InjectFault(FaultSite::kFileOpen)) {
    error = ERROR_ACCESS_DENIED;
    return FileRead::kFailed;
  }
  // A folder cannot be opened without backup semantics; a pipe or a device
  // opens, and is then told apart by its file type before anything is read.
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    error = static_cast<int>(code);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return FileRead::kMissing;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return FileRead::kNotRegular;
    }
    return FileRead::kFailed;
  }
  FileRead result = FileRead::kRead;
  LARGE_INTEGER size{};
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    result = FileRead::kNotRegular;
  } else if (!::GetFileSizeEx(file, &size)) {
    error = static_cast<int>(::GetLastError());
    result = FileRead::kFailed;
  } else if (static_cast<uint64_t>(size.QuadPart) > max_bytes) {
    result = FileRead::kTooLarge;
  } else {
    // One byte more than the limit tells a file that grew meanwhile.
    std::string content(max_bytes + 1, '\0');
    size_t done = 0;
    while (done < content.size()) {
      DWORD n = 0;
      if (!::ReadFile(file, content.data() + done, static_cast<DWORD>(content.size() - done), &n,
                      nullptr)) {
        error = static_cast<int>(::GetLastError());
        result = FileRead::kFailed;
        break;
      }
      if (n == 0) break;
      done += n;
    }
    if (result == FileRead::kRead && done > max_bytes) result = FileRead::kTooLarge;
    if (result == FileRead::kRead) {
      content.resize(done);
      text = std::move(content);
    }
  }
  ::CloseHandle(file);
  return result;
}

// The new file takes the old one's place in one step; its attributes are the
// old file's.
bool ReplaceWholeFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".~" + std::to_string(::GetCurrentProcessId());
  const DWORD old_attributes = ::GetFileAttributesA(path.c_str());
  const DWORD attributes =
      old_attributes == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL : old_attributes;
  if (InjectFault(FaultSite::kFileOpen)) return false;
  HANDLE file = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              attributes & ~FILE_ATTRIBUTE_READONLY, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < text.size()) {
    DWORD n = 0;
    ok = !InjectFault(FaultSite::kFileWrite) &&
         ::WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                     nullptr) &&
         n > 0;
    done += n;
  }
  ok = !InjectFault(FaultSite::kFileFlush) && ::FlushFileBuffers(file) && ok;
  ok = ::CloseHandle(file) && ok;
  ok = ok && (old_attributes == INVALID_FILE_ATTRIBUTES ||
              (old_attributes & FILE_ATTRIBUTE_READONLY) == 0);
  ok =
      ok && !InjectFault(FaultSite::kFileRename) &&
      ::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) ::DeleteFileA(temp.c_str());
  return ok;
}

std::string ResolvedPath(const std::string& path) { return path; }

}  // namespace devado::platform::detail
