// A host DLL that uses the library from its DllMain, where the loader holds
// its lock: its first calls at its process attach, or at the first thread
// attach after AttachArm, as DEVADO_TEST_EARLY_PLACE says; at the process's
// exit, its detach aborts two sessions and writes a record while the
// program's threads that the exit stopped may have been inside the library.
// It imports the library, so the loader starts the library first.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "devado32.h"
#include "early_calls.h"

namespace {

devado::win32::EarlyReport report;
volatile LONG armed = 0;
int32_t exit_handles[2] = {0, 0};

// At the exit: no C runtime, no lock; a line written straight to the
// standard output.
void Append(char* line, size_t* used, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(line + *used, text, n);
  *used += n;
}

void AppendNumber(char* line, size_t* used, long value) {
  char digits[16];
  size_t n = 0;
  const bool negative = value < 0;
  unsigned long magnitude =
      negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) line[(*used)++] = '-';
  while (n > 0) line[(*used)++] = digits[--n];
}

void CallsAtExit() {
  SetLastError(0);
  const int32_t aborted = AbortSession(exit_handles[0]);
  const DWORD abort_error = GetLastError();
  const int32_t c_aborted = CAbortSession(exit_handles[1]);
  const int32_t logged = WriteToLog("ATEXIT", "detach", 6);
  char line[128];
  size_t used = 0;
  Append(line, &used, "detach: AbortSession ");
  AppendNumber(line, &used, aborted);
  Append(line, &used, " (error ");
  AppendNumber(line, &used, static_cast<long>(abort_error));
  Append(line, &used, "), CAbortSession ");
  AppendNumber(line, &used, c_aborted);
  Append(line, &used, ", WriteToLog ");
  AppendNumber(line, &used, logged);
  Append(line, &used, "\n");
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(used), &written, nullptr);
}

}  // namespace

extern "C" __declspec(dllexport) const devado::win32::EarlyReport* AttachReport() {
  return &report;
}

extern "C" __declspec(dllexport) void AttachArm() { InterlockedExchange(&armed, 1); }

extern "C" __declspec(dllexport) void AttachSetExitHandles(int32_t first, int32_t second) {
  exit_handles[0] = first;
  exit_handles[1] = second;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  using devado::win32::EarlyPlaceIs;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      if (EarlyPlaceIs("attach-process")) devado::win32::MakeEarlyCalls(&report);
      break;
    case DLL_THREAD_ATTACH:
      if (EarlyPlaceIs("attach-thread") && InterlockedExchange(&armed, 0) == 1)
        devado::win32::MakeEarlyCalls(&report);
      break;
    case DLL_PROCESS_DETACH:
      if (reserved != nullptr && EarlyPlaceIs("exit")) CallsAtExit();
      break;
    default:
      break;
  }
  return TRUE;
}
