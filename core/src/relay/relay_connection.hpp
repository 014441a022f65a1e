#pragma once
// Opening a connection to the relay (TLS, the peer's name, the sub-protocol
// header with the ticket, the opening limit on the clock), the few texts
// the waiting connection reads and writes, a pair's wait for "go" and its
// bridge, for units that do not include Beast themselves.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "relay/relay_context.hpp"
#include "pavrel/proto/connection_error.hpp"

namespace pavrel::relay {

class RelaySocket;

// "Can't reach the relay".
ConnectionError relay_unreachable();

// Opens a connection to `url_text` with `ticket`, taking messages of at most
// `message_limit` bytes; gives up after kRelayOpenLimit on the clock.
asio::awaitable<ConnResult<std::shared_ptr<RelaySocket>>> connect_relay_socket(RelayContext& context,
                                                                               std::string url_text,
                                                                               std::string ticket,
                                                                               std::size_t message_limit);

// Closes the connection's socket where it stands, waking every task on it.
void release_socket(RelaySocket& socket);

// One message read from the relay: a text (binary messages are passed
// over), or the connection's end with the relay's closing code where it
// closed it.
struct RelayRead {
  bool ended = false;
  std::optional<std::uint16_t> close_code;
  std::string text;
};
asio::awaitable<RelayRead> read_relay_text(std::shared_ptr<RelaySocket> socket);

// Reads a pair's messages until a text says "go" (true) or the connection
// ends (false). Every other message is dropped, read a piece at a time so
// that none is held whole: at most kGoTextLimit bytes of it at once.
asio::awaitable<bool> wait_for_go(std::shared_ptr<RelaySocket> socket);

// Sends one text message; false where the connection failed.
asio::awaitable<bool> send_relay_text(std::shared_ptr<RelaySocket> socket, std::string text);

// The two directions of a pair's bridge, each until its side ends: the
// relay's binary messages to the loopback connection (texts are passed
// over), then the loopback's sending side shut; and the loopback's bytes to
// the relay as binary messages, then the relay connection closed normally.
// They sit with the other reads and writes so that one unit alone builds
// the WebSocket's operations.
asio::awaitable<void> carry_relay_to_host(std::shared_ptr<RelaySocket> socket, std::shared_ptr<tcp::socket> loopback);
asio::awaitable<void> carry_host_to_relay(std::shared_ptr<RelaySocket> socket, std::shared_ptr<tcp::socket> loopback);

}  // namespace pavrel::relay
