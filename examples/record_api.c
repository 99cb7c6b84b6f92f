/* A Linux host that uses the record API: a TTransRecord instead of a
   ready-made message. InitQuorvalentClient must come first: it sets the
   notification number of every SendTransaction, and until it is called
   that number is 0, which posts no notification at all.

   Usage: record_api PORT. Exit status: 0 for an answer, else the final
   code. */
#include <devado32.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { WM_DEVADO = 1034 };

struct Outcome {
  int32_t code;
  int32_t reason;
  char why[256];
  TTransRecord answer;
};

static intptr_t OnMessage(void* context, const DvMessage* m) {
  struct Outcome* outcome = (struct Outcome*)context;
  if (m->message != WM_DEVADO || m->wparam == DV_UNDER_WAY || m->wparam == DV_ACCEPTED) return 0;
  /* Why it ended, while the session is still there to ask. */
  outcome->reason = GetTransReason((int32_t)m->lparam, outcome->why, sizeof outcome->why);
  outcome->code = GetTransactionAnswer((int32_t)m->lparam, &outcome->answer);
  DvPostQuitMessage(0);
  return 0;
}

int main(int argc, char** argv) {
  unsigned char connection[DV_CONNECTION_SIZE] = {0};
  char logon[DV_LOGON_SIZE] = {0};
  const char data[] = "payment 12.50 EUR";
  struct Outcome outcome;
  TTransRecord request;
  int32_t port, handle;
  DvWindow window;
  DvMessage m;
  int i;

  if (argc != 2) {
    fprintf(stderr, "usage: record_api PORT\n");
    return 2;
  }
  port = atoi(argv[1]);
  strcpy((char*)connection, "127.0.0.1");
  for (i = 0; i < 4; ++i) connection[52 + i] = (unsigned char)(port >> (8 * i));
  strcpy(logon, "clerk");
  strcpy(logon + 22, "secret");

  InitQuorvalentClient(WM_DEVADO); /* first, or no notification comes */

  ResetTransaction(&request);
  memcpy(request.MsgType, "a40", 3);
  memcpy(request.Ident, "00004711", 8);
  request.Number1 = 12;
  request.Number2 = 34;
  request.Number3 = 1;
  memcpy(request.Extra, "SAMPLE ", 7);
  request.DataLen = (int32_t)strlen(data);
  memcpy(request.Data, data, (size_t)request.DataLen);

  memset(&outcome, 0, sizeof outcome);
  ResetTransaction(&outcome.answer);
  window = DvCreateWindow(OnMessage, &outcome);
  handle = SendTransaction(connection, logon, &request, window);
  if (handle == 0) {
    fprintf(stderr, "no session could be started (the library's log says why)\n");
    return 9;
  }
  while (DvGetMessage(&m)) DvDispatchMessage(&m);
  DvDestroyWindow(window);
  DvReleaseThreadQueue();

  if (outcome.code != DV_ANSWER_READY) {
    printf("final code %d, reason %ld: %s\n", outcome.code, (long)outcome.reason, outcome.why);
    return outcome.code;
  }
  /* The texts come zero-terminated; Number1 and Number2 as in the request. */
  printf("type %s, ident %s, numbers %d %d %d, text \"%s\", data \"%.*s\"\n",
         outcome.answer.MsgType, outcome.answer.Ident, outcome.answer.Number1,
         outcome.answer.Number2, outcome.answer.Number3, outcome.answer.Extra,
         (int)outcome.answer.DataLen, (const char*)outcome.answer.Data);
  return 0;
}
