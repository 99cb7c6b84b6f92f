/* DevAdo32: the transaction client library's C interface.

   Windows hosts that include <windows.h> must include it before this header:
   kernel32 has a GetVersion of its own, so this header then leaves out the
   prototype of the library's GetVersion; call it through DvGetVersionFn and
   GetProcAddress(module, "GetVersion"). Every export has such a pointer type
   for hosts that load the library with LoadLibrary. */
#ifndef DEVADO32_H
#define DEVADO32_H

#include <stdint.h>

#if defined(_WIN32)
#define DEVADO_CALL __stdcall
/* The library's module-definition file names its exports: marking them here
   too would export each twice, decorated and undecorated. */
#if defined(DEVADO_BUILDING)
#define DEVADO_API
#else
#define DEVADO_API __declspec(dllimport)
#endif
#else
#define DEVADO_CALL
#define DEVADO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A window that receives the state notifications: 0 = none. */
typedef uintptr_t DvWindow;

/* The structured form of a transaction message, byte for byte. */
#pragma pack(push, 1)
typedef struct TTransRecord {
  char MsgType[4]; /* 3 characters, then a zero byte in an answer */
  char Ident[12];  /* 8 characters, then a zero byte in an answer */
  int32_t Number1; /* 0 to 9999 */
  int32_t Number2;
  int32_t Number3;
  char Extra[8];   /* 7 characters; a first byte of 0 sends 7 spaces */
  int32_t DataLen; /* 0 to 994 */
  uint8_t Data[994];
} TTransRecord;
#pragma pack(pop)

/* Result codes of the receive and abort functions. */
enum {
  DV_UNDER_WAY = 0,
  DV_ANSWER_READY = 1,
  DV_ACCEPTED = 2,
  DV_FAILED = 3,
  DV_CONNECTION_LOST = 4,
  DV_NO_CONNECTION = 6,
  DV_SERVER_ERROR = 7,
  DV_NO_SESSION = 8
};

/* connection: 56 bytes (address text in bytes 0-51, port as a 32-bit
   little-endian integer in bytes 52-55); logon: 44 bytes (two zero-terminated
   texts of 22 bytes); message: at most 1024 bytes. Returns the session
   handle (32 or more), or 0 when no session could be started. */
DEVADO_API int32_t DEVADO_CALL SendTrans(const void* connection, const void* logon,
                                         const void* message, uint16_t messageLen,
                                         DvWindow notifyWnd, uint16_t notifyMsg);
DEVADO_API int32_t DEVADO_CALL ReceiveTrans(int32_t handle, void* buffer, uint16_t* bufferLen);
DEVADO_API int32_t DEVADO_CALL AbortSession(int32_t handle);
DEVADO_API int32_t DEVADO_CALL CSendTrans(const void* connection, const void* logon,
                                          const void* message, uint16_t messageLen,
                                          DvWindow notifyWnd, uint16_t notifyMsg);
DEVADO_API int32_t DEVADO_CALL CReceiveTrans(int32_t handle, void* buffer, uint16_t* bufferLen);
DEVADO_API int32_t DEVADO_CALL CAbortSession(int32_t handle);
DEVADO_API int32_t DEVADO_CALL InitExtended(intptr_t a, uint16_t b);
DEVADO_API int32_t DEVADO_CALL ModifyTrans(intptr_t a, intptr_t b, intptr_t c);
DEVADO_API int32_t DEVADO_CALL InitQuorvalentClient(int32_t notifyMessage);

DEVADO_API void DEVADO_CALL ResetTransaction(TTransRecord* record);
DEVADO_API int32_t DEVADO_CALL SendTransaction(const void* connection, const void* logon,
                                               TTransRecord* record, DvWindow notifyWnd);
DEVADO_API int32_t DEVADO_CALL GetTransactionAnswer(int32_t handle, TTransRecord* record);

#if !defined(_WINBASE_)
DEVADO_API void DEVADO_CALL GetVersion(int32_t* major, int32_t* minor);
#endif
DEVADO_API uint16_t DEVADO_CALL GetVersionText(char* buffer, uint16_t count);

DEVADO_API int32_t DEVADO_CALL WriteToLog(const char* name, const void* data, int32_t length);

/* Pointer types of the exports, for GetProcAddress or dlsym. */
typedef int32_t(DEVADO_CALL* DvSendTransFn)(const void* connection, const void* logon,
                                            const void* message, uint16_t messageLen,
                                            DvWindow notifyWnd, uint16_t notifyMsg);
typedef int32_t(DEVADO_CALL* DvReceiveTransFn)(int32_t handle, void* buffer, uint16_t* bufferLen);
typedef int32_t(DEVADO_CALL* DvAbortSessionFn)(int32_t handle);
typedef int32_t(DEVADO_CALL* DvCSendTransFn)(const void* connection, const void* logon,
                                             const void* message, uint16_t messageLen,
                                             DvWindow notifyWnd, uint16_t notifyMsg);
typedef int32_t(DEVADO_CALL* DvCReceiveTransFn)(int32_t handle, void* buffer, uint16_t* bufferLen);
typedef int32_t(DEVADO_CALL* DvCAbortSessionFn)(int32_t handle);
typedef int32_t(DEVADO_CALL* DvInitExtendedFn)(intptr_t a, uint16_t b);
typedef int32_t(DEVADO_CALL* DvModifyTransFn)(intptr_t a, intptr_t b, intptr_t c);
typedef int32_t(DEVADO_CALL* DvInitQuorvalentClientFn)(int32_t notifyMessage);
typedef void(DEVADO_CALL* DvResetTransactionFn)(TTransRecord* record);
typedef int32_t(DEVADO_CALL* DvSendTransactionFn)(const void* connection, const void* logon,
                                                  TTransRecord* record, DvWindow notifyWnd);
typedef int32_t(DEVADO_CALL* DvGetTransactionAnswerFn)(int32_t handle, TTransRecord* record);
typedef void(DEVADO_CALL* DvGetVersionFn)(int32_t* major, int32_t* minor);
typedef uint16_t(DEVADO_CALL* DvGetVersionTextFn)(char* buffer, uint16_t count);
typedef int32_t(DEVADO_CALL* DvWriteToLogFn)(const char* name, const void* data, int32_t length);

#if !defined(_WIN32)
/* Host windows and message queues (Linux). A window belongs to the thread
   that made it; its procedure runs on that thread when the thread's loop
   dispatches a message for it. */
typedef struct DvMessage {
  DvWindow window;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
} DvMessage;

typedef intptr_t (*DvWindowProc)(void* context, const DvMessage* message);

DEVADO_API DvWindow DvCreateWindow(DvWindowProc proc, void* context);
DEVADO_API int DvDestroyWindow(DvWindow window);
DEVADO_API int DvPostMessage(DvWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);
/* Waits for the calling thread's next message; 0 when it is the quit message. */
DEVADO_API int DvGetMessage(DvMessage* message);
/* Takes a waiting message numbered first..last (both 0: any); 0 when none. */
DEVADO_API int DvPeekMessage(DvMessage* message, uint32_t first, uint32_t last, int remove);
DEVADO_API intptr_t DvDispatchMessage(const DvMessage* message);
/* Waits up to timeoutMs for a message; 1 when one is waiting. */
DEVADO_API int DvWaitMessage(uint32_t timeoutMs);
/* A file descriptor that is readable while the calling thread has messages
   waiting, for hosts with their own poll/epoll loop. */
DEVADO_API int DvQueueFd(void);
/* Releases the calling thread's queue, windows and timers. */
DEVADO_API void DvReleaseThreadQueue(void);
#endif

#ifdef __cplusplus
}
#endif

#endif /* DEVADO32_H */
