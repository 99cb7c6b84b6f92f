#include <string>

#include "platform/backend.h"
#include "platform/win/system.h"

namespace devado::platform::detail {

std::optional<std::string> ReadWholeFile(const std::string& path, bool missing_is_empty) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (missing_is_empty && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
      return std::string();
    }
    return std::nullopt;
  }
  std::string content;
  char chunk[8192];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file, chunk, sizeof chunk, &n, nullptr)) {
      ::CloseHandle(file);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(chunk, n);
  }
  ::CloseHandle(file);
  return content;
}

// The new file takes the old one's place in one step; its attributes are the
// old file's.
bool ReplaceWholeFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".~" + std::to_string(::GetCurrentProcessId());
  const DWORD old_attributes = ::GetFileAttributesA(path.c_str());
  const DWORD attributes =
      old_attributes == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL : old_attributes;
  HANDLE file = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              attributes & ~FILE_ATTRIBUTE_READONLY, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < text.size()) {
    DWORD n = 0;
    ok = ::WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                     nullptr) &&
         n > 0;
    done += n;
  }
  ok = ::FlushFileBuffers(file) && ok;
  ok = ::CloseHandle(file) && ok;
  ok = ok && (old_attributes == INVALID_FILE_ATTRIBUTES ||
              (old_attributes & FILE_ATTRIBUTE_READONLY) == 0);
  ok = ok && ::MoveFileExA(temp.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) ::DeleteFileA(temp.c_str());
  return ok;
}

std::string ResolvedPath(const std::string& path) { return path; }

}  // namespace devado::platform::detail
