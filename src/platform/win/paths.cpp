#include <string>

#include "platform/common/backend.h"
#include "platform/win/system.h"

namespace devado::platform::detail {

// The Windows directory, where the library's hosts expect Devado.ini and the
// error-text files.
std::string SystemHomeFolder() {
  char path[MAX_PATH];
  const UINT n = ::GetWindowsDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return ".\\";
  std::string folder(path, n);
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

std::string ExecutableFolder() {
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return ".\\";
  const std::string file(path, n);
  return file.substr(0, file.find_last_of("\\/") + 1);
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace devado::platform::detail
