/*
 * Reads whole files and replaces them in one step on Windows. OpenForWholeRead reports through an
 * OpenedFile a status and the system's error code; only with kRead does it hand back an open
 * handle, as an integer, and the file's size. The caller then reads through ReadFromFile and must
 * close the handle with CloseReadFile. ReplaceWholeFile writes the text to a temporary file beside
 * the target and moves it over the target. Fault sites let tests fail the open, the write, the
 * flush and the rename.
 */
#include <cstdint>
#include <string>

#include "platform/common/backend.h"
#include "platform/fault.h"
#include "platform/win/system.h"

namespace devado::platform::detail {

OpenedFile OpenForWholeRead(const std::string& path) {
  OpenedFile file;
  if (InjectFault(FaultSite::kFileOpen)) {
    file.error = ERROR_ACCESS_DENIED;
    return file;
  }
  // A folder cannot be opened without backup semantics; a pipe or a device
  // opens, and is then told apart by its file type before anything is read.
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Any failed open keeps its error code. A missing file or folder gives kMissing, and a folder
  // gives kNotRegular; any other failure leaves the status at OpenedFile's default.
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    file.error = static_cast<int>(code);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      file.status = FileRead::kMissing;
      return file;
    }
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      file.status = FileRead::kNotRegular;
    }
    return file;
  }
  LARGE_INTEGER size{};
  // If the type is not disk, or the size query fails, the handle is closed below and not returned.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    file.status = FileRead::kNotRegular;
  } else if (!::GetFileSizeEx(h, &size)) {
    file.error = static_cast<int>(::GetLastError());
  } else {
    file.status = FileRead::kRead;
    // From here the caller owns the handle.
    file.handle = reinterpret_cast<intptr_t>(h);
    file.size = static_cast<uint64_t>(size.QuadPart);
    return file;
  }
  ::CloseHandle(h);
  return file;
}

int64_t ReadFromFile(intptr_t handle, char* into, size_t n, int* error) {
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle), into, static_cast<DWORD>(n), &got, nullptr)) {
    *error = static_cast<int>(::GetLastError());
    return -1;
  }
  // 0 means end of file.
  return got;
}

void CloseReadFile(intptr_t handle) { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

// The new file takes the old one's place in one step; its attributes are the
// old file's.
bool ReplaceWholeFile(const std::string& path, const std::string& text) {
  // The temporary file sits in the target's folder. For example, "app.cfg" written by process 4120
  // becomes "app.cfg.~4120".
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
  // A partial write only advances done. A write of zero bytes stops the loop so that it cannot
  // spin. Empty text writes nothing, and the target becomes empty.
  while (ok && done < text.size()) {
    DWORD n = 0;
    ok = !InjectFault(FaultSite::kFileWrite) &&
         ::WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                     nullptr) &&
         n > 0;
    done += n;
  }
  // The flush and the close run even after a failed write, so the handle is always closed.
  ok = !InjectFault(FaultSite::kFileFlush) && ::FlushFileBuffers(file) && ok;
  ok = ::CloseHandle(file) && ok;
  // A read-only target is never replaced; the call fails.
  ok = ok && (old_attributes == INVALID_FILE_ATTRIBUTES ||
              (old_attributes & FILE_ATTRIBUTE_READONLY) == 0);
  ok =
      ok && !InjectFault(FaultSite::kFileRename) &&
      ::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  // After any failure the temporary file is removed and the target is left as it was.
  if (!ok) ::DeleteFileA(temp.c_str());
  return ok;
}

std::string ResolvedPath(const std::string& path) { return path; }

}  // namespace devado::platform::detail
