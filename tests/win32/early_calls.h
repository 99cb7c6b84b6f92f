// The first calls of a process made where the loader holds its lock: from a
// host DLL's DllMain or from the program's TLS callback. Each must be
// refused at once (or, needing nothing of the library's thread, answered),
// never left to wait. Plain buffers only: the program's own start has not
// run yet when its TLS callback does.
#pragma once

#include <windows.h>

namespace devado::win32 {

// What the driver asked for: DEVADO_TEST_EARLY_PLACE names where the calls
// are made (attach-process, attach-thread, tls-process, tls-thread, exit),
// DEVADO_TEST_EARLY_CALLS which: "calls" (every export that takes a handle,
// and those that need nothing of the library's thread) or "session" (the
// sends).
bool EarlyPlaceIs(const char* place);

// Plain data, zero before anything runs: a program's TLS callback fills it
// before the program's own initialisers would.
struct EarlyReport {
  LONG done;
  double elapsed_ms;
  int failures;
  char text[1024];
};

// Makes the calls that DEVADO_TEST_EARLY_CALLS names and writes what each
// gave, and whether it was what a call under the loader lock must give.
void MakeEarlyCalls(EarlyReport* report);

}  // namespace devado::win32
