// Socket error codes in the Windows Sockets numbering, with their texts: the
// one table from which the backends take the numbers they report and the
// layers above the words of their messages.
#pragma once

namespace devado::platform {

// X(name, number, text) for every code.
#define DEVADO_SOCKET_ERRORS(X)                                                 \
  X(kWsaEIntr, 10004, "Interrupted system call")                                \
  X(kWsaEBadF, 10009, "Bad file number")                                        \
  X(kWsaEAcces, 10013, "Permission denied")                                     \
  X(kWsaEFault, 10014, "Bad address")                                           \
  X(kWsaEInval, 10022, "Invalid argument")                                      \
  X(kWsaEMFile, 10024, "Too many open files")                                   \
  X(kWsaEWouldBlock, 10035, "Operation would block")                            \
  X(kWsaEInProgress, 10036, "Operation now in progress")                        \
  X(kWsaEAlready, 10037, "Operation, already in progress")                      \
  X(kWsaENotSock, 10038, "Socket operation on non-socket")                      \
  X(kWsaEDestAddrReq, 10039, "Destination address required")                    \
  X(kWsaEMsgSize, 10040, "Message too long")                                    \
  X(kWsaEProtoType, 10041, "Protocol wrong type for socket")                    \
  X(kWsaENoProtoOpt, 10042, "Bad protocol option")                              \
  X(kWsaEProtoNoSupport, 10043, "Protocol not supported")                       \
  X(kWsaESocktNoSupport, 10044, "Socket type not supported")                    \
  X(kWsaEOpNotSupp, 10045, "Operation not supported on socket")                 \
  X(kWsaEPfNoSupport, 10046, "Protocol family not supported")                   \
  X(kWsaEAfNoSupport, 10047, "Address family not supported by protocol family") \
  X(kWsaEAddrInUse, 10048, "Address already in use")                            \
  X(kWsaEAddrNotAvail, 10049, "Can't assign requested address")                 \
  X(kWsaENetDown, 10050, "Network is down")                                     \
  X(kWsaENetUnreach, 10051, "Network is unreachable")                           \
  X(kWsaENetReset, 10052, "Net dropped connection or reset")                    \
  X(kWsaEConnAborted, 10053, "Software caused connection abort")                \
  X(kWsaEConnReset, 10054, "Connection reset by peer")                          \
  X(kWsaENoBufs, 10055, "No buffer space available")                            \
  X(kWsaEIsConn, 10056, "Socket is already connected")                          \
  X(kWsaENotConn, 10057, "Socket is not connected")                             \
  X(kWsaEShutdown, 10058, "Can't send after socket shutdown")                   \
  X(kWsaETooManyRefs, 10059, "Too many references, can't splice")               \
  X(kWsaETimedOut, 10060, "Connection timed out")                               \
  X(kWsaEConnRefused, 10061, "Connection refused")                              \
  X(kWsaELoop, 10062, "Too many levels of symbolic links")                      \
  X(kWsaENameTooLong, 10063, "File name too long")                              \
  X(kWsaEHostDown, 10064, "Host is down")                                       \
  X(kWsaEHostUnreach, 10065, "No Route to Host")                                \
  X(kWsaENotEmpty, 10066, "Directory not empty")                                \
  X(kWsaEProcLim, 10067, "Too many processes")                                  \
  X(kWsaEUsers, 10068, "Too many users")                                        \
  X(kWsaEDQuot, 10069, "Disc Quota Exceeded")                                   \
  X(kWsaEStale, 10070, "Stale NFS file handle")                                 \
  X(kWsaERemote, 10071, "Too many levels of remote in path")                    \
  X(kWsaSysNotReady, 10091, "Network SubSystem is unavailable")                 \
  X(kWsaVerNotSupported, 10092, "WINSOCK DLL Version out of range")             \
  X(kWsaNotInitialised, 10093, "Successful WSASTARTUP not yet performed")       \
  X(kWsaEDiscon, 10101, "Socket Disconnected")                                  \
  X(kWsaHostNotFound, 11001, "Host not found")                                  \
  X(kWsaTryAgain, 11002, "Non-Authoritative Host not found")                    \
  X(kWsaNoRecovery, 11003, "Non-Recoverable errors: FORMERR, REFUSED, NOTIMP")  \
  X(kWsaNoData, 11004, "Valid name, no data record of requested type")

// Unscoped, with int as its base, so each code converts to int by itself and compares with the
// values of LastSocketError() and SetLastSocketError() without a cast. Its enumerators sit
// directly in devado::platform, so names such as kWsaEWouldBlock are written without the enum's
// name.
enum SocketErrorCode : int {
// name is an enumerator, which cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define DEVADO_SOCKET_ERROR_CODE(name, number, text) name = number,
  // Expands to one "name = number," per table row, so a row added to DEVADO_SOCKET_ERRORS gives an
  // enumerator and a text together. The comma after the last row is allowed in an enum. The
  // numbers are not contiguous (10004, then 10009, with gaps up to 11001), so each value is set
  // explicitly instead of counted.
  DEVADO_SOCKET_ERRORS(DEVADO_SOCKET_ERROR_CODE)
#undef DEVADO_SOCKET_ERROR_CODE
};

// The text of a code; null for a number without one.
constexpr const char* SocketErrorCodeText(int code) {
  // Uses a switch and not an array indexed by code, since the numbers are sparse between 10004 and
  // 11004. Being constexpr, it can run at compile time. For example, SocketErrorCodeText(10061)
  // gives "Connection refused", while 10005, which falls between two rows, reaches the default.
  switch (code) {
// Each row becomes "case name: return text;". The enum would accept two rows with the same number,
// but here they would make duplicate case labels, so a number entered twice makes the build fail.
#define DEVADO_SOCKET_ERROR_TEXT(name, number, text) \
  case name:                                         \
    return text;
    // Each enumerator converts to int for the comparison, so a plain error number from any backend
    // can be passed in.
    DEVADO_SOCKET_ERRORS(DEVADO_SOCKET_ERROR_TEXT)
#undef DEVADO_SOCKET_ERROR_TEXT
    default:
      // Numbers outside the table, 0 and negatives included, give null, so a caller must check
      // before using the text.
      return nullptr;
  }
}

}  // namespace devado::platform
