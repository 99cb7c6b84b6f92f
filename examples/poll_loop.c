/* A Linux host with a poll() loop of its own, as a program with other
   descriptors to watch has: it waits on DvQueueFd() beside them and takes
   the library's notifications with DvPeekMessage when it is readable.
   Here the other descriptor is standard input: a line "abort" ends the
   session early (AbortSession), as does a minute without an outcome, the
   host's own time limit.

   Usage: poll_loop PORT. Exit status: 0 for an answer, else the final
   code; 10 when nothing came within a minute; 11 when aborted from the
   input. */
#include <devado32.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { WM_DEVADO = 1034 };

struct Session {
  int32_t handle;
  int32_t code; /* -1 while under way */
};

static intptr_t OnMessage(void* context, const DvMessage* m) {
  struct Session* s = (struct Session*)context;
  char answer[DV_MAX_MESSAGE];
  char why[256];
  uint16_t len = sizeof answer;
  int32_t reason;
  if (m->message != WM_DEVADO || m->wparam == DV_UNDER_WAY || m->wparam == DV_ACCEPTED) return 0;
  /* Why it ended, before the outcome is collected and the handle is gone. */
  reason = GetTransReason(s->handle, why, sizeof why);
  s->code = ReceiveTrans(s->handle, answer, &len);
  if (s->code == DV_ANSWER_READY) {
    printf("answer: \"%.*s\"\n", (int)len, answer);
  } else {
    printf("final code %d, reason %ld: %s\n", (int)s->code, (long)reason, why);
  }
  return 0;
}

int main(int argc, char** argv) {
  unsigned char connection[DV_CONNECTION_SIZE] = {0};
  char logon[DV_LOGON_SIZE] = {0};
  const char* message =
      "a40"
      "00004711"
      "0012"
      "0034"
      "0001"
      "SAMPLE "
      "payment 12.50 EUR";
  struct Session session = {0, -1};
  struct pollfd fds[2];
  int32_t port;
  DvWindow window;
  int i, input_open = 1;

  if (argc != 2) {
    fprintf(stderr, "usage: poll_loop PORT\n");
    return 2;
  }
  port = atoi(argv[1]);
  strcpy((char*)connection, "127.0.0.1");
  for (i = 0; i < 4; ++i) connection[52 + i] = (unsigned char)(port >> (8 * i));
  strcpy(logon, "clerk");
  strcpy(logon + 22, "secret");

  window = DvCreateWindow(OnMessage, &session);
  session.handle =
      SendTrans(connection, logon, message, (uint16_t)strlen(message), window, WM_DEVADO);
  if (session.handle == 0) {
    fprintf(stderr, "no session could be started (the library's log says why)\n");
    return 9;
  }
  fds[0].fd = DvQueueFd(); /* readable while this thread has messages */
  fds[0].events = POLLIN;
  fds[1].fd = STDIN_FILENO;
  fds[1].events = POLLIN;
  while (session.code < 0) {
    DvMessage m;
    /* Only as long as standard input is open: at its end it stays readable. */
    int ready = poll(fds, input_open ? 2 : 1, 60000);
    if (ready == 0) {
      /* The host's own limit: the session ends at once, and nothing more
         comes for it. */
      AbortSession(session.handle);
      fprintf(stderr, "no outcome within a minute: aborted\n");
      return 10;
    }
    if (ready > 0 && input_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      char line[64];
      ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
      if (n <= 0) {
        input_open = 0;
      } else if (strncmp(line, "abort", 5) == 0) {
        printf("abort: %d\n", AbortSession(session.handle));
        /* The handle is gone with it: -1 here, 8 from ReceiveTrans. */
        printf("after the abort: reason %d\n", (int)GetTransReason(session.handle, NULL, 0));
        return 11;
      }
    }
    while (DvPeekMessage(&m, 0, 0, 1)) DvDispatchMessage(&m);
  }
  DvDestroyWindow(window);
  DvReleaseThreadQueue();
  return session.code == DV_ANSWER_READY ? 0 : session.code;
}
