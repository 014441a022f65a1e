#pragma once
// Blocking TCP sockets, one interface for POSIX and Winsock: resolving,
// connecting under a time-out, the options of a peer socket, read and write
// time-outs, a second handle for a writing thread, and a shutdown that wakes
// a reader blocked on another handle.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pavrel/base/io_error.hpp"
#include "pavrel/core/os/native_socket.hpp"

namespace pavrel::os {

// A resolved address with its port, in the system's own form.
class SocketAddress {
 public:
  SocketAddress() = default;
  SocketAddress(const void* address, std::size_t length);

  [[nodiscard]] const void* data() const { return storage_.data(); }
  [[nodiscard]] std::size_t size() const { return length_; }
  [[nodiscard]] int family() const;
  [[nodiscard]] bool is_ipv6() const;

 private:
  alignas(8) std::array<unsigned char, 128> storage_{};
  std::size_t length_ = 0;
};

// The host text (a name or an IP address literal) and port through the
// system's resolver, in the resolver's order.
IoResult<std::vector<SocketAddress>> resolve(const std::string& host, std::uint16_t port);

// An IPv4 (4 bytes) or IPv6 (16 bytes) address with its port; IPv6 with flow
// information and scope 0.
SocketAddress socket_address(std::span<const std::uint8_t> ip, std::uint16_t port);

// The IP address of a socket address (4 or 16 bytes) and its port; nothing
// for another family.
struct IpAndPort {
  std::vector<std::uint8_t> ip;
  std::uint16_t port = 0;
};
std::optional<IpAndPort> ip_and_port(const SocketAddress& address);

class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket handle) : handle_(handle) {}
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  // One connection attempt that gives up after the time-out.
  static IoResult<Socket> connect(const SocketAddress& address, std::chrono::nanoseconds timeout);

  [[nodiscard]] NativeSocket native() const { return handle_; }
  void close();

  // Up to buffer.size() bytes; 0 means the peer ended the stream.
  IoResult<std::size_t> read(std::span<std::uint8_t> buffer);
  // Every byte, or the error that stopped it.
  IoResult<void> write_all(std::span<const std::uint8_t> bytes);
  // Every byte before the deadline, however slowly the peer reads: the time
  // left becomes the write time-out of each send. The time-out stays set.
  IoResult<void> write_all_until(std::span<const std::uint8_t> bytes,
                                 std::optional<std::chrono::steady_clock::time_point> deadline);

  // Whether a read would return at once (bytes, the end or an error wait),
  // waiting at most the time-out; no read time-out is involved.
  IoResult<bool> wait_readable(std::chrono::milliseconds timeout);
  // Whether a send would take bytes at once, waiting at most the time-out.
  IoResult<bool> wait_writable(std::chrono::milliseconds timeout);
  // One send, once wait_writable said so, of what the system takes without
  // waiting for the peer: the count taken, 0 when it took nothing.
  IoResult<std::size_t> write_ready(std::span<const std::uint8_t> bytes);

  // A time-out of nothing blocks for as long as it takes.
  IoResult<void> set_read_timeout(std::optional<std::chrono::nanoseconds> timeout);
  IoResult<void> set_write_timeout(std::optional<std::chrono::nanoseconds> timeout);

  // TCP_NODELAY on.
  IoResult<void> set_nodelay();
  // Keep-alive on: 3 s idle before the first probe, 1 s between probes, 3 probes.
  IoResult<void> set_keepalive();

  // A second handle to the same connection, for a writing thread.
  IoResult<Socket> duplicate() const;
  // Shuts the connection down both ways, for every handle: a read begun
  // afterwards on any handle fails at once, and a read blocked on this handle
  // returns. A read blocked on another handle returns on POSIX only: Winsock
  // wakes a blocked read only through its own handle.
  IoResult<void> shutdown_both();
  // Ends the sending direction only, for every handle: the peer reads what
  // was sent and then the end, while this side can still read.
  IoResult<void> shutdown_send();

  IoResult<std::uint16_t> local_port() const;
  IoResult<SocketAddress> local_address() const;
  // The address of the other end of the connection.
  IoResult<SocketAddress> peer_address() const;

  IoResult<void> set_blocking(bool blocking);

 private:
  NativeSocket handle_ = kNoSocket;
};

// Which listening socket to try on a port of every local address.
enum class ListenFamily {
  ipv6_dual_stack,  // :: with IPv6-only off, so IPv4 peers reach it too
  ipv4,             // 0.0.0.0
};

// Why one attempt to listen failed, and at which step.
struct ListenFailure {
  IoError error;
  bool address_in_use = false;  // another socket holds the port
  bool at_listen = false;       // bound, but listen() itself failed
};

// A listening TCP socket. Its sockets are never inherited by child
// processes; on Windows the port is held exclusively, so that no other
// program can take it over while it is ours.
class Listener {
 public:
  // IPv6-only on for an IPv6 address; the system's largest backlog.
  static IoResult<Listener> bind(const SocketAddress& address);
  // The unspecified address of the family on the port, backlog 128.
  static std::expected<Listener, ListenFailure> open_any(ListenFamily family, std::uint16_t port);
  // Exactly this address (an IPv6 one IPv6-only), backlog 128.
  static std::expected<Listener, ListenFailure> open(const SocketAddress& address);

  // With the listener non-blocking, nothing waiting is an IoError of kind
  // WouldBlock. The accepted socket is blocking and not inheritable.
  IoResult<Socket> accept();
  IoResult<void> set_nonblocking();
  // Waits at most the time-out for a connection to accept; gives whether
  // one is waiting.
  IoResult<bool> wait_for_connection(std::chrono::milliseconds timeout);
  IoResult<std::uint16_t> local_port() const { return socket_.local_port(); }
  IoResult<SocketAddress> local_address() const;

 private:
  explicit Listener(Socket socket) : socket_(std::move(socket)) {}
  Socket socket_;
};

}  // namespace pavrel::os
