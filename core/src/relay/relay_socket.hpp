#pragma once
// A WebSocket connection to the relay over TLS. Beast is heavy, and each
// unit that reads or writes the connection builds the WebSocket's
// operations again: only the connection's unit includes this; the others
// hold it as a pointer and call the connection's functions.

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace pavrel::relay {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

class RelaySocket : public websocket::stream<beast::ssl_stream<beast::tcp_stream>> {
 public:
  using websocket::stream<beast::ssl_stream<beast::tcp_stream>>::stream;
};

}  // namespace pavrel::relay
