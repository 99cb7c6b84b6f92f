/* A C host as Windows hosts are written: <windows.h> and the library's
   header, in the order DEVADO_HEADER_FIRST chooses (the two builds of this
   host take one order each); linked to an import library. Calls every
   export and exits with 0 when each answered as expected. */
#include <stdio.h>
#include <string.h>

/* clang-format off */
#ifdef DEVADO_HEADER_FIRST
#include "devado32.h"
#include <windows.h>
#else
#include <windows.h>
#include "devado32.h"
#endif
/* clang-format on */

static int failures = 0;

static void Expect(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

/* An "a40" request that the library answers itself: no server needed. */
static void LocalRequest(char* request) {
  memset(request, '9', 130);
  memcpy(request, "a40TERM0001001200340056EXTRA  ", 30);
  request[83] = '0';
  memcpy(request + 88, "732862", 6);
}

int main(void) {
  unsigned char connection[56] = "127.0.0.1";
  unsigned char logon[44] = "user";
  char request[130];
  char buffer[1024];
  uint16_t len = sizeof buffer;
  TTransRecord record;
  int32_t handle, major = 0, minor = 0;
  DvGetVersionFn get_version;

  connection[52] = 1; /* port 1: nothing listens there */
  LocalRequest(request);
  handle = SendTrans(connection, logon, request, sizeof request, 0, 0);
  Expect(handle >= 32, "SendTrans");
  Expect(ReceiveTrans(handle, buffer, &len) == DV_ANSWER_READY && len == 162 &&
             memcmp(buffer, "A40", 3) == 0,
         "ReceiveTrans");
  /* Kept for a delayed release, as for servers of the oldest form. */
  Expect(AbortSession(handle) == 0, "AbortSession");
  handle = CSendTrans(connection, logon, request, sizeof request, 0, 0);
  Expect(handle >= 32, "CSendTrans");
  Expect(CAbortSession(handle) == 0, "CAbortSession");
  len = sizeof buffer;
  Expect(CReceiveTrans(handle, buffer, &len) == DV_NO_SESSION, "CReceiveTrans");
  Expect(InitExtended(1, 2) == -1, "InitExtended");
  Expect(ModifyTrans(1, 2, 3) == -1, "ModifyTrans");
  Expect(InitQuorvalentClient(1034) == 0, "InitQuorvalentClient");

  memset(&record, 0x55, sizeof record);
  ResetTransaction(&record);
  Expect(record.MsgType[0] == 0 && record.DataLen == 0, "ResetTransaction");
  memcpy(record.MsgType, "a40", 3);
  memcpy(record.Ident, "TERM0001", 8);
  record.Number1 = 12;
  record.Number2 = 34;
  record.Number3 = 56;
  memcpy(record.Extra, "EXTRA  ", 7);
  record.DataLen = 100;
  memcpy(record.Data, request + 30, 100);
  handle = SendTransaction(connection, logon, &record, 0);
  Expect(handle >= 32, "SendTransaction");
  Expect(GetTransactionAnswer(handle, &record) == DV_ANSWER_READY &&
             strcmp(record.MsgType, "A40") == 0,
         "GetTransactionAnswer");

  Expect(GetVersionText(buffer, 100) > 0 && strstr(buffer, "2.1.17") != NULL, "GetVersionText");
  Expect(WriteToLog("CHOST", "c host", 6) == 0, "WriteToLog");

  /* kernel32 has the name GetVersion: the library's comes by GetProcAddress. */
  get_version = (DvGetVersionFn)(void (*)(void))GetProcAddress(GetModuleHandleA("DevAdo32.dll"),
                                                               "GetVersion");
  Expect(get_version != NULL, "GetProcAddress GetVersion");
  if (get_version != NULL) {
    get_version(&major, &minor);
    Expect(major == 2 && minor == 1, "GetVersion");
  }
  Expect(GetVersion() != 0, "kernel32 GetVersion");
  printf("%d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
