// Asynchronous TCP/IPv4 sockets in the manner of Windows Sockets 1.1: calls
// return -1 (kSocketError) on failure and LastSocketError() gives the code in
// the Windows Sockets numbering; AsyncSelect makes the socket non-blocking and
// posts its events to a window.
#pragma once

#include <cstdint>

#include "platform/socket_errors.h"
#include "platform/window.h"

namespace devado::platform {

using Socket = intptr_t;
inline constexpr Socket kInvalidSocket = -1;
inline constexpr int kSocketError = -1;

// Event bits; a notification's lparam holds the event in its low 16 bits and
// the error code in its high 16 bits.
inline constexpr int32_t kFdRead = 1;
inline constexpr int32_t kFdWrite = 2;
inline constexpr int32_t kFdOob = 4;
inline constexpr int32_t kFdAccept = 8;
inline constexpr int32_t kFdConnect = 16;
inline constexpr int32_t kFdClose = 32;

inline constexpr uint32_t kInaddrNone = 0xFFFFFFFF;

// Starts the socket layer (0 on success, else an error code). Calls nest:
// each successful start needs one CleanupSockets.
int StartSockets(uint16_t version);
int CleanupSockets();

// The error code of the calling thread's last failed socket call.
int LastSocketError();
void SetLastSocketError(int code);

Socket CreateSocket();  // TCP over IPv4
int CloseSocket(Socket s);
// Closes the socket abortively: what is still unsent is dropped and the peer
// gets a reset instead of an orderly end.
int ResetSocket(Socket s);

// Posts `message` to `window` for each event in `events`; the socket becomes
// non-blocking. A read notification is posted once per arrival: the next one
// only after the owner has called Recv (Windows Sockets' re-enabling rule).
// Events 0 stops the notifications.
int AsyncSelect(Socket s, Window window, uint32_t message, int32_t events);

// Address and port in network byte order. A non-blocking connect fails with
// kWsaEWouldBlock and completes with a kFdConnect notification.
int Connect(Socket s, uint32_t address, uint16_t port);
int Bind(Socket s, uint32_t address, uint16_t port);
int Listen(Socket s, int backlog);
Socket Accept(Socket s);
// The local port (host byte order) a bound socket was given; 0 on failure.
uint16_t LocalPort(Socket s);

int Send(Socket s, const void* data, int len);
int Recv(Socket s, void* data, int len);
// The number of bytes that a Recv would return at once (FIONREAD).
int PendingBytes(Socket s, uint32_t* count);

// Dotted-decimal IPv4 text to an address in network byte order, or
// kInaddrNone; no name lookup.
uint32_t InetAddr(const char* text);
uint16_t Htons(uint16_t value);

}  // namespace devado::platform
