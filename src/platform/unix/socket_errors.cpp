/*
 * Translates a system errno value into the Windows Sockets error numbering, one case per known
 * value. Several system values fold into one code: EACCES with EPERM, EMFILE with ENFILE,
 * ECONNRESET with EPIPE, and ENOBUFS with ENOMEM. Zero stays zero, so a success passed in comes
 * back as success. Any value not listed becomes kWsaEInval.
 */
#include "platform/unix/socket_errors.h"

#include <cerrno>

#include "platform/socket_errors.h"

namespace devado::platform::detail {

int WsaErrorOf(int system_error) {
  switch (system_error) {
    case 0:
      return 0;
    case EINTR:
      return kWsaEIntr;
    case EBADF:
      return kWsaEBadF;
    case EACCES:
    case EPERM:
      return kWsaEAcces;
    case EFAULT:
      return kWsaEFault;
    case EINVAL:
      return kWsaEInval;
    // Both the per-process and the system-wide descriptor table being full report as too many open
    // files.
    case EMFILE:
    case ENFILE:
      return kWsaEMFile;
    // On Linux EAGAIN has the same value as EWOULDBLOCK, so this one case covers both, and a
    // separate EAGAIN case would not compile.
    case EWOULDBLOCK:
      return kWsaEWouldBlock;
    case EINPROGRESS:
      return kWsaEInProgress;
    case EALREADY:
      return kWsaEAlready;
    case ENOTSOCK:
      return kWsaENotSock;
    case EDESTADDRREQ:
      return kWsaEDestAddrReq;
    case EMSGSIZE:
      return kWsaEMsgSize;
    case EPROTOTYPE:
      return kWsaEProtoType;
    case ENOPROTOOPT:
      return kWsaENoProtoOpt;
    case EPROTONOSUPPORT:
      return kWsaEProtoNoSupport;
    case ESOCKTNOSUPPORT:
      return kWsaESocktNoSupport;
    case EOPNOTSUPP:
      return kWsaEOpNotSupp;
    case EPFNOSUPPORT:
      return kWsaEPfNoSupport;
    case EAFNOSUPPORT:
      return kWsaEAfNoSupport;
    case EADDRINUSE:
      return kWsaEAddrInUse;
    case EADDRNOTAVAIL:
      return kWsaEAddrNotAvail;
    case ENETDOWN:
      return kWsaENetDown;
    case ENETUNREACH:
      return kWsaENetUnreach;
    case ENETRESET:
      return kWsaENetReset;
    case ECONNABORTED:
      return kWsaEConnAborted;
    case ECONNRESET:
    case EPIPE:  // the peer has gone: Windows Sockets reports a reset
      return kWsaEConnReset;
    case ENOBUFS:
    case ENOMEM:
      return kWsaENoBufs;
    case EISCONN:
      return kWsaEIsConn;
    case ENOTCONN:
      return kWsaENotConn;
    case ESHUTDOWN:
      return kWsaEShutdown;
    case ETOOMANYREFS:
      return kWsaETooManyRefs;
    case ETIMEDOUT:
      return kWsaETimedOut;
    case ECONNREFUSED:
      return kWsaEConnRefused;
    case ELOOP:
      return kWsaELoop;
    case ENAMETOOLONG:
      return kWsaENameTooLong;
    case EHOSTDOWN:
      return kWsaEHostDown;
    case EHOSTUNREACH:
      return kWsaEHostUnreach;
    case ENOTEMPTY:
      return kWsaENotEmpty;
    case EUSERS:
      return kWsaEUsers;
    case EDQUOT:
      return kWsaEDQuot;
    case ESTALE:
      return kWsaEStale;
    case EREMOTE:
      return kWsaERemote;
    default:
      return kWsaEInval;  // no closer code: the call was not valid in this state
  }
}

}  // namespace devado::platform::detail
