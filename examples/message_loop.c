/* A Linux host with a message loop: sends one transaction, follows the
   state notifications on a window of its own, asks why when the final one
   is a failure, collects the outcome, and ends its loop with
   DvPostQuitMessage.

   Usage: message_loop PORT [ADDRESS]   (ADDRESS: dotted IPv4, default
   127.0.0.1). Exit status: 0 for an answer, else the final code; 9 when no
   session could be started. With DEVADO_ANSWER_TIMEOUT=SECONDS in the
   environment the library gives up waiting for the answer after that long
   (7, reason DV_REASON_ANSWER_TIMEOUT). */
#include <devado32.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The notification's message number: any in 1024..32767. */
enum { WM_DEVADO = 1034 };

static intptr_t OnMessage(void* context, const DvMessage* m) {
  char answer[DV_MAX_MESSAGE]; /* every answer fits: none is cut */
  char why[256];
  uint16_t len = sizeof answer;
  int32_t code, reason;
  (void)context;
  if (m->message != WM_DEVADO) return 0;
  /* wparam: the state, lparam: the session's handle. */
  printf("notification: state %d, session %d\n", (int)m->wparam, (int)m->lparam);
  if (m->wparam == DV_UNDER_WAY || m->wparam == DV_ACCEPTED) return 0;
  /* A final state. Why it ended is there until the outcome is collected:
     ask first. Then collect it; the handle is invalid afterwards. */
  reason = GetTransReason((int32_t)m->lparam, why, sizeof why);
  code = ReceiveTrans((int32_t)m->lparam, answer, &len);
  if (code == DV_ANSWER_READY) {
    printf("answer: %u bytes \"%.*s\"\n", len, (int)len, answer);
  } else {
    printf("final code %d, reason %ld: %s\n", (int)code, (long)reason, why);
    if (reason == DV_REASON_ANSWER_TIMEOUT) printf("the server did not answer in time\n");
  }
  DvPostQuitMessage(code == DV_ANSWER_READY ? 0 : code);
  return 0;
}

int main(int argc, char** argv) {
  unsigned char connection[DV_CONNECTION_SIZE] = {0};
  char logon[DV_LOGON_SIZE] = {0};
  /* Header: type, identification, three 4-digit numbers, 7-character text;
     then the data. */
  const char* message =
      "a40"
      "00004711"
      "0012"
      "0034"
      "0001"
      "SAMPLE "
      "payment 12.50 EUR";
  const char* address = argc > 2 ? argv[2] : "127.0.0.1";
  int32_t port, handle;
  DvWindow window;
  DvMessage m;
  int i;

  if (argc < 2 || strlen(address) > 50) {
    fprintf(stderr, "usage: message_loop PORT [ADDRESS]\n");
    return 2;
  }
  port = atoi(argv[1]);
  strcpy((char*)connection, address);
  for (i = 0; i < 4; ++i) connection[52 + i] = (unsigned char)(port >> (8 * i)); /* little-endian */
  strcpy(logon, "clerk");
  strcpy(logon + 22, "secret");

  /* The window belongs to this thread: its notifications are handled here,
     in this thread's loop. */
  window = DvCreateWindow(OnMessage, NULL);
  handle = SendTrans(connection, logon, message, (uint16_t)strlen(message), window, WM_DEVADO);
  if (handle == 0) {
    fprintf(stderr, "no session could be started (the library's log says why)\n");
    return 9;
  }
  printf("session %d\n", handle);
  while (DvGetMessage(&m)) DvDispatchMessage(&m);
  /* The quit message carries the exit code. */
  DvDestroyWindow(window);
  DvReleaseThreadQueue();
  return (int)m.wparam;
}
