// A DLL whose DllMain keeps the loader lock until the test lets it go: it
// says it is inside, then waits. The events are named after the process.
#include <windows.h>

#include <cstdio>

namespace {

constexpr DWORD kHoldAtMostMs = 120000;

HANDLE OpenNamed(const char* what) {
  char name[64];
  std::snprintf(name, sizeof name, "DevadoBlocker%s%lu", what, GetCurrentProcessId());
  return OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  const HANDLE inside = OpenNamed("Inside");
  const HANDLE release = OpenNamed("Release");
  if (inside == nullptr || release == nullptr) return FALSE;
  SetEvent(inside);
  WaitForSingleObject(release, kHoldAtMostMs);
  CloseHandle(inside);
  CloseHandle(release);
  return TRUE;
}
