/* A host application in C: sends one transaction to the simulator on
   127.0.0.1:PORT through the installed library, follows the notifications on
   a window of its own and checks the answer. Exit status 0 when the answer
   is the one the simulator builds. */
#include <devado32.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kNotify = 1034 };

struct Notes {
  int count;
  uintptr_t states[8];
};

static intptr_t OnMessage(void* context, const DvMessage* m) {
  struct Notes* notes = (struct Notes*)context;
  if (m->message == kNotify && notes->count < 8) notes->states[notes->count++] = m->wparam;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: host PORT\n");
    return 2;
  }
  const int32_t port = atoi(argv[1]);
  uint8_t connection[56] = {0};
  strcpy((char*)connection, "127.0.0.1");
  for (int i = 0; i < 4; ++i) connection[52 + i] = (uint8_t)(port >> (8 * i));
  char logon[44] = {0};
  strcpy(logon, "clerk");
  strcpy(logon + 22, "secret");
  /* One string per field of the record, as the header lists them. */
  /* clang-format off */
  const char* message = "a40" "00004711" "0012" "0034" "0001" "SAMPLE " "payment 12.50 EUR";
  const char* expected = "A40" "00004711" "0034" "0012" "0001" "ANSWER " "OK:RUE 05.21 tnemyap";
  /* clang-format on */

  struct Notes notes = {0, {0}};
  const DvWindow window = DvCreateWindow(OnMessage, &notes);
  const int32_t handle =
      SendTrans(connection, logon, message, (uint16_t)strlen(message), window, kNotify);
  if (handle < 32) {
    fprintf(stderr, "host: no session (%d)\n", handle);
    return 1;
  }
  char answer[1024];
  uint16_t len = 0;
  int32_t code = 0;
  const time_t deadline = time(NULL) + 120;
  for (;;) {
    DvMessage m;
    while (DvPeekMessage(&m, 0, 0, 1)) DvDispatchMessage(&m);
    len = sizeof answer;
    code = ReceiveTrans(handle, answer, &len);
    if (code != DV_UNDER_WAY && code != DV_ACCEPTED) break;
    if (time(NULL) > deadline) {
      AbortSession(handle);
      fprintf(stderr, "host: no outcome in time\n");
      return 1;
    }
    DvWaitMessage(200);
  }
  DvDestroyWindow(window);
  DvReleaseThreadQueue();

  int32_t major = 0, minor = 0;
  GetVersion(&major, &minor);
  printf("library %d.%d, session %d, final code %d, %d notifications\n", major, minor, handle, code,
         notes.count);
  if (code != DV_ANSWER_READY || len != strlen(expected) || memcmp(answer, expected, len) != 0) {
    fprintf(stderr, "host: final code %d, answer \"%.*s\"\n", code, (int)len, answer);
    return 1;
  }
  if (notes.count < 1 || notes.states[notes.count - 1] != DV_ANSWER_READY) {
    fprintf(stderr, "host: no notification of the answer\n");
    return 1;
  }
  printf("answer: %.*s\n", (int)len, answer);
  return 0;
}
