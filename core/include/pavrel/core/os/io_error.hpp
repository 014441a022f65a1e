#pragma once
// Turns operating-system error codes into IoError values: the kind that
// decides how a connection reports the failure, and the system's own text.

#include "pavrel/base/io_error.hpp"

namespace pavrel::os {

// Pure classifications, the same on every build so both can be tested
// anywhere.
IoKind classify_errno(int code);
IoKind classify_winsock(int code);

// The system's message for an error code of this platform: errno values on
// POSIX, Winsock and Win32 codes on Windows.
std::string system_message(int code);

// The IoError of a failed socket call on this platform, with the code as it
// stands (errno on POSIX, WSAGetLastError on Windows).
IoError io_error(int code);
IoError last_socket_error();

// End of stream while more bytes were awaited.
IoError unexpected_eof();

}  // namespace pavrel::os
