#pragma once
// The host's listening sockets: the one for viewers on the network, on the
// first usable port from the first port on, and the loopback one through
// which the web relay brings web viewers.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <utility>

#include "pavrel/core/os/socket.hpp"
#include "pavrel/proto/connection_error.hpp"

namespace pavrel {

// Owned by value until the server starts; dropping it closes its sockets.
struct HostListeners {
  os::Listener lan;
  std::optional<os::Listener> web;

  // The local port of the network listener; 0 when it cannot be read.
  [[nodiscard]] std::uint16_t port() const;
  // Consumes the listeners and gives them back with a new web listener on
  // 127.0.0.1 with a system-chosen port (an earlier one is closed first).
  // On failure both are closed.
  ConnResult<HostListeners> add_web_listener() &&;
  // The web listener's local address; nothing without one or when it
  // cannot be read.
  [[nodiscard]] std::optional<os::SocketAddress> web_address() const;
};

// The network listener on the first usable port from `first_port` on: ten
// more ports at most, never past 65535.
ConnResult<HostListeners> bind_host_listener(std::uint16_t first_port);

// The last port the walk from `first` tries.
constexpr std::uint16_t last_port_from(std::uint16_t first) {
  return static_cast<std::uint16_t>(first > 65535 - 10 ? 65535 : first + 10);
}

// One try to listen on every local address of one family on one port.
template <class L>
using ListenAttempt = std::function<std::expected<L, os::ListenFailure>(os::ListenFamily, std::uint16_t)>;

// The walk over the ports, whatever a try makes, so that its decisions can be
// checked without the system. On each port the dual-stack IPv6 try comes
// first; IPv4 is tried on that port only when IPv6 failed for another reason
// than the port being in use, and not when IPv6 bound but could not listen.
// Gives the first success, or the failure of the last try.
template <class L>
std::expected<L, IoError> walk_ports(std::uint16_t first, const ListenAttempt<L>& attempt) {
  IoError latest{IoKind::Other, "no port to try", std::nullopt};
  const std::uint16_t last = last_port_from(first);
  for (std::uint32_t p = first; p <= last; ++p) {
    const auto port = static_cast<std::uint16_t>(p);
    auto v6 = attempt(os::ListenFamily::ipv6_dual_stack, port);
    if (v6) return std::move(*v6);
    if (v6.error().address_in_use || v6.error().at_listen) {
      latest = std::move(v6.error().error);
      continue;
    }
    auto v4 = attempt(os::ListenFamily::ipv4, port);
    if (v4) return std::move(*v4);
    latest = std::move(v4.error().error);
  }
  return std::unexpected(std::move(latest));
}

}  // namespace pavrel
