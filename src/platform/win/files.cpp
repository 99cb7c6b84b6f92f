#include "platform/files.h"

#include "platform/fault.h"
#include "platform/win/system.h"

namespace devado::platform {
namespace {

HANDLE Native(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

int MakeFolder(const std::string& path) {
  if (InjectFault(FaultSite::kFolderCreate)) return ERROR_DISK_FULL;
  if (::CreateDirectoryA(path.c_str(), nullptr)) return 0;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return 0;
    }
    return ERROR_DIRECTORY;
  }
  return static_cast<int>(error);
}

std::vector<std::string> ListFolder(const std::string& folder, std::string_view pattern) {
  std::vector<std::string> names;
  if (InjectFault(FaultSite::kFolderList)) return names;
  std::string query = folder;
  if (!query.empty() && query.back() != '\\' && query.back() != '/') query += '\\';
  query += '*';
  WIN32_FIND_DATAA entry;
  HANDLE find = ::FindFirstFileA(query.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string_view name = entry.cFileName;
    if (name != "." && name != ".." && MatchesPattern(name, pattern)) names.emplace_back(name);
  } while (::FindNextFileA(find, &entry));
  ::FindClose(find);
  return names;
}

bool RemoveFile(const std::string& path) {
  if (InjectFault(FaultSite::kFileRemove)) return false;
  return ::DeleteFileA(path.c_str()) != FALSE;
}

AppendFile::~AppendFile() { Close(); }

// Opened without sharing: another opener, in this process or another, is
// refused until the file is closed, and tries again until wait_ms passes.
bool AppendFile::Open(const std::string& path, uint32_t wait_ms, bool create) {
  Close();
  if (InjectFault(FaultSite::kFileOpen)) {
    error_ = ERROR_ACCESS_DENIED;
    missing_ = false;
    return false;
  }
  const ULONGLONG deadline = ::GetTickCount64() + wait_ms;
  for (;;) {
    // A symbolic link or junction in the file's place is opened as itself,
    // and refused, rather than followed out of its folder.
    HANDLE file =
        ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      // The attributes alone: what the check needs, and cheaper than the
      // whole information of the file.
      FILE_ATTRIBUTE_TAG_INFO info{};
      const bool known =
          ::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info) != FALSE;
      if (!known || (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error_ = known ? ERROR_CANT_RESOLVE_FILENAME : static_cast<int>(::GetLastError());
        missing_ = false;
        ::CloseHandle(file);
        return false;
      }
      handle_ = reinterpret_cast<intptr_t>(file);
      error_ = 0;
      missing_ = false;
      return true;
    }
    const DWORD error = ::GetLastError();
    error_ = static_cast<int>(error);
    missing_ = IsMissing(error);
    if (error != ERROR_SHARING_VIOLATION || ::GetTickCount64() >= deadline) return false;
    ::Sleep(2);
  }
}

bool AppendFile::Append(const void* data, size_t size) {
  if (handle_ == -1) {
    error_ = ERROR_INVALID_HANDLE;
    return false;
  }
  LARGE_INTEGER end{};
  if (!::SetFilePointerEx(Native(handle_), LARGE_INTEGER{}, &end, FILE_END)) {
    error_ = static_cast<int>(::GetLastError());
    return false;
  }
  const auto* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const DWORD chunk = size - done > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size - done);
    DWORD n = 0;
    bool written;
    if (InjectFault(FaultSite::kFileWrite)) {
      // A disk that fills up in the middle: half the bytes, then no space.
      if (::WriteFile(Native(handle_), bytes + done, chunk / 2, &n, nullptr)) done += n;
      ::SetLastError(ERROR_DISK_FULL);
      written = false;
    } else {
      written = ::WriteFile(Native(handle_), bytes + done, chunk, &n, nullptr) && n > 0;
    }
    if (!written) {
      error_ = static_cast<int>(::GetLastError());
      // Cut off the part that got written, so that no half record stays:
      // nobody else can write while the file is held.
      if (done > 0 && ::SetFilePointerEx(Native(handle_), end, nullptr, FILE_BEGIN)) {
        ::SetEndOfFile(Native(handle_));
      }
      return false;
    }
    done += n;
  }
  return true;
}

// The exclusive use is the open itself (no sharing): letting others in
// closes the file, and the next write opens it again.
void AppendFile::Unlock() { Close(); }

bool AppendFile::Lock(uint32_t) {
  error_ = 0;
  return handle_ != -1;  // open is held
}

bool AppendFile::StillAt(const std::string&) { return handle_ != -1; }

void AppendFile::Close() {
  if (handle_ != -1) ::CloseHandle(Native(handle_));
  handle_ = -1;
}

}  // namespace devado::platform
