#include "pavrel/core/os/socket.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "pavrel/core/os/io_error.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include "wide_text.hpp"
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace pavrel::os {

namespace {

#ifdef _WIN32
#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16
#endif
constexpr NativeSocket kInvalid = INVALID_SOCKET;
using SockLen = int;
int close_native(NativeSocket s) { return closesocket(s); }
bool would_block_on_connect(int code) { return code == WSAEWOULDBLOCK; }
int last_code() { return WSAGetLastError(); }
constexpr int kTimedOutCode = WSAETIMEDOUT;
constexpr int kAddressInUseCode = WSAEADDRINUSE;

// Winsock is started once, the first time any socket call needs it.
void ensure_started() {
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  (void)started;
}

#else
constexpr NativeSocket kInvalid = -1;
using SockLen = socklen_t;
int close_native(NativeSocket s) { return ::close(s); }
bool would_block_on_connect(int code) { return code == EINPROGRESS; }
int last_code() { return errno; }
constexpr int kTimedOutCode = ETIMEDOUT;
constexpr int kAddressInUseCode = EADDRINUSE;
void ensure_started() {}
#endif

IoResult<void> check(int result) {
  if (result != 0) return std::unexpected(last_socket_error());
  return {};
}

template <class T>
IoResult<void> set_option(NativeSocket s, int level, int name, const T& value) {
  return check(setsockopt(s, level, name, reinterpret_cast<const char*>(&value), static_cast<SockLen>(sizeof value)));
}

IoResult<void> set_blocking(NativeSocket s, bool blocking) {
#ifdef _WIN32
  u_long mode = blocking ? 0 : 1;
  return check(ioctlsocket(s, FIONBIO, &mode));
#else
  const int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0) return std::unexpected(last_socket_error());
  return check(fcntl(s, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)));
#endif
}

constexpr int kBacklog = 128;

// Windows: no other socket may bind the port while we hold it, whatever its
// options (SO_REUSEADDR there would let another program steal it). POSIX:
// SO_REUSEADDR only lets a port in TIME_WAIT be bound again; a listening
// port stays ours.
IoResult<void> hold_port(NativeSocket s) {
#ifdef _WIN32
  return set_option(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, int{1});
#else
  return set_option(s, SOL_SOCKET, SO_REUSEADDR, int{1});
#endif
}

IoResult<NativeSocket> open_socket(int family) {
  ensure_started();
#ifdef _WIN32
  const NativeSocket s = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                    WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
#else
  const NativeSocket s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
#endif
  if (s == kInvalid) return std::unexpected(last_socket_error());
  return s;
}

// Waits until a non-blocking connect has finished or the time is up;
// returns the connect's own error code (0 on success).
IoResult<int> wait_connected(NativeSocket s, std::chrono::nanoseconds timeout) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
#ifdef _WIN32
  // select rather than WSAPoll: older WSAPoll never reports a refused connect.
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  const int ready = select(0, nullptr, &writable, &failed, &tv);
#else
  pollfd entry{s, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&entry, 1, static_cast<int>(std::min<long long>(ms, 1'000'000'000)));
  } while (ready < 0 && errno == EINTR);
#endif
  if (ready < 0) return std::unexpected(last_socket_error());
  if (ready == 0) return kTimedOutCode;
  int error = 0;
  SockLen length = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  return error;
}

IoResult<void> set_timeout(NativeSocket s, int name, std::optional<std::chrono::nanoseconds> timeout) {
#ifdef _WIN32
  DWORD ms = 0;  // 0: no time-out
  if (timeout) {
    const auto whole = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
    ms = static_cast<DWORD>(std::clamp<long long>(whole, 1, 0x7fffffff));
  }
  return set_option(s, SOL_SOCKET, name, ms);
#else
  timeval tv{0, 0};  // zero: no time-out
  if (timeout) {
    const auto us = std::max<long long>(std::chrono::ceil<std::chrono::microseconds>(*timeout).count(), 1);
    tv.tv_sec = static_cast<time_t>(us / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
  }
  return set_option(s, SOL_SOCKET, name, tv);
#endif
}

}  // namespace

SocketAddress::SocketAddress(const void* address, std::size_t length) {
  length_ = std::min(length, storage_.size());
  std::memcpy(storage_.data(), address, length_);
}

int SocketAddress::family() const { return reinterpret_cast<const sockaddr*>(storage_.data())->sa_family; }
bool SocketAddress::is_ipv6() const { return family() == AF_INET6; }

IoResult<std::vector<SocketAddress>> resolve(const std::string& host, std::uint16_t port) {
  ensure_started();
  const std::string service = std::to_string(port);
  std::vector<SocketAddress> out;
#ifdef _WIN32
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* found = nullptr;
  const int result = GetAddrInfoW(widen(host).c_str(), widen(service).c_str(), &hints, &found);
  if (result != 0) return std::unexpected(io_error(result));
  for (const ADDRINFOW* at = found; at != nullptr; at = at->ai_next) out.emplace_back(at->ai_addr, at->ai_addrlen);
  FreeAddrInfoW(found);
#else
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
#endif
  return out;
}

Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kInvalid;
  }
  return *this;
}

Socket::~Socket() { close(); }

bool Socket::is_open() const { return handle_ != kInvalid; }

void Socket::close() {
  if (handle_ != kInvalid) {
    close_native(handle_);
    handle_ = kInvalid;
  }
}

IoResult<Socket> Socket::connect(const SocketAddress& address, std::chrono::nanoseconds timeout) {
  auto opened = open_socket(address.family());
  if (!opened) return std::unexpected(std::move(opened.error()));
  Socket socket(*opened);
  if (auto done = socket.set_blocking(false); !done) return std::unexpected(std::move(done.error()));
  if (::connect(socket.handle_, static_cast<const sockaddr*>(address.data()), static_cast<SockLen>(address.size())) !=
      0) {
    const int code = last_code();
    if (!would_block_on_connect(code)) return std::unexpected(io_error(code));
    auto finished = wait_connected(socket.handle_, timeout);
    if (!finished) return std::unexpected(std::move(finished.error()));
    if (*finished != 0) return std::unexpected(io_error(*finished));
  }
  if (auto done = socket.set_blocking(true); !done) return std::unexpected(std::move(done.error()));
  return socket;
}

IoResult<std::size_t> Socket::read(std::span<std::uint8_t> buffer) {
  const int length = static_cast<int>(std::min<std::size_t>(buffer.size(), 0x7fffffff));
  for (;;) {
    const auto got = ::recv(handle_, reinterpret_cast<char*>(buffer.data()), length, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
#ifndef _WIN32
    if (errno == EINTR) continue;
#endif
    return std::unexpected(last_socket_error());
  }
}

IoResult<void> Socket::write_all(std::span<const std::uint8_t> bytes) { return write_all_until(bytes, std::nullopt); }

IoResult<void> Socket::write_all_until(std::span<const std::uint8_t> bytes,
                                       std::optional<std::chrono::steady_clock::time_point> deadline) {
#ifdef _WIN32
  constexpr int flags = 0;
#else
  constexpr int flags = MSG_NOSIGNAL;  // a closed peer is an error value, not a signal
#endif
  while (!bytes.empty()) {
    if (deadline) {
      // A send that moves some bytes returns early and the next one would
      // start a fresh time-out: give each only the time that is left.
      const auto now = std::chrono::steady_clock::now();
      if (now >= *deadline) return std::unexpected(io_error(kTimedOutCode));
      if (auto set = set_write_timeout(*deadline - now); !set) return set;
    }
    const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7fffffff));
    const auto sent = ::send(handle_, reinterpret_cast<const char*>(bytes.data()), length, flags);
    if (sent < 0) {
#ifndef _WIN32
      if (errno == EINTR) continue;
#endif
      return std::unexpected(last_socket_error());
    }
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return {};
}

IoResult<void> Socket::set_read_timeout(std::optional<std::chrono::nanoseconds> timeout) {
  return set_timeout(handle_, SO_RCVTIMEO, timeout);
}

IoResult<void> Socket::set_write_timeout(std::optional<std::chrono::nanoseconds> timeout) {
  return set_timeout(handle_, SO_SNDTIMEO, timeout);
}

IoResult<void> Socket::set_nodelay() { return set_option(handle_, IPPROTO_TCP, TCP_NODELAY, int{1}); }

IoResult<void> Socket::set_keepalive() {
  if (auto on = set_option(handle_, SOL_SOCKET, SO_KEEPALIVE, int{1}); !on) return on;
#ifdef _WIN32
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = 3000;
  values.keepaliveinterval = 1000;
  DWORD returned = 0;
  if (WSAIoctl(handle_, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr) != 0) {
    return std::unexpected(last_socket_error());
  }
  // Windows before 10 version 1703 (and Wine) lack the probe count; there
  // the system's own count applies, with the idle time and interval above.
  if (auto count = set_option(handle_, IPPROTO_TCP, TCP_KEEPCNT, DWORD{3});
      !count && count.error().os_code != WSAENOPROTOOPT) {
    return count;
  }
  return {};
#else
  if (auto idle = set_option(handle_, IPPROTO_TCP, TCP_KEEPIDLE, int{3}); !idle) return idle;
  if (auto interval = set_option(handle_, IPPROTO_TCP, TCP_KEEPINTVL, int{1}); !interval) return interval;
  return set_option(handle_, IPPROTO_TCP, TCP_KEEPCNT, int{3});
#endif
}

IoResult<Socket> Socket::duplicate() const {
#ifdef _WIN32
  WSAPROTOCOL_INFOW info{};
  if (WSADuplicateSocketW(handle_, GetCurrentProcessId(), &info) != 0) return std::unexpected(last_socket_error());
  const NativeSocket copy = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
#else
  const NativeSocket copy = fcntl(handle_, F_DUPFD_CLOEXEC, 0);
#endif
  if (copy == kInvalid) return std::unexpected(last_socket_error());
  return Socket(copy);
}

IoResult<void> Socket::shutdown_both() {
#ifdef _WIN32
  return check(::shutdown(handle_, SD_BOTH));
#else
  return check(::shutdown(handle_, SHUT_RDWR));
#endif
}

IoResult<std::uint16_t> Socket::local_port() const {
  sockaddr_storage address{};
  SockLen length = sizeof address;
  if (getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

IoResult<SocketAddress> Socket::local_address() const {
  sockaddr_storage address{};
  SockLen length = sizeof address;
  if (getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  return SocketAddress(&address, static_cast<std::size_t>(length));
}

IoResult<SocketAddress> Socket::peer_address() const {
  sockaddr_storage address{};
  SockLen length = sizeof address;
  if (getpeername(handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  return SocketAddress(&address, static_cast<std::size_t>(length));
}

IoResult<void> Socket::set_blocking(bool blocking) { return pavrel::os::set_blocking(handle_, blocking); }

SocketAddress socket_address(std::span<const std::uint8_t> ip, std::uint16_t port) {
  if (ip.size() == 16) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&v6.sin6_addr, ip.data(), 16);
    return SocketAddress(&v6, sizeof v6);
  }
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  if (ip.size() == 4) std::memcpy(&v4.sin_addr, ip.data(), 4);
  return SocketAddress(&v4, sizeof v4);
}

std::optional<IpAndPort> ip_and_port(const SocketAddress& address) {
  if (address.family() == AF_INET6 && address.size() >= sizeof(sockaddr_in6)) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, address.data(), sizeof v6);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v6.sin6_addr);
    return IpAndPort{std::vector<std::uint8_t>(bytes, bytes + 16), ntohs(v6.sin6_port)};
  }
  if (address.family() == AF_INET && address.size() >= sizeof(sockaddr_in)) {
    sockaddr_in v4{};
    std::memcpy(&v4, address.data(), sizeof v4);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v4.sin_addr);
    return IpAndPort{std::vector<std::uint8_t>(bytes, bytes + 4), ntohs(v4.sin_port)};
  }
  return std::nullopt;
}

IoResult<Listener> Listener::bind(const SocketAddress& address) {
  auto opened = open_socket(address.family());
  if (!opened) return std::unexpected(std::move(opened.error()));
  Socket socket(*opened);
  if (auto done = hold_port(*opened); !done) return std::unexpected(std::move(done.error()));
  if (address.is_ipv6()) {
    if (auto done = set_option(*opened, IPPROTO_IPV6, IPV6_V6ONLY, int{1}); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  if (::bind(*opened, static_cast<const sockaddr*>(address.data()), static_cast<SockLen>(address.size())) != 0 ||
      ::listen(*opened, SOMAXCONN) != 0) {
    return std::unexpected(last_socket_error());
  }
  return Listener(std::move(socket));
}

namespace {

ListenFailure listen_failure(IoError error, bool at_listen) {
  const bool in_use = error.os_code && *error.os_code == kAddressInUseCode;
  return ListenFailure{std::move(error), in_use, at_listen};
}

std::expected<Socket, ListenFailure> bound_socket(const SocketAddress& address, bool v6only) {
  auto opened = open_socket(address.family());
  if (!opened) return std::unexpected(listen_failure(std::move(opened.error()), false));
  Socket socket(*opened);
  if (auto done = hold_port(*opened); !done) return std::unexpected(listen_failure(std::move(done.error()), false));
  if (address.is_ipv6()) {
    if (auto done = set_option(*opened, IPPROTO_IPV6, IPV6_V6ONLY, int{v6only ? 1 : 0}); !done) {
      return std::unexpected(listen_failure(std::move(done.error()), false));
    }
  }
  if (::bind(*opened, static_cast<const sockaddr*>(address.data()), static_cast<SockLen>(address.size())) != 0) {
    return std::unexpected(listen_failure(last_socket_error(), false));
  }
  if (::listen(*opened, kBacklog) != 0) return std::unexpected(listen_failure(last_socket_error(), true));
  return socket;
}

}  // namespace

std::expected<Listener, ListenFailure> Listener::open_any(ListenFamily family, std::uint16_t port) {
  const std::array<std::uint8_t, 16> zeros{};
  const bool v6 = family == ListenFamily::ipv6_dual_stack;
  auto socket = bound_socket(socket_address(std::span(zeros).first(v6 ? 16 : 4), port), false);
  if (!socket) return std::unexpected(std::move(socket.error()));
  return Listener(std::move(*socket));
}

std::expected<Listener, ListenFailure> Listener::open(const SocketAddress& address) {
  auto socket = bound_socket(address, true);
  if (!socket) return std::unexpected(std::move(socket.error()));
  return Listener(std::move(*socket));
}

IoResult<void> Listener::set_nonblocking() { return set_blocking(socket_.native(), false); }

IoResult<bool> Listener::wait_for_connection(std::chrono::milliseconds timeout) {
  const auto ms = std::max<long long>(timeout.count(), 0);
#ifdef _WIN32
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket_.native(), &readable);
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  const int ready = select(0, &readable, nullptr, nullptr, &tv);
#else
  pollfd entry{socket_.native(), POLLIN, 0};
  const int ready = poll(&entry, 1, static_cast<int>(std::min<long long>(ms, 1'000'000'000)));
  if (ready < 0 && errno == EINTR) return false;
#endif
  if (ready < 0) return std::unexpected(last_socket_error());
  return ready > 0;
}

IoResult<SocketAddress> Listener::local_address() const { return socket_.local_address(); }

IoResult<Socket> Listener::accept() {
  for (;;) {
    sockaddr_storage address{};
    SockLen length = sizeof address;
#ifdef _WIN32
    const NativeSocket s = ::accept(socket_.native(), reinterpret_cast<sockaddr*>(&address), &length);
    if (s == kInvalid) return std::unexpected(last_socket_error());
    Socket accepted(s);
    // A socket accepted on Windows inherits the listener's non-blocking mode
    // and its handle is inheritable.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    if (auto done = accepted.set_blocking(true); !done) return std::unexpected(std::move(done.error()));
    return accepted;
#else
    const NativeSocket s =
        ::accept4(socket_.native(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (s < 0 && errno == EINTR) continue;
    if (s == kInvalid) return std::unexpected(last_socket_error());
    return Socket(s);
#endif
  }
}

}  // namespace pavrel::os
