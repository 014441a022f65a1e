// The socket calls of Winsock.

#include <algorithm>

#include "os/socket_calls.hpp"
#include "pavrel/core/os/io_error.hpp"
#include "pavrel/core/os/socket.hpp"
#include "socket_headers.hpp"
#include "wide_text.hpp"

#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16
#endif

namespace pavrel::os::socket_calls {

namespace {

IoResult<void> check(int result) {
  if (result != 0) return std::unexpected(last_socket_error());
  return {};
}

// select rather than WSAPoll: older WSAPoll never reports a refused connect.
int select_one(SOCKET s, bool for_writing, long long ms) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  return for_writing ? select(0, nullptr, &ready, &failed, &tv) : select(0, &ready, nullptr, nullptr, &tv);
}

}  // namespace

void ensure_started() {
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  (void)started;
}

void close(NativeSocket s) { closesocket(system_socket(s)); }
int last_code() { return WSAGetLastError(); }
bool interrupted() { return false; }
// The blocked read that shutdown_both cancels ends with "operation aborted";
// one begun after the shutdown, with WSAESHUTDOWN.
bool read_ended_by_shutdown(int code) { return code == WSA_OPERATION_ABORTED || code == WSAESHUTDOWN; }
bool would_block_on_connect(int code) { return code == WSAEWOULDBLOCK; }
int timed_out_code() { return WSAETIMEDOUT; }
int address_in_use_code() { return WSAEADDRINUSE; }
int send_flags() { return 0; }
// Winsock has no flag for it; a send on a socket that select found writable
// takes the whole buffer into the system's own without waiting for the peer.
int ready_send_flags() { return 0; }
bool would_block(int code) { return code == WSAEWOULDBLOCK; }

IoResult<void> set_option_bytes(NativeSocket s, int level, int name, const void* value, std::size_t size) {
  return check(setsockopt(system_socket(s), level, name, static_cast<const char*>(value), static_cast<SockLen>(size)));
}

IoResult<NativeSocket> open(int family) {
  ensure_started();
  const SOCKET s =
      WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected(last_socket_error());
  return native_socket(s);
}

IoResult<void> set_blocking(NativeSocket s, bool blocking) {
  u_long mode = blocking ? 0 : 1;
  return check(ioctlsocket(system_socket(s), FIONBIO, &mode));
}

// No other socket may bind the port while we hold it, whatever its options
// (SO_REUSEADDR here would let another program steal it).
IoResult<void> hold_port(NativeSocket s) { return set_option(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, int{1}); }

IoResult<int> wait_connected(NativeSocket s, std::chrono::nanoseconds timeout) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  const int ready = select_one(system_socket(s), true, ms);
  if (ready < 0) return std::unexpected(last_socket_error());
  if (ready == 0) return WSAETIMEDOUT;
  int error = 0;
  SockLen length = sizeof error;
  if (getsockopt(system_socket(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  return error;
}

IoResult<void> set_timeout(NativeSocket s, int name, std::optional<std::chrono::nanoseconds> timeout) {
  DWORD ms = 0;  // 0: no time-out
  if (timeout) {
    const auto whole = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
    ms = static_cast<DWORD>(std::clamp<long long>(whole, 1, 0x7fffffff));
  }
  return set_option(s, SOL_SOCKET, name, ms);
}

IoResult<void> set_keepalive_times(NativeSocket s) {
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = 3000;
  values.keepaliveinterval = 1000;
  DWORD returned = 0;
  if (WSAIoctl(system_socket(s), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
               nullptr) != 0) {
    return std::unexpected(last_socket_error());
  }
  // Windows before 10 version 1703 (and Wine) lack the probe count; there
  // the system's own count applies, with the idle time and interval above.
  if (auto count = set_option(s, IPPROTO_TCP, TCP_KEEPCNT, DWORD{3});
      !count && count.error().os_code != WSAENOPROTOOPT) {
    return count;
  }
  return {};
}

IoResult<NativeSocket> duplicate(NativeSocket s) {
  WSAPROTOCOL_INFOW info{};
  if (WSADuplicateSocketW(system_socket(s), GetCurrentProcessId(), &info) != 0) {
    return std::unexpected(last_socket_error());
  }
  const SOCKET copy = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (copy == INVALID_SOCKET) return std::unexpected(last_socket_error());
  return native_socket(copy);
}

IoResult<void> shutdown_both(NativeSocket s) {
  auto shut = check(::shutdown(system_socket(s), SD_BOTH));
  // A shutdown fails every read begun after it but does not wake one already
  // blocked on the handle (measured under Wine 8: the read waited on until
  // the peer closed); cancelling the handle's I/O does, at once, and leaves
  // the handle open.
  (void)CancelIoEx(reinterpret_cast<HANDLE>(system_socket(s)), nullptr);
  return shut;
}

IoResult<void> shutdown_send(NativeSocket s) { return check(::shutdown(system_socket(s), SD_SEND)); }

IoResult<bool> wait_readable(NativeSocket s, std::chrono::milliseconds timeout) {
  const int ready = select_one(system_socket(s), false, std::max<long long>(timeout.count(), 0));
  if (ready < 0) return std::unexpected(last_socket_error());
  return ready > 0;
}

IoResult<bool> wait_writable(NativeSocket s, std::chrono::milliseconds timeout) {
  const int ready = select_one(system_socket(s), true, std::max<long long>(timeout.count(), 0));
  if (ready < 0) return std::unexpected(last_socket_error());
  return ready > 0;
}

IoResult<NativeSocket> accept(NativeSocket s) {
  sockaddr_storage address{};
  SockLen length = sizeof address;
  const SOCKET accepted = ::accept(system_socket(s), reinterpret_cast<sockaddr*>(&address), &length);
  if (accepted == INVALID_SOCKET) return std::unexpected(last_socket_error());
  // A socket accepted on Windows inherits the listener's non-blocking mode
  // and its handle is inheritable.
  SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
  if (auto done = set_blocking(native_socket(accepted), true); !done) {
    closesocket(accepted);
    return std::unexpected(std::move(done.error()));
  }
  return native_socket(accepted);
}

}  // namespace pavrel::os::socket_calls

namespace pavrel::os {

IoResult<std::vector<SocketAddress>> resolve(const std::string& host, std::uint16_t port) {
  socket_calls::ensure_started();
  const std::string service = std::to_string(port);
  std::vector<SocketAddress> out;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* found = nullptr;
  const int result = GetAddrInfoW(widen(host).c_str(), widen(service).c_str(), &hints, &found);
  if (result != 0) return std::unexpected(io_error(result));
  for (const ADDRINFOW* at = found; at != nullptr; at = at->ai_next) out.emplace_back(at->ai_addr, at->ai_addrlen);
  FreeAddrInfoW(found);
  return out;
}

}  // namespace pavrel::os
