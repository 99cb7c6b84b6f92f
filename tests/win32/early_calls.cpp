/*
 * Makes a process's first library calls where the loader holds its lock and records each one in a
 * caller's EarlyReport. MakeEarlyCalls times one of two sets, chosen by DEVADO_TEST_EARLY_CALLS:
 * Calls (the exports that take a handle and those needing nothing of the library's thread) or
 * Session (the three sends). Each call goes through Note, which appends "name result (error N)
 * [expected M]" to the report text and counts mismatches. The report's done flag is set only after
 * everything else is written.
 */
#include "early_calls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devado32.h"

namespace devado::win32 {
namespace {

constexpr DWORD kRefusedUnderLoaderLock = 1131;  // ERROR_POSSIBLE_DEADLOCK

bool EnvironmentIs(const char* name, const char* value) {
  char buffer[64];
  // The call gives 0 when the variable is unset, or the size it needs when the value does not fit;
  // either way it counts as no match.
  const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer && std::strcmp(buffer, value) == 0;
}

// Makes one call and appends "name result (error)"; counts a result that is
// not the one expected, or a refusal without its error code.
template <class Call>
void Note(EarlyReport* r, const char* name, long expected, bool refused, Call call) {
  // Cleared first, so a refused call that sets no error reads 0 and counts as a failure.
  SetLastError(0);
  const long result = static_cast<long>(call());
  const DWORD error = GetLastError();
  const size_t used = std::strlen(r->text);
  std::snprintf(r->text + used, sizeof r->text - used, "%s%s %ld", used > 0 ? ", " : "", name,
                result);
  if (refused) {
    const size_t at = std::strlen(r->text);
    std::snprintf(r->text + at, sizeof r->text - at, " (error %lu)", error);
  }
  // A refused call also fails on a wrong error code: ReceiveTrans giving -1 with error 0 still
  // gets "[expected -1]".
  if (result != expected || (refused && error != kRefusedUnderLoaderLock)) {
    const size_t at = std::strlen(r->text);
    std::snprintf(r->text + at, sizeof r->text - at, " [expected %ld]", expected);
    ++r->failures;
  }
}

int32_t SimPort() {
  char buffer[16];
  const DWORD n = GetEnvironmentVariableA("DEVADO_SIM_V020118", buffer, sizeof buffer);
  // An unset, empty or overlong value falls back to port 1.
  return n > 0 && n < sizeof buffer ? std::atoi(buffer) : 1;
}

void Calls(EarlyReport* r) {
  // Nothing of the library's thread needed: answered.
  int32_t major = 0;
  int32_t minor = 0;
  const auto get_version = reinterpret_cast<DvGetVersionFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("DevAdo32.dll"), "GetVersion")));
  Note(r, "GetVersion", 201, false, [&] {
    get_version(&major, &minor);
    // Version 2.1 becomes 2*100+1 = 201, the expected value.
    return major * 100 + minor;
  });
  const char record[] = "written under the loader lock";
  // sizeof record - 1 leaves out the terminating zero.
  Note(r, "WriteToLog", 0, false, [&] { return WriteToLog("EARLY ", record, sizeof record - 1); });
  Note(r, "InitQuorvalentClient", 0, false, [] { return InitQuorvalentClient(1034); });
  // A session, or the forwarding library: refused.
  char buffer[DV_MAX_MESSAGE];
  uint16_t len = sizeof buffer;
  TTransRecord answer;
  Note(r, "ReceiveTrans", -1, true, [&] { return ReceiveTrans(32, buffer, &len); });
  Note(r, "CReceiveTrans", -1, true, [&] { return CReceiveTrans(32, buffer, &len); });
  Note(r, "AbortSession", -1, true, [] { return AbortSession(32); });
  Note(r, "CAbortSession", -1, true, [] { return CAbortSession(32); });
  Note(r, "GetTransactionAnswer", -1, true, [&] { return GetTransactionAnswer(32, &answer); });
  Note(r, "InitExtended", -1, true, [] { return InitExtended(1, 2); });
  Note(r, "ModifyTrans", -1, true, [] { return ModifyTrans(1, 2, 3); });
  // The call must leave an empty string, so a first byte still 'x' adds a failure of its own.
  buffer[0] = 'x';
  Note(r, "GetVersionText", 0, true, [&] { return GetVersionText(buffer, 100); });
  if (buffer[0] != 0) ++r->failures;
  buffer[0] = 'x';
  Note(r, "GetTransReason", -1, true, [&] { return GetTransReason(32, buffer, 100); });
  if (buffer[0] != 0) ++r->failures;
}

void Session(EarlyReport* r) {
  unsigned char connection[56] = "127.0.0.1";
  unsigned char logon[44] = "user";
  const int32_t port = SimPort();
  // The port's four bytes go at offset 52 of the connection block.
  std::memcpy(connection + 52, &port, 4);
  std::memcpy(logon + 22, "secret", 7);
  const char message[] = "a10TERM0001001200340056EXTRA  early session";
  Note(r, "SendTrans", 0, true,
       [&] { return SendTrans(connection, logon, message, sizeof message - 1, 0, 0); });
  Note(r, "CSendTrans", 0, true,
       [&] { return CSendTrans(connection, logon, message, sizeof message - 1, 0, 0); });
  TTransRecord record = {};
  std::memcpy(record.MsgType, "a10", 3);
  Note(r, "SendTransaction", 0, true,
       [&] { return SendTransaction(connection, logon, &record, 0); });
}

}  // namespace

bool EarlyPlaceIs(const char* place) { return EnvironmentIs("DEVADO_TEST_EARLY_PLACE", place); }

void MakeEarlyCalls(EarlyReport* report) {
  LARGE_INTEGER frequency;
  LARGE_INTEGER start;
  LARGE_INTEGER end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (EnvironmentIs("DEVADO_TEST_EARLY_CALLS", "session")) {
    Session(report);
  } else {
    Calls(report);
  }
  QueryPerformanceCounter(&end);
  // Ticks become milliseconds: 30000 ticks at a frequency of 10000000 give 3 ms.
  report->elapsed_ms = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
                       static_cast<double>(frequency.QuadPart);
  // Set last, so a reader that sees 1 sees the report's other fields already written.
  InterlockedExchange(&report->done, 1);
}

}  // namespace devado::win32
