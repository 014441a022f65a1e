#include "pavrel/core/os/socket.hpp"

#include <algorithm>
#include <cstring>

#include "pavrel/core/os/io_error.hpp"
#include "os/socket_calls.hpp"
// The system's socket headers: the build takes posix/ or win32/.
#include "socket_headers.hpp"

namespace pavrel::os {

namespace calls = socket_calls;

namespace {

constexpr int kBacklog = 128;

}  // namespace

SocketAddress::SocketAddress(const void* address, std::size_t length) {
  length_ = std::min(length, storage_.size());
  std::memcpy(storage_.data(), address, length_);
}

int SocketAddress::family() const { return reinterpret_cast<const sockaddr*>(storage_.data())->sa_family; }
bool SocketAddress::is_ipv6() const { return family() == AF_INET6; }

Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoSocket; }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kNoSocket;
  }
  return *this;
}

Socket::~Socket() { close(); }

void Socket::close() {
  if (handle_ != kNoSocket) {
    calls::close(handle_);
    handle_ = kNoSocket;
  }
}

IoResult<Socket> Socket::connect(const SocketAddress& address, std::chrono::nanoseconds timeout) {
  auto opened = calls::open(address.family());
  if (!opened) return std::unexpected(std::move(opened.error()));
  Socket socket(*opened);
  if (auto done = socket.set_blocking(false); !done) return std::unexpected(std::move(done.error()));
  if (::connect(system_socket(socket.handle_), static_cast<const sockaddr*>(address.data()),
                static_cast<SockLen>(address.size())) != 0) {
    const int code = calls::last_code();
    if (!calls::would_block_on_connect(code)) return std::unexpected(io_error(code));
    auto finished = calls::wait_connected(socket.handle_, timeout);
    if (!finished) return std::unexpected(std::move(finished.error()));
    if (*finished != 0) return std::unexpected(io_error(*finished));
  }
  if (auto done = socket.set_blocking(true); !done) return std::unexpected(std::move(done.error()));
  return socket;
}

IoResult<std::size_t> Socket::read(std::span<std::uint8_t> buffer) {
  const int length = static_cast<int>(std::min<std::size_t>(buffer.size(), 0x7fffffff));
  for (;;) {
    const auto got = ::recv(system_socket(handle_), reinterpret_cast<char*>(buffer.data()), length, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (calls::interrupted()) continue;
    if (calls::read_ended_by_shutdown(calls::last_code())) return 0;
    return std::unexpected(last_socket_error());
  }
}

IoResult<void> Socket::write_all(std::span<const std::uint8_t> bytes) { return write_all_until(bytes, std::nullopt); }

IoResult<void> Socket::write_all_until(std::span<const std::uint8_t> bytes,
                                       std::optional<std::chrono::steady_clock::time_point> deadline) {
  while (!bytes.empty()) {
    if (deadline) {
      // A send that moves some bytes returns early and the next one would
      // start a fresh time-out: give each only the time that is left.
      const auto now = std::chrono::steady_clock::now();
      if (now >= *deadline) return std::unexpected(io_error(calls::timed_out_code()));
      if (auto set = set_write_timeout(*deadline - now); !set) return set;
    }
    const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7fffffff));
    const auto sent =
        ::send(system_socket(handle_), reinterpret_cast<const char*>(bytes.data()), length, calls::send_flags());
    if (sent < 0) {
      if (calls::interrupted()) continue;
      return std::unexpected(last_socket_error());
    }
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return {};
}

IoResult<bool> Socket::wait_readable(std::chrono::milliseconds timeout) {
  return calls::wait_readable(handle_, timeout);
}

IoResult<bool> Socket::wait_writable(std::chrono::milliseconds timeout) {
  return calls::wait_writable(handle_, timeout);
}

IoResult<std::size_t> Socket::write_ready(std::span<const std::uint8_t> bytes) {
  const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7fffffff));
  for (;;) {
    const auto sent = ::send(system_socket(handle_), reinterpret_cast<const char*>(bytes.data()), length,
                             calls::ready_send_flags());
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (calls::interrupted()) continue;
    if (calls::would_block(calls::last_code())) return 0;
    return std::unexpected(last_socket_error());
  }
}

IoResult<void> Socket::set_read_timeout(std::optional<std::chrono::nanoseconds> timeout) {
  return calls::set_timeout(handle_, SO_RCVTIMEO, timeout);
}

IoResult<void> Socket::set_write_timeout(std::optional<std::chrono::nanoseconds> timeout) {
  return calls::set_timeout(handle_, SO_SNDTIMEO, timeout);
}

IoResult<void> Socket::set_nodelay() { return calls::set_option(handle_, IPPROTO_TCP, TCP_NODELAY, int{1}); }

IoResult<void> Socket::set_keepalive() {
  if (auto on = calls::set_option(handle_, SOL_SOCKET, SO_KEEPALIVE, int{1}); !on) return on;
  return calls::set_keepalive_times(handle_);
}

IoResult<Socket> Socket::duplicate() const {
  auto copy = calls::duplicate(handle_);
  if (!copy) return std::unexpected(std::move(copy.error()));
  return Socket(*copy);
}

IoResult<void> Socket::shutdown_both() { return calls::shutdown_both(handle_); }

IoResult<void> Socket::shutdown_send() { return calls::shutdown_send(handle_); }

IoResult<std::uint16_t> Socket::local_port() const {
  sockaddr_storage address{};
  SockLen length = sizeof address;
  if (getsockname(system_socket(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

IoResult<SocketAddress> Socket::local_address() const {
  sockaddr_storage address{};
  SockLen length = sizeof address;
  if (getsockname(system_socket(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  return SocketAddress(&address, static_cast<std::size_t>(length));
}

IoResult<SocketAddress> Socket::peer_address() const {
  sockaddr_storage address{};
  SockLen length = sizeof address;
  if (getpeername(system_socket(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  return SocketAddress(&address, static_cast<std::size_t>(length));
}

IoResult<void> Socket::set_blocking(bool blocking) { return calls::set_blocking(handle_, blocking); }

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
  auto opened = calls::open(address.family());
  if (!opened) return std::unexpected(std::move(opened.error()));
  Socket socket(*opened);
  if (auto done = calls::hold_port(*opened); !done) return std::unexpected(std::move(done.error()));
  if (address.is_ipv6()) {
    if (auto done = calls::set_option(*opened, IPPROTO_IPV6, IPV6_V6ONLY, int{1}); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  if (::bind(system_socket(*opened), static_cast<const sockaddr*>(address.data()),
             static_cast<SockLen>(address.size())) != 0 ||
      ::listen(system_socket(*opened), SOMAXCONN) != 0) {
    return std::unexpected(last_socket_error());
  }
  return Listener(std::move(socket));
}

namespace {

ListenFailure listen_failure(IoError error, bool at_listen) {
  const bool in_use = error.os_code && *error.os_code == calls::address_in_use_code();
  return ListenFailure{std::move(error), in_use, at_listen};
}

std::expected<Socket, ListenFailure> bound_socket(const SocketAddress& address, bool v6only) {
  auto opened = calls::open(address.family());
  if (!opened) return std::unexpected(listen_failure(std::move(opened.error()), false));
  Socket socket(*opened);
  if (auto done = calls::hold_port(*opened); !done) {
    return std::unexpected(listen_failure(std::move(done.error()), false));
  }
  if (address.is_ipv6()) {
    if (auto done = calls::set_option(*opened, IPPROTO_IPV6, IPV6_V6ONLY, int{v6only ? 1 : 0}); !done) {
      return std::unexpected(listen_failure(std::move(done.error()), false));
    }
  }
  if (::bind(system_socket(*opened), static_cast<const sockaddr*>(address.data()),
             static_cast<SockLen>(address.size())) != 0) {
    return std::unexpected(listen_failure(last_socket_error(), false));
  }
  if (::listen(system_socket(*opened), kBacklog) != 0) {
    return std::unexpected(listen_failure(last_socket_error(), true));
  }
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

IoResult<void> Listener::set_nonblocking() { return socket_.set_blocking(false); }

IoResult<bool> Listener::wait_for_connection(std::chrono::milliseconds timeout) {
  return calls::wait_readable(socket_.native(), timeout);
}

IoResult<SocketAddress> Listener::local_address() const { return socket_.local_address(); }

IoResult<Socket> Listener::accept() {
  auto accepted = calls::accept(socket_.native());
  if (!accepted) return std::unexpected(std::move(accepted.error()));
  return Socket(*accepted);
}

}  // namespace pavrel::os
