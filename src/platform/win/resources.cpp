#include "platform/resources.h"

#include "platform/win/system.h"

// The measures tests take of the process, as far as Windows gives them.
namespace devado::platform {

// The C runtime's heap does not tell its size cheaply.
uint64_t HeapBytesInUse() { return 0; }

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  // Both in units of 100 ns.
  const auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
}

// Windows has no limit of open files to raise beyond the C runtime's streams.
uint64_t RaiseOpenFileLimitTo(uint64_t wanted) { return wanted; }

// The handles the process holds: files, but also events, threads and more.
int OpenFileCount() {
  DWORD count = 0;
  return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? static_cast<int>(count) : -1;
}

// No descriptors to wait on here (QueueWaitHandle gives none).
bool WaitReadable(int, uint32_t) { return false; }

}  // namespace devado::platform
