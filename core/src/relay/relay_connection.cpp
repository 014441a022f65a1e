// Connections to the relay: TLS with the peer's name checked, the WebSocket
// opening with the ticket in the sub-protocol header, all within the
// opening limit on the clock; the texts of the waiting connection, a pair's
// wait for "go" and the two directions of its bridge.

#include "relay/relay_connection.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <vector>

#include "relay/relay_socket.hpp"
#include "pavrel/core/relay/pairing_notice.hpp"
#include "pavrel/core/relay/relay_limits.hpp"
#include "pavrel/core/relay/relay_url.hpp"

namespace pavrel::relay {

namespace {

namespace http = beast::http;
using asio::use_awaitable;
using boost::system::error_code;

constexpr std::string_view kRelayRefusedTicket = "The relay didn't take the ticket.";
constexpr std::string_view kRelayName = "the relay";

bool check_peer_name(RelaySocket& socket, const RelayUrl& url) {
  SSL* ssl = socket.next_layer().native_handle();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (url.host_is_ip) {
    return X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()) == 1;
  }
  return X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), url.host.size()) == 1 &&
         SSL_set_tlsext_host_name(ssl, url.host.c_str()) == 1;
}

}  // namespace

ConnectionError relay_unreachable() { return ConnectionError(ConnectionErrorKinds::Unreachable{std::string(kRelayName)}); }

asio::awaitable<ConnResult<std::shared_ptr<RelaySocket>>> connect_relay_socket(RelayContext& context,
                                                                               std::string url_text,
                                                                               std::string ticket,
                                                                               std::size_t message_limit) {
  const std::optional<RelayUrl> url = parse_relay_url(url_text);
  std::optional<std::string> protocol = relay_protocol_header(ticket);
  if (!url || !protocol) {
    co_return std::unexpected(relay_unreachable());
  }
  auto socket = std::make_shared<RelaySocket>(*context.io, *context.tls);
  auto resolver = std::make_shared<tcp::resolver>(*context.io);
  if (!check_peer_name(*socket, *url)) {
    co_return std::unexpected(relay_unreachable());
  }
  auto timed_out = std::make_shared<bool>(false);
  const ClockWait limit = context.wait_until(context.now() + kRelayOpenLimit,
                                             [timed_out, weak_socket = std::weak_ptr<RelaySocket>(socket),
                                              weak_resolver = std::weak_ptr<tcp::resolver>(resolver)] {
                                               *timed_out = true;
                                               if (auto held = weak_resolver.lock()) {
                                                 held->cancel();
                                               }
                                               if (auto held = weak_socket.lock()) {
                                                 beast::get_lowest_layer(*held).close();
                                               }
                                             });
  const auto failed = [&timed_out]() -> ConnectionError {
    if (*timed_out) {
      return ConnectionError(ConnectionErrorKinds::TimedOut{});
    }
    return relay_unreachable();
  };

  error_code ec;
  const auto endpoints = co_await resolver->async_resolve(url->host, std::to_string(url->port),
                                                          asio::redirect_error(use_awaitable, ec));
  if (ec || *timed_out) {
    co_return std::unexpected(failed());
  }
  co_await beast::get_lowest_layer(*socket).async_connect(endpoints, asio::redirect_error(use_awaitable, ec));
  if (ec || *timed_out) {
    co_return std::unexpected(failed());
  }
  co_await socket->next_layer().async_handshake(asio::ssl::stream_base::client,
                                                asio::redirect_error(use_awaitable, ec));
  if (ec || *timed_out) {
    co_return std::unexpected(failed());
  }
  socket->set_option(websocket::stream_base::decorator(
      [protocol = std::move(*protocol)](websocket::request_type& request) {
        request.set(http::field::sec_websocket_protocol, protocol);
      }));
  socket->read_message_max(message_limit);
  websocket::response_type response;
  co_await socket->async_handshake(response, url->host_header, url->target,
                                   asio::redirect_error(use_awaitable, ec));
  if (ec || *timed_out) {
    if (!*timed_out && response.result_int() == 401) {
      co_return std::unexpected(ConnectionError(ConnectionErrorKinds::Bye{std::string(kRelayRefusedTicket)}));
    }
    co_return std::unexpected(failed());
  }
  co_return socket;
}

void release_socket(RelaySocket& socket) {
  error_code ignored;
  beast::get_lowest_layer(socket).socket().close(ignored);
}

asio::awaitable<RelayRead> read_relay_text(std::shared_ptr<RelaySocket> socket) {
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    error_code ec;
    co_await socket->async_read(buffer, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      RelayRead ended{true, std::nullopt, {}};
      if (ec == websocket::error::closed) {
        ended.close_code = socket->reason().code;
      }
      co_return ended;
    }
    if (socket->got_text()) {
      const auto data = buffer.data();
      co_return RelayRead{false, std::nullopt, std::string(static_cast<const char*>(data.data()), data.size())};
    }
  }
}

asio::awaitable<bool> wait_for_go(std::shared_ptr<RelaySocket> socket) {
  // A go is a short text: one longer than the buffer is read through it, a
  // piece at a time, and counts as no go; every binary message is dropped
  // the same way, whatever its length. So the pair holds at most the buffer
  // before go, and a long message then ends it only where one after go
  // would too (past the pair's message limit).
  std::vector<char> held(kGoTextLimit);
  for (;;) {
    error_code ec;
    std::size_t filled = 0;
    bool too_long = false;
    do {
      if (filled == held.size()) {
        too_long = true;
        filled = 0;
      }
      filled += co_await socket->async_read_some(asio::buffer(held.data() + filled, held.size() - filled),
                                                 asio::redirect_error(use_awaitable, ec));
      if (!socket->got_text()) {
        filled = 0;
      }
    } while (!ec && !socket->is_message_done());
    if (ec) {
      co_return false;
    }
    if (socket->got_text() && !too_long && says_go(std::string_view(held.data(), filled))) {
      co_return true;
    }
  }
}

asio::awaitable<bool> send_relay_text(std::shared_ptr<RelaySocket> socket, std::string text) {
  socket->text(true);
  error_code ec;
  co_await socket->async_write(asio::buffer(text), asio::redirect_error(use_awaitable, ec));
  co_return !ec;
}

asio::awaitable<void> carry_relay_to_host(std::shared_ptr<RelaySocket> socket, std::shared_ptr<tcp::socket> loopback) {
  // A message is carried a piece at a time through a buffer of this side's
  // size: the host's connection is a stream of bytes, and a whole message
  // held at once would be memory that the web's peer decides (up to the
  // pair's message limit) and that the system may refuse. The reads of one
  // message fill the piece before it is written: each read gives about one
  // TLS record, and a loopback write for each cost the bridge half its
  // speed.
  std::vector<std::uint8_t> piece(kBridgePiece);
  for (;;) {
    error_code ec;
    std::size_t filled = 0;
    do {
      filled += co_await socket->async_read_some(asio::buffer(piece.data() + filled, piece.size() - filled),
                                                 asio::redirect_error(use_awaitable, ec));
    } while (!ec && filled < piece.size() && !socket->is_message_done());
    if (ec) {
      break;
    }
    if (!socket->got_binary() || filled == 0) {
      continue;
    }
    co_await asio::async_write(*loopback, asio::buffer(piece.data(), filled), asio::redirect_error(use_awaitable, ec));
    if (ec) {
      break;
    }
  }
  error_code ignored;
  loopback->shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> carry_host_to_relay(std::shared_ptr<RelaySocket> socket, std::shared_ptr<tcp::socket> loopback) {
  std::vector<std::uint8_t> chunk(kBridgeChunk);
  for (;;) {
    error_code ec;
    const std::size_t got =
        co_await loopback->async_read_some(asio::buffer(chunk), asio::redirect_error(use_awaitable, ec));
    if (ec || got == 0) {
      break;
    }
    socket->binary(true);
    co_await socket->async_write(asio::buffer(chunk.data(), got), asio::redirect_error(use_awaitable, ec));
    if (ec) {
      break;
    }
  }
  error_code ignored;
  co_await socket->async_close(websocket::close_code::normal, asio::redirect_error(use_awaitable, ignored));
}

}  // namespace pavrel::relay
