/* A Win32 host: <windows.h> first, then the library's header; a hidden
   message-only window gets the state notifications, the final one is
   collected in its window procedure, and PostQuitMessage ends the loop.
   Linked to DevAdo32.dll's import library (-lDevAdo32, or DevAdo32.lib).

   Usage: win32_host PORT [ADDRESS]. Exit status: 0 for an answer, else
   the final code. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "devado32.h"

#define WM_DEVADO (WM_USER + 10)

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DEVADO) { /* wparam: the state, lparam: the handle */
    printf("notification: state %d, session %d\n", (int)wparam, (int)lparam);
    if (wparam != DV_UNDER_WAY && wparam != DV_ACCEPTED) {
      char answer[DV_MAX_MESSAGE];
      char why[256];
      uint16_t len = sizeof answer;
      /* Why it ended, before the outcome is collected and the handle gone. */
      int32_t reason = GetTransReason((int32_t)lparam, why, sizeof why);
      int32_t code = ReceiveTrans((int32_t)lparam, answer, &len);
      if (code == DV_ANSWER_READY) {
        printf("answer: %u bytes \"%.*s\"\n", len, (int)len, answer);
      } else {
        printf("final code %d, reason %ld: %s\n", (int)code, (long)reason, why);
      }
      PostQuitMessage(code == DV_ANSWER_READY ? 0 : code);
    }
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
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
  const char* address = argc > 2 ? argv[2] : "127.0.0.1";
  char version[64];
  int32_t port, major = 0, minor = 0;
  DvGetVersionFn get_version;
  WNDCLASSA window_class;
  HWND window;
  MSG msg;

  if (argc < 2 || strlen(address) > 50) {
    fprintf(stderr, "usage: win32_host PORT [ADDRESS]\n");
    return 2;
  }
  port = atoi(argv[1]);
  strcpy((char*)connection, address);
  memcpy(connection + 52, &port, 4); /* x86 is little-endian */
  strcpy(logon, "clerk");
  strcpy(logon + 22, "secret");

  /* kernel32 has a GetVersion too: the library's comes by GetProcAddress. */
  get_version = (DvGetVersionFn)(void (*)(void))GetProcAddress(GetModuleHandleA("DevAdo32.dll"),
                                                               "GetVersion");
  if (get_version != NULL) get_version(&major, &minor);
  GetVersionText(version, sizeof version - 1); /* it writes a zero byte after */
  printf("library %d.%d: %s\n", (int)major, (int)minor, version);

  memset(&window_class, 0, sizeof window_class);
  window_class.lpfnWndProc = WindowProc;
  window_class.lpszClassName = "DevadoExampleHost";
  RegisterClassA(&window_class);
  window = CreateWindowA("DevadoExampleHost", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);

  if (SendTrans(connection, logon, message, (uint16_t)strlen(message), (DvWindow)window,
                WM_DEVADO) == 0) {
    /* The cause, as GetTransReason numbers them; the log has it in words. */
    fprintf(stderr, "no session could be started: cause %lu (the library's log says why)\n",
            (unsigned long)GetLastError());
    return 9;
  }
  while (GetMessageA(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  DestroyWindow(window);
  return (int)msg.wParam;
}
