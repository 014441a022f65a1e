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
// POSIX, Winsock and Win32 codes on Windows; without a closing full stop,
// "Unknown error" when the system has none.
std::string system_message(int code);

// The system's message for a Win32 code as a whole sentence, with its full
// stop; empty when the system has none. Only the Windows build has it.
std::string system_sentence(int code);

// The IoError of an error code of this platform: its text is the system's
// message as the system words it (on Windows a sentence with its full stop).
IoError io_error(int code);
// The IoError of a failed socket call on this platform, with the code as it
// stands (errno on POSIX, WSAGetLastError on Windows).
IoError last_socket_error();
// The IoError of the calling thread's last failed system call (errno on
// POSIX, GetLastError on Windows).
IoError last_system_error();

}  // namespace pavrel::os
