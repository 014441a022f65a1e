// The socket calls of POSIX.

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "os/socket_calls.hpp"
#include "pavrel/core/os/io_error.hpp"
#include "pavrel/core/os/socket.hpp"
#include "socket_headers.hpp"

namespace pavrel::os::socket_calls {

namespace {

IoResult<void> check(int result) {
  if (result != 0) return std::unexpected(last_socket_error());
  return {};
}

}  // namespace

void ensure_started() {}
void close(NativeSocket s) { ::close(system_socket(s)); }
int last_code() { return errno; }
bool interrupted() { return errno == EINTR; }
// The system already ends the stream: a read after the shutdown gives 0.
bool read_ended_by_shutdown(int) { return false; }
bool would_block_on_connect(int code) { return code == EINPROGRESS; }
int timed_out_code() { return ETIMEDOUT; }
int address_in_use_code() { return EADDRINUSE; }
int send_flags() { return MSG_NOSIGNAL; }  // a closed peer is an error value, not a signal
// Per call, so that the other handles to the connection stay blocking.
int ready_send_flags() { return MSG_NOSIGNAL | MSG_DONTWAIT; }
bool would_block(int code) { return code == EAGAIN || code == EWOULDBLOCK; }

IoResult<void> set_option_bytes(NativeSocket s, int level, int name, const void* value, std::size_t size) {
  return check(setsockopt(system_socket(s), level, name, value, static_cast<SockLen>(size)));
}

IoResult<NativeSocket> open(int family) {
  const int s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return std::unexpected(last_socket_error());
  return native_socket(s);
}

IoResult<void> set_blocking(NativeSocket s, bool blocking) {
  const int flags = fcntl(system_socket(s), F_GETFL, 0);
  if (flags < 0) return std::unexpected(last_socket_error());
  return check(fcntl(system_socket(s), F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)));
}

// SO_REUSEADDR only lets a port in TIME_WAIT be bound again; a listening
// port stays ours.
IoResult<void> hold_port(NativeSocket s) { return set_option(s, SOL_SOCKET, SO_REUSEADDR, int{1}); }

IoResult<int> wait_connected(NativeSocket s, std::chrono::nanoseconds timeout) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  pollfd entry{system_socket(s), POLLOUT, 0};
  int ready;
  do {
    ready = poll(&entry, 1, static_cast<int>(std::min<long long>(ms, 1'000'000'000)));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return std::unexpected(last_socket_error());
  if (ready == 0) return ETIMEDOUT;
  int error = 0;
  SockLen length = sizeof error;
  if (getsockopt(system_socket(s), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  return error;
}

IoResult<void> set_timeout(NativeSocket s, int name, std::optional<std::chrono::nanoseconds> timeout) {
  timeval tv{0, 0};  // zero: no time-out
  if (timeout) {
    const auto us = std::max<long long>(std::chrono::ceil<std::chrono::microseconds>(*timeout).count(), 1);
    tv.tv_sec = static_cast<time_t>(us / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
  }
  return set_option(s, SOL_SOCKET, name, tv);
}

IoResult<void> set_keepalive_times(NativeSocket s) {
  if (auto idle = set_option(s, IPPROTO_TCP, TCP_KEEPIDLE, int{3}); !idle) return idle;
  if (auto interval = set_option(s, IPPROTO_TCP, TCP_KEEPINTVL, int{1}); !interval) return interval;
  return set_option(s, IPPROTO_TCP, TCP_KEEPCNT, int{3});
}

IoResult<NativeSocket> duplicate(NativeSocket s) {
  const int copy = fcntl(system_socket(s), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(last_socket_error());
  return native_socket(copy);
}

IoResult<void> shutdown_both(NativeSocket s) { return check(::shutdown(system_socket(s), SHUT_RDWR)); }

IoResult<void> shutdown_send(NativeSocket s) { return check(::shutdown(system_socket(s), SHUT_WR)); }

namespace {

// Whether the socket is ready for `events` within the time-out; a signal
// that cuts the wait short reads as not ready.
IoResult<bool> wait_for(NativeSocket s, short events, std::chrono::milliseconds timeout) {
  const auto ms = std::max<long long>(timeout.count(), 0);
  pollfd entry{system_socket(s), events, 0};
  const int ready = poll(&entry, 1, static_cast<int>(std::min<long long>(ms, 1'000'000'000)));
  if (ready < 0 && errno == EINTR) return false;
  if (ready < 0) return std::unexpected(last_socket_error());
  return ready > 0;
}

}  // namespace

IoResult<bool> wait_readable(NativeSocket s, std::chrono::milliseconds timeout) { return wait_for(s, POLLIN, timeout); }

IoResult<bool> wait_writable(NativeSocket s, std::chrono::milliseconds timeout) { return wait_for(s, POLLOUT, timeout); }

IoResult<NativeSocket> accept(NativeSocket s) {
  for (;;) {
    sockaddr_storage address{};
    SockLen length = sizeof address;
    const int accepted = ::accept4(system_socket(s), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (accepted < 0 && errno == EINTR) continue;
    if (accepted < 0) return std::unexpected(last_socket_error());
    return native_socket(accepted);
  }
}

}  // namespace pavrel::os::socket_calls

namespace pavrel::os {

IoResult<std::vector<SocketAddress>> resolve(const std::string& host, std::uint16_t port) {
  const std::string service = std::to_string(port);
  std::vector<SocketAddress> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int result = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (result != 0) {
    if (result == EAI_SYSTEM) return std::unexpected(last_socket_error());
    return std::unexpected(IoError{IoKind::Other, gai_strerror(result), std::nullopt});
  }
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) out.emplace_back(at->ai_addr, at->ai_addrlen);
  freeaddrinfo(found);
  return out;
}

}  // namespace pavrel::os
