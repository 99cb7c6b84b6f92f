/* DevAdo32: the transaction client library's C interface.

   A host hands the library a transaction message, a server address and two
   logon texts; the library connects to the transaction server over TCP on a
   worker thread of its own (the message thread), exchanges the transaction
   and keeps the outcome until the host collects it by the session handle.

   Lifetime. The library starts when it is loaded (log folder, "Start"
   record, Devado.ini, message thread) and stops when it is unloaded or the
   process exits; on Windows it stays loaded once loaded (FreeLibrary leaves
   it running) until the process exits. There is no init or exit call to
   make.

   Threads. Every export may be called from any host thread, but never from
   a signal handler, nor from a library constructor. The library copies
   what it is given before the call returns: the host keeps its buffers.
   Calls for different sessions do not interfere; one session is best
   collected by one thread. SendTrans waits while the message thread opens
   the session (no network wait: the connection is made afterwards). State
   notifications are posted to the host's window, so they arrive on the
   thread that owns the window, when that thread takes its messages (its
   message loop, or ReceiveTrans's own pump, see there); the library never
   waits for the host.

   Where the library's thread cannot run (Windows), a call that needs it is
   refused at once, never left to wait, and the session, if any, is left as
   it was. Refused, SendTrans, CSendTrans and SendTransaction return 0;
   ReceiveTrans, CReceiveTrans, AbortSession, CAbortSession,
   GetTransactionAnswer, InitExtended and ModifyTrans return -1;
   GetTransReason returns -1 and writes an empty text; GetVersionText
   returns 0 and writes an empty text. GetVersion,
   ResetTransaction and InitQuorvalentClient always work, WriteToLog
   everywhere but at the exit.
   - Under the loader lock: in a DllMain or a TLS callback, at process or
     thread attach or detach. The log and the debugger output
     (OutputDebugString) say why, GetLastError() gives 1131
     (ERROR_POSSIBLE_DEADLOCK). Call the library once LoadLibrary has
     returned.
   - While another thread holds the loader lock for more than 5 seconds
     when the library starts its thread (the first call of the process):
     the log says so, GetLastError() gives 1460 (ERROR_TIMEOUT); the next
     call waits for the thread again.
   - At the process's exit (a DLL's detach while the process ends, when
     the other threads are gone): every call returns at once, logs nothing
     (a thread the exit stopped may hold the log's lock), WriteToLog
     returns 1, and a refused call leaves 1131 (ERROR_POSSIBLE_DEADLOCK) in
     GetLastError(): the detach runs under the loader lock.

   Result codes, the DV_ constants below: 0 and 2 under way; 1 answer
   ready; 3, 4, 6, 7 failed; 8 no session with that handle; -1 refused (see
   Threads). A receive (ReceiveTrans, CReceiveTrans, GetTransactionAnswer)
   that returns 1, 3, 4, 6 or 7 releases the session: the handle is gone
   and later calls with it return 8 (after 50 seconds for a server below
   protocol version 020117, see ReceiveTrans). One exception:
   GetTransactionAnswer with a null record returns 7 and leaves the session
   as it was, to be collected by a later call. Why a session ended, as a
   number and in words: GetTransReason, before the outcome is collected
   (see there).

   Settings, read once when the library loads (Windows: from the process's
   environment, so that SetEnvironmentVariable before LoadLibrary counts):
   DEVADO_HOME (the folder of Devado.ini and the error texts), DEVADO_LOG_DIR
   (the folder in which the log folder VekLogs is made), DEVADO_ANSWER_TIMEOUT
   (seconds an accepted transaction's answer is awaited) and DEVADO_TICK_MS
   (tests only).

   Windows: DevAdo32.dll is a 32-bit DLL for Windows Vista (6.0) or later.
   Its exports have fixed ordinals, for hosts that import by number:
   SendTrans 1, ReceiveTrans 2, AbortSession 3, CSendTrans 4,
   CReceiveTrans 5, CAbortSession 6, InitExtended 7, ModifyTrans 8,
   InitQuorvalentClient 9, ResetTransaction 10, SendTransaction 11,
   GetTransactionAnswer 12, GetVersion 13, GetVersionText 14, WriteToLog 15,
   GetTransReason 16; exports added later follow them.

   On Windows, this header and <windows.h> may come in either order: kernel32
   has a GetVersion of its own, so the header leaves that name to kernel32
   and declares no prototype of the library's GetVersion there; call it
   through DvGetVersionFn and GetProcAddress(module, "GetVersion"). Every
   export has such a pointer type for hosts that load the library with
   LoadLibrary.

   The same reference, with examples, is the manual page devado32(3). */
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

/* A window that receives the state notifications: an HWND on Windows, a
   DvCreateWindow window on Linux; 0 = none. */
typedef uintptr_t DvWindow;

/* The structured form of a transaction message, byte for byte (1034
   bytes). The host owns it; the library reads or writes it only during a
   call. The message's header is 30 characters: type (3), identification
   (8), three numbers of 4 decimal digits, text (7); then the data. */
#pragma pack(push, 1)
typedef struct TTransRecord {
  char MsgType[4]; /* 3 characters, then a zero byte in an answer */
  char Ident[12];  /* 8 characters, then a zero byte in an answer */
  int32_t Number1; /* 0 to 9999, bytes 11-14 of the request */
  int32_t Number2; /* 0 to 9999, bytes 15-18 (an answer has the two exchanged:
                      GetTransactionAnswer exchanges them back) */
  int32_t Number3; /* 0 to 9999, bytes 19-22 */
  char Extra[8];   /* 7 characters; a first byte of 0 sends 7 spaces */
  int32_t DataLen; /* bytes in Data, 0 to 994 */
  uint8_t Data[994];
} TTransRecord;
#pragma pack(pop)

/* Result codes of the receive and abort functions, and the state codes of
   the notifications (1 to 7). */
enum {
  DV_UNDER_WAY = 0,       /* under way, no progress reported yet */
  DV_ANSWER_READY = 1,    /* the answer is there (final) */
  DV_ACCEPTED = 2,        /* the server took the transaction; answer awaited */
  DV_FAILED = 3,          /* no acknowledgement, or too many refusals (final) */
  DV_CONNECTION_LOST = 4, /* the server closed the connection first (final) */
  DV_NO_CONNECTION = 6,   /* no connection, or the logon refused (final) */
  DV_SERVER_ERROR = 7,    /* error from the server, or exchange unfinished (final) */
  DV_NO_SESSION = 8       /* no session with that handle */
};

/* Why a session ended (GetTransReason), and why SendTrans gave 0 (on
   Windows in GetLastError). Where a socket call failed, the Windows Sockets
   error number: 10061 a refused connection, 10060 timed out, 10054 reset
   by the server, 10065 no route, 10024 too many open files, 10093 the
   socket layer not started, ... Otherwise one of the library's own causes
   below, which have bit 29 set (0x20000000, the bit Windows keeps for
   applications' codes): none of them is ever a socket or system error
   number. The troubleshooting guide (docs/troubleshooting.md) says what to
   check for each. */
enum {
  DV_REASON_ANSWER_READY = 0x20000001,        /* no failure: the session ended with 1 */
  DV_REASON_NO_CONNECTION = 0x20000002,       /* no connection made in time, 4 tries */
  DV_REASON_NO_READY = 0x20000003,            /* connected, but no "READY" in time, 4 tries */
  DV_REASON_LOGON_REFUSED = 0x20000004,       /* the server refused the logon texts */
  DV_REASON_NAK_LIMIT = 0x20000005,           /* "NAK" to the LOGON or transaction 4 times */
  DV_REASON_NO_REPLY = 0x20000006,            /* no reply after 3 "ENQ" (old servers: none) */
  DV_REASON_TRANSACTION_REFUSED = 0x20000007, /* not "ACK" to the transaction (before 020118) */
  DV_REASON_SERVER_ERROR = 0x20000008,        /* "ERROR" or no sound answer from the server */
  DV_REASON_SERVER_ENQ = 0x20000009,          /* "ENQ" from the server 4 times, no progress */
  DV_REASON_ANSWER_TIMEOUT = 0x2000000A,      /* no answer within AnswerTimeout seconds */
  DV_REASON_DAMAGED_FRAMES = 0x2000000B,      /* frames failed their checks (cipher passes?) */
  DV_REASON_ANSWER_TOO_LONG = 0x2000000C,     /* an answer over DV_MAX_MESSAGE bytes */
  DV_REASON_REQUEST_TOO_LONG = 0x2000000D,    /* 1024 bytes leave no room for 020118's sequence */
  DV_REASON_DISCONNECTED = 0x2000000E,        /* the server closed the connection first */
  DV_REASON_ADDRESS = 0x2000000F,             /* no address, or not a dotted IPv4 address */
  DV_REASON_BAD_REQUEST = 0x20000010,         /* null pointer, too long, port outside 1-65535 */
  DV_REASON_ABORTED = 0x20000011,             /* AbortSession (in the log only: handle gone) */
  DV_REASON_LOG_FOLDER = 0x20000012,          /* the log folder cannot be made or written */
  DV_REASON_NOT_STARTED = 0x20000013,         /* the library is not started, or shutting down */
  DV_REASON_LOCAL_FAILURE = 0x20000014,       /* a countdown, window or memory of this system */
  /* The TLS link to the server (TLS on in Devado.ini): 6, no new try. */
  DV_REASON_TLS_CONFIG = 0x20000020,    /* the TLS settings cannot be used */
  DV_REASON_TLS_HANDSHAKE = 0x20000021, /* the TLS handshake failed */
  DV_REASON_TLS_UNTRUSTED = 0x20000022, /* the server's certificate is not trusted */
  DV_REASON_TLS_NAME = 0x20000023,      /* the certificate names another server */
  DV_REASON_TLS_EXPIRED = 0x20000024,   /* the certificate has expired or is not yet valid */
  DV_REASON_TLS_PIN = 0x20000025,       /* the certificate is not the one pinned */
  DV_REASON_TLS_VERSION = 0x20000026    /* no TLS version both sides accept */
};

/* Sizes of the blocks the send functions take. */
enum {
  DV_CONNECTION_SIZE = 56, /* server address text (bytes 0-51), port (52-55) */
  DV_LOGON_SIZE = 44,      /* two zero-terminated logon texts of 22 bytes */
  DV_MAX_MESSAGE = 1024,   /* longest transaction message, and longest answer */
  DV_HEADER_SIZE = 30      /* header of every transaction message */
};

/* Starts a transaction; returns at once with its session handle.
   connection: in, DV_CONNECTION_SIZE bytes: the server's address as a
     zero-terminated dotted IPv4 text ("10.1.2.3"; host names are not
     resolved) in bytes 0-51, the TCP port (1-65535) as a 32-bit
     little-endian integer in bytes 52-55.
   logon: in, DV_LOGON_SIZE bytes: two zero-terminated texts at bytes 0 and
     22, of which at most 21 characters each are sent.
   message, messageLen: in, the transaction message (30-byte header and
     data), 30 to DV_MAX_MESSAGE bytes.
   notifyWnd, notifyMsg: the window that gets a message numbered notifyMsg
     (use 1024 to 32767) at each step, with the state code (1 to 7) as its
     wparam and the handle as its lparam; 0 and 0 for none (then poll).
   Returns the handle (32 or more), or 0 when no session could be started
   (a longer message, a null pointer, the open failed: the log says why,
   and on Windows GetLastError gives the cause, a DV_REASON_ value or a
   Windows Sockets error, as GetTransReason's; or a call refused as
   Threads says, with 1131 or 1460). */
DEVADO_API int32_t DEVADO_CALL SendTrans(const void* connection, const void* logon,
                                         const void* message, uint16_t messageLen,
                                         DvWindow notifyWnd, uint16_t notifyMsg);

/* The outcome of a session, and its answer once there is one.
   handle: in, from SendTrans.
   buffer: out, *bufferLen bytes, the caller's.
   bufferLen: in, the buffer's size in bytes; out, with result 1, the bytes
     copied. An answer longer than the buffer is cut to the buffer's size
     without notice: give DV_MAX_MESSAGE bytes to get every answer whole.
   Returns 0 or 2 while under way (the session remains); 1 with the answer
   copied; 3, 4, 6, 7 failed; 8 no such session; -1 refused (see Threads).
   With 1 to 7 the handle is then no longer valid (a session with a server
   whose protocol version is below 020117 stays 50 seconds more, so a
   second call may return the same code again).
   While under way (0 or 2) it also removes and dispatches, one after the
   other, the calling thread's waiting messages numbered 1024 to 32767 that
   are posted to a window, until none is left, so the host's notification
   handler may run inside this call. Thread messages (posted without a
   window, such as PostThreadMessage's) stay queued for the host's own
   loop, and so does a window message of the same number behind one. A
   ReceiveTrans called by a handler that this pump runs returns its result
   without pumping: the outer call goes on with the next message. */
DEVADO_API int32_t DEVADO_CALL ReceiveTrans(int32_t handle, void* buffer, uint16_t* bufferLen);

/* Ends a session at once, whatever its state and the server's version
   ("Aborted by application" in the log): nothing more goes to the server
   or comes to the host for it, its countdown stops and its connection is
   closed. Returns 0, or 8 when there is no such session; the handle is no
   longer valid afterwards (ReceiveTrans and AbortSession give 8). */
DEVADO_API int32_t DEVADO_CALL AbortSession(int32_t handle);

/* As SendTrans, ReceiveTrans and AbortSession, but always done by this
   library, even when it hands the others to the forwarding library
   Morint32: these are its way to the server. CReceiveTrans dispatches no
   messages: while the session is under way it only looks, and the host's
   messages stay queued; CAbortSession logs "Aborted by Morint" and ends the
   session at once, as AbortSession does. */
DEVADO_API int32_t DEVADO_CALL CSendTrans(const void* connection, const void* logon,
                                          const void* message, uint16_t messageLen,
                                          DvWindow notifyWnd, uint16_t notifyMsg);
DEVADO_API int32_t DEVADO_CALL CReceiveTrans(int32_t handle, void* buffer, uint16_t* bufferLen);
DEVADO_API int32_t DEVADO_CALL CAbortSession(int32_t handle);

/* Handed unchanged to the forwarding library Morint32; their meaning is
   that library's. Return its result, or -1 when it is not loaded or does not
   have the function. */
DEVADO_API int32_t DEVADO_CALL InitExtended(intptr_t value, uint16_t option);
DEVADO_API int32_t DEVADO_CALL ModifyTrans(intptr_t first, intptr_t second, intptr_t third);

/* Sets the notification message number (1024 to 32767) that
   SendTransaction uses for every later send, for the whole process.
   Call it before SendTransaction: until then the number is 0, which posts
   no notifications, and a host that waits for one waits for ever (poll
   GetTransactionAnswer instead). Starts nothing; returns 0. */
DEVADO_API int32_t DEVADO_CALL InitQuorvalentClient(int32_t notifyMessage);

/* The record API: a transaction as a TTransRecord instead of a message.
   ResetTransaction clears a record's fields (the first byte of each text
   and of Data, the numbers and DataLen). */
DEVADO_API void DEVADO_CALL ResetTransaction(TTransRecord* record);

/* Builds the message from record (in; DataLen 0 to 994) and sends it with
   SendTrans to connection and logon (as there), with notifications to
   notifyWnd numbered as InitQuorvalentClient set. Returns the handle, or 0
   (as SendTrans; also when the library could not start its network layer,
   after a message box, on Linux a line on standard error). */
DEVADO_API int32_t DEVADO_CALL SendTransaction(const void* connection, const void* logon,
                                               TTransRecord* record, DvWindow notifyWnd);

/* ReceiveTrans for a record (the same results, the same pump): with result
   1 the answer is split into record (out: texts zero-terminated, Number1
   and Number2 as in the request, DataLen and Data). Any other result leaves
   the record as it was; an answer shorter than the header, or with numbers
   that are not digits, gives 7 and the session is released. A null record
   gives 7 at once, for any handle, and leaves the session as it was. */
DEVADO_API int32_t DEVADO_CALL GetTransactionAnswer(int32_t handle, TTransRecord* record);

/* The library's version: major and minor (out), 2 and 1 for 2.1.17. */
#if !defined(_WIN32) || defined(DEVADO_BUILDING)
DEVADO_API void DEVADO_CALL GetVersion(int32_t* major, int32_t* minor);
#endif

/* The version as text, "QuorvalentClient 2.1.17", followed by CR LF and the
   forwarding library's version line when there is one. Writes at most count
   characters AND a terminating zero: the buffer must hold count + 1 bytes,
   so pass sizeof buffer - 1. Returns the length written (0 when count is 0:
   nothing is written then). */
DEVADO_API uint16_t DEVADO_CALL GetVersionText(char* buffer, uint16_t count);

/* Why a session ended, from its final notification until the outcome is
   collected.
   handle: in, from SendTrans.
   text: out, the cause in words, the line the log has: at most size - 1
     characters and a terminating zero. Nothing is written when size is 0
     (or less), so text may be NULL then: the number alone.
   Returns:
     0   the session is under way (states 0 and 2); text "".
     DV_REASON_ANSWER_READY   it ended with 1: nothing failed.
     a socket error number or another DV_REASON_ value   it failed (3, 4,
         6, 7) for that cause.
     -1  no session with that handle: never issued, collected, or aborted.
   Collecting the outcome (ReceiveTrans with 1 to 7, GetTransactionAnswer)
   releases the session, and its cause with it. So ask first:
   - on the final notification (wparam 1, 3, 4, 6 or 7), GetTransReason
     and then ReceiveTrans, in the handler;
   - polling: while GetTransReason gives 0 the session is under way; once
     it gives anything else the outcome is final and will not change, and
     ReceiveTrans collects it. (ReceiveTrans first would release it.)
   A session of a server below 020117 stays until its delayed release, and
   its cause with it. The handles are those of this library: a forwarding
   library's own are not known here (-1). */
DEVADO_API int32_t DEVADO_CALL GetTransReason(int32_t handle, char* text, int32_t size);

/* Appends one record to today's log file (VekLogs/YYYYMMDD.log in the log
   folder), enciphered as the library's own records.
   name: in, 6 characters such as "MYHOST" (a shorter name brings its zero
     byte and the record is stored in plain).
   data, length: in, the bytes to log, 0 to 65535 of them.
   Returns 0, or 1 when the record was not written (the file could not be
   opened or written, a negative length, the process's exit). */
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
typedef int32_t(DEVADO_CALL* DvInitExtendedFn)(intptr_t value, uint16_t option);
typedef int32_t(DEVADO_CALL* DvModifyTransFn)(intptr_t first, intptr_t second, intptr_t third);
typedef int32_t(DEVADO_CALL* DvInitQuorvalentClientFn)(int32_t notifyMessage);
typedef void(DEVADO_CALL* DvResetTransactionFn)(TTransRecord* record);
typedef int32_t(DEVADO_CALL* DvSendTransactionFn)(const void* connection, const void* logon,
                                                  TTransRecord* record, DvWindow notifyWnd);
typedef int32_t(DEVADO_CALL* DvGetTransactionAnswerFn)(int32_t handle, TTransRecord* record);
typedef void(DEVADO_CALL* DvGetVersionFn)(int32_t* major, int32_t* minor);
typedef uint16_t(DEVADO_CALL* DvGetVersionTextFn)(char* buffer, uint16_t count);
typedef int32_t(DEVADO_CALL* DvWriteToLogFn)(const char* name, const void* data, int32_t length);
typedef int32_t(DEVADO_CALL* DvGetTransReasonFn)(int32_t handle, char* text, int32_t size);

#if !defined(_WIN32)
/* Host windows and message queues (Linux), in the manner of Win32's, so
   that a Linux host receives the notifications. A window belongs to the
   thread that made it; its procedure runs on that thread when the thread's
   loop dispatches a message for it. Each thread has its own queue, made by
   its first use. A loop:

     while (DvGetMessage(&m)) DvDispatchMessage(&m);

   ends when the thread calls DvPostQuitMessage (from a window procedure,
   say, once the last answer is in). To end it from another thread, post a
   message of your own to one of the loop thread's windows and quit there.
   Hosts with a poll() or epoll loop of their own wait on DvQueueFd() and
   take the messages with DvPeekMessage instead. */
typedef struct DvMessage {
  DvWindow window;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
} DvMessage;

typedef intptr_t (*DvWindowProc)(void* context, const DvMessage* message);

/* Makes a window of the calling thread; proc gets context and every
   message dispatched to it. 0 when proc is null. */
DEVADO_API DvWindow DvCreateWindow(DvWindowProc proc, void* context);
/* From any thread; messages still queued for the window are dropped.
   1 when it existed. */
DEVADO_API int DvDestroyWindow(DvWindow window);
/* Queues a message for the window's thread, from any thread; 0 when the
   window does not exist. Window 0 queues a thread message for the calling
   thread itself (as PostMessage with a null window does on Windows): its
   loop gets it with window 0, and DvDispatchMessage does nothing with it. */
DEVADO_API int DvPostMessage(DvWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);
/* Waits for the calling thread's next message; 0 when it is the quit
   message (its wparam: the exit code given to DvPostQuitMessage). */
DEVADO_API int DvGetMessage(DvMessage* message);
/* Queues the quit message for the calling thread: its DvGetMessage then
   returns 0, after the messages queued before it. */
DEVADO_API void DvPostQuitMessage(int exitCode);
/* Takes a waiting message numbered first..last (both 0: any); 0 when none. */
DEVADO_API int DvPeekMessage(DvMessage* message, uint32_t first, uint32_t last, int remove);
/* Runs the procedure of message->window with it, on the calling thread, and
   returns its result. */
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
