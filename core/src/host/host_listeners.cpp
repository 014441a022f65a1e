#include "pavrel/core/host/host_listeners.hpp"

#include <array>

namespace pavrel {

std::uint16_t HostListeners::port() const {
  auto port = lan.local_port();
  return port ? *port : 0;
}

ConnResult<HostListeners> HostListeners::add_web_listener() && {
  HostListeners listeners = std::move(*this);
  listeners.web.reset();
  const std::array<std::uint8_t, 4> loopback{127, 0, 0, 1};
  auto web = os::Listener::open(os::socket_address(loopback, 0));
  if (!web) return std::unexpected(ConnectionError::from_io(std::move(web.error().error)));
  listeners.web.emplace(std::move(*web));
  return listeners;
}

std::optional<os::SocketAddress> HostListeners::web_address() const {
  if (!web) return std::nullopt;
  auto address = web->local_address();
  if (!address) return std::nullopt;
  return *address;
}

ConnResult<HostListeners> bind_host_listener(std::uint16_t first_port) {
  auto lan = walk_ports<os::Listener>(first_port, [](os::ListenFamily family, std::uint16_t port) {
    return os::Listener::open_any(family, port);
  });
  if (!lan) return std::unexpected(ConnectionError::from_io(std::move(lan.error())));
  return HostListeners{std::move(*lan), std::nullopt};
}

}  // namespace pavrel
