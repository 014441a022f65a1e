#include "pavrel/core/os/io_error.hpp"

#include <cerrno>

namespace pavrel::os {

IoKind classify_errno(int code) {
  switch (code) {
    case ECONNRESET:
      return IoKind::ConnectionReset;
    case ECONNABORTED:
      return IoKind::ConnectionAborted;
    case EPIPE:
      return IoKind::BrokenPipe;
    case ETIMEDOUT:
      return IoKind::TimedOut;
    default:
      break;
  }
  // EAGAIN and EWOULDBLOCK may or may not be one value.
  if (code == EAGAIN || code == EWOULDBLOCK) return IoKind::WouldBlock;
  return IoKind::Other;
}

IoKind classify_winsock(int code) {
  // Winsock and Win32 codes are fixed numbers; written out so that the
  // classification can be checked on every build.
  switch (code) {
    case 10054:  // WSAECONNRESET
    case 10052:  // WSAENETRESET
      return IoKind::ConnectionReset;
    case 10053:  // WSAECONNABORTED
      return IoKind::ConnectionAborted;
    case 10058:  // WSAESHUTDOWN: the socket's sending half is shut
    case 109:    // ERROR_BROKEN_PIPE
    case 232:    // ERROR_NO_DATA
      return IoKind::BrokenPipe;
    case 10101:  // WSAEDISCON: graceful shutdown in progress
    case 38:     // ERROR_HANDLE_EOF
      return IoKind::UnexpectedEof;
    case 10035:  // WSAEWOULDBLOCK
      return IoKind::WouldBlock;
    case 10060:  // WSAETIMEDOUT
    case 1460:   // ERROR_TIMEOUT
      return IoKind::TimedOut;
    default:
      return IoKind::Other;
  }
}

}  // namespace pavrel::os
