#pragma once
// The socket calls that differ between POSIX and Winsock, under one set of
// names: posix/socket.cpp and win32/socket.cpp define them, socket.cpp
// builds sockets and listeners on them.

#include <chrono>
#include <cstddef>
#include <optional>

#include "pavrel/core/os/native_socket.hpp"

namespace pavrel::os::socket_calls {

// Starts the socket library once, the first time any socket call needs it.
void ensure_started();
void close(NativeSocket s);
// The error code of the last failed socket call.
int last_code();
// The last call was cut short by a signal and is to be made again.
bool interrupted();
// A read failed with this code because this side shut the connection down
// (a read it woke, or one begun after): the end of the stream, as POSIX
// systems report it.
bool read_ended_by_shutdown(int code);
// A non-blocking connect that goes on in the background.
bool would_block_on_connect(int code);
int timed_out_code();
int address_in_use_code();
// The flags of every send.
int send_flags();
// The flags of a send that takes what fits and never waits for the peer.
int ready_send_flags();
// A call failed with this code only because it would have had to wait.
bool would_block(int code);

IoResult<void> set_option_bytes(NativeSocket s, int level, int name, const void* value, std::size_t size);
template <class T>
IoResult<void> set_option(NativeSocket s, int level, int name, const T& value) {
  return set_option_bytes(s, level, name, &value, sizeof value);
}

// A TCP socket of the family that no child process inherits.
IoResult<NativeSocket> open(int family);
IoResult<void> set_blocking(NativeSocket s, bool blocking);
// Holds a listening port so that no other program can take it over.
IoResult<void> hold_port(NativeSocket s);
// Waits until a non-blocking connect has finished or the time is up; the
// connect's own error code (0 on success).
IoResult<int> wait_connected(NativeSocket s, std::chrono::nanoseconds timeout);
// SO_RCVTIMEO or SO_SNDTIMEO; nothing for no time-out.
IoResult<void> set_timeout(NativeSocket s, int name, std::optional<std::chrono::nanoseconds> timeout);
// The keep-alive idle time, interval and probe count, with keep-alive on.
IoResult<void> set_keepalive_times(NativeSocket s);
IoResult<NativeSocket> duplicate(NativeSocket s);
IoResult<void> shutdown_both(NativeSocket s);
IoResult<void> shutdown_send(NativeSocket s);
// Whether a connection waits on the listening socket within the time-out.
IoResult<bool> wait_readable(NativeSocket s, std::chrono::milliseconds timeout);
// Whether a send would take bytes (or fail at once) within the time-out.
IoResult<bool> wait_writable(NativeSocket s, std::chrono::milliseconds timeout);
// The next connection, blocking and not inheritable.
IoResult<NativeSocket> accept(NativeSocket s);

}  // namespace pavrel::os::socket_calls
