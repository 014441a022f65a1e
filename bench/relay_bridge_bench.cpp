// Bytes per second through the relay client's bridge, each way: a browser
// on the fake relay's browser port, the fake relay's pair connection over
// TLS on loopback, the relay client, and the web listener's loopback
// connection. Beside each, the limit: the same fake relay writing the same
// messages on a bare TLS WebSocket that the benchmark reads (or writes)
// itself, with no bridge behind it. Goal: the bridge at 0.8 of the limit or
// better, each way.

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/testing/fake_relay.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/core/relay/relay_client.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using pavrel::testing::FakeRelay;

constexpr std::size_t kBurst = 8u * 1024 * 1024;
constexpr auto kWithin = std::chrono::seconds(20);

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "relay_bridge_bench: %s\n", what);
  std::abort();
}

class KnownTickets final : public pavrel::WebTicketSource {
 public:
  explicit KnownTickets(FakeRelay& relay) : relay_(relay) {}
  pavrel::ServiceResult<pavrel::Ticket> ticket(const pavrel::TicketRequest&) override {
    return pavrel::Ticket{relay_.issue_ticket(), relay_.base_url(), 0};
  }

 private:
  FakeRelay& relay_;
};

pavrel::os::Socket connect_browser(const FakeRelay& relay) {
  const std::uint8_t loopback[4] = {127, 0, 0, 1};
  auto socket = pavrel::os::Socket::connect(pavrel::os::socket_address(loopback, relay.browser_port()),
                                            std::chrono::seconds(10));
  if (!socket) fail("no browser connection");
  return std::move(*socket);
}

void read_exactly(pavrel::os::Socket& socket, std::vector<std::uint8_t>& into, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const std::size_t want = std::min(into.size(), count - got);
    auto n = socket.read(std::span(into).first(want));
    if (!n || *n == 0) fail("connection ended");
    got += *n;
  }
}

// The bridged road: the relay client bridging one pair to a listener that
// stands in for the host's web listener.
struct Bridged {
  FakeRelay relay;
  pavrel::os::Listener web;
  pavrel::RelayClient client;
  pavrel::os::Socket browser;
  pavrel::os::Socket host;

  static pavrel::os::Listener listen() {
    const std::uint8_t loopback[4] = {127, 0, 0, 1};
    auto listener = pavrel::os::Listener::bind(pavrel::os::socket_address(loopback, 0));
    if (!listener) fail("no web listener");
    return std::move(*listener);
  }

  Bridged() : web(listen()) {
    pavrel::RelayClientTestOptions options;
    options.trusted_certificate_pem = pavrel::testing::loopback_certificate().certificate_pem;
    client = pavrel::start_relay_client(std::make_shared<KnownTickets>(relay), *web.local_address(),
                                        std::move(options));
    if (!relay.wait_for_accepted_waits(1, kWithin)) fail("no waiting connection");
    relay.send_on_wait(R"({"pair":")" + std::string(40, 'a') + R"("})");
    if (!relay.wait_for_pairs(1, kWithin)) fail("no pair connection");
    browser = connect_browser(relay);
    auto waiting = web.wait_for_connection(kWithin);
    if (!waiting || !*waiting) fail("no loopback connection");
    auto accepted = web.accept();
    if (!accepted) fail("no loopback connection");
    host = std::move(*accepted);
  }
};

// The limit: a pair connection to the same fake relay, read and written by
// the benchmark itself on a bare TLS WebSocket.
struct Bare {
  FakeRelay relay;
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_client};
  websocket::stream<beast::ssl_stream<tcp::socket>> socket{io, tls};
  pavrel::os::Socket browser;

  Bare() {
    boost::system::error_code ec;
    tls.set_verify_mode(asio::ssl::verify_peer);
    const std::string& pem = pavrel::testing::loopback_certificate().certificate_pem;
    tls.add_certificate_authority(asio::buffer(pem), ec);
    if (ec) fail("no trusted certificate");
    beast::get_lowest_layer(socket).connect(tcp::endpoint(asio::ip::address_v4::loopback(), relay.port()), ec);
    if (ec) fail("no connection to the relay");
    socket.next_layer().handshake(asio::ssl::stream_base::client, ec);
    if (ec) fail("no TLS");
    const std::string protocol = "pavrel.relay.1, " + relay.issue_ticket();
    socket.set_option(websocket::stream_base::decorator([protocol](websocket::request_type& request) {
      request.set(beast::http::field::sec_websocket_protocol, protocol);
    }));
    socket.read_message_max(pavrel::kPairMessageLimit);
    socket.handshake("127.0.0.1:" + std::to_string(relay.port()), "/relay/pair/" + std::string(40, 'b'), ec);
    if (ec) fail("no upgrade");
    beast::flat_buffer go;
    socket.read(go, ec);
    if (ec) fail("no go");
    browser = connect_browser(relay);
  }
};

Bridged& bridged() {
  static Bridged road;
  return road;
}

Bare& bare() {
  static Bare road;
  return road;
}

std::vector<std::uint8_t> burst() {
  std::vector<std::uint8_t> bytes(kBurst);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
  return bytes;
}

// Browser to host: the browser writes a burst that the host reads.
void BM_BridgeBrowserToHost(benchmark::State& state) {
  Bridged& road = bridged();
  const auto bytes = burst();
  std::vector<std::uint8_t> into(pavrel::kBridgeChunk);
  for (auto _ : state) {
    std::thread writer([&] {
      if (!road.browser.write_all(bytes)) fail("browser write");
    });
    read_exactly(road.host, into, bytes.size());
    writer.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BridgeBrowserToHost)->UseRealTime()->Unit(benchmark::kMillisecond);

// The limit: the relay writes the browser's burst as messages that the
// benchmark reads straight off the WebSocket.
void BM_BareBrowserToSocket(benchmark::State& state) {
  Bare& road = bare();
  const auto bytes = burst();
  beast::flat_buffer buffer;
  for (auto _ : state) {
    std::thread writer([&] {
      if (!road.browser.write_all(bytes)) fail("browser write");
    });
    std::size_t got = 0;
    while (got < bytes.size()) {
      buffer.clear();
      boost::system::error_code ec;
      got += road.socket.read(buffer, ec);
      if (ec) fail("relay read");
    }
    writer.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BareBrowserToSocket)->UseRealTime()->Unit(benchmark::kMillisecond);

// Host to browser: the host writes a burst that the browser reads.
void BM_BridgeHostToBrowser(benchmark::State& state) {
  Bridged& road = bridged();
  const auto bytes = burst();
  std::vector<std::uint8_t> into(pavrel::kBridgeChunk);
  for (auto _ : state) {
    std::thread writer([&] {
      if (!road.host.write_all(bytes)) fail("host write");
    });
    read_exactly(road.browser, into, bytes.size());
    writer.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BridgeHostToBrowser)->UseRealTime()->Unit(benchmark::kMillisecond);

// The limit: the benchmark writes the burst on the WebSocket in messages of
// the bridge's size, which the relay passes to the browser.
void BM_BareSocketToBrowser(benchmark::State& state) {
  Bare& road = bare();
  const auto bytes = burst();
  std::vector<std::uint8_t> into(pavrel::kBridgeChunk);
  for (auto _ : state) {
    std::thread writer([&] {
      road.socket.binary(true);
      for (std::size_t at = 0; at < bytes.size(); at += pavrel::kBridgeChunk) {
        const std::size_t size = std::min(pavrel::kBridgeChunk, bytes.size() - at);
        boost::system::error_code ec;
        road.socket.write(asio::buffer(bytes.data() + at, size), ec);
        if (ec) fail("relay write");
      }
    });
    read_exactly(road.browser, into, bytes.size());
    writer.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BareSocketToBrowser)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
