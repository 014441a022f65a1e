#include "pavrel/testing/fake_relay.hpp"

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "pavrel/testing/fake_account_service.hpp"

namespace pavrel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
using boost::system::error_code;
using Socket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

namespace {

constexpr std::string_view kPrefix = "pavrel.relay.1, ";

// One thing to write on a waiting connection, in order with the others.
struct Outgoing {
  std::string text;
  bool close = false;
  std::optional<std::uint16_t> code;
};

struct WaitConnection {
  std::shared_ptr<Socket> socket;
  std::deque<Outgoing> queue;
  bool writing = false;
};

}  // namespace

struct FakeRelay::State {
  Options options;
  asio::io_context io{1};
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  tcp::acceptor browsers{io};
  std::thread thread;
  // Read once before the relay's thread starts.
  std::uint16_t port = 0;
  std::uint16_t browser_port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::set<std::string> tickets;  // issued, not yet used
  std::uint64_t next_ticket = 1;
  std::vector<Upgrade> upgrades;
  std::vector<PairRecord> pairs;
  std::size_t pings = 0;
  std::size_t waits_accepted = 0;
  std::size_t waits_ended = 0;
  // Only touched on the relay's thread.
  std::shared_ptr<WaitConnection> latest_wait;

  template <class F>
  void record(F&& change) {
    {
      std::lock_guard held(mutex);
      change();
    }
    changed.notify_all();
  }

  template <class P>
  bool wait(P&& ready, std::chrono::milliseconds within) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, within, std::forward<P>(ready));
  }
};

namespace {

using State = FakeRelay::State;

awaitable<void> pump(std::shared_ptr<WaitConnection> wait) {
  if (wait->writing) {
    co_return;
  }
  wait->writing = true;
  while (!wait->queue.empty()) {
    Outgoing next = std::move(wait->queue.front());
    wait->queue.pop_front();
    error_code ec;
    if (next.close) {
      websocket::close_reason reason;
      if (next.code) {
        reason.code = *next.code;
      }
      co_await wait->socket->async_close(reason, asio::redirect_error(use_awaitable, ec));
    } else {
      wait->socket->text(true);
      co_await wait->socket->async_write(asio::buffer(next.text), asio::redirect_error(use_awaitable, ec));
    }
  }
  wait->writing = false;
}

void enqueue(const std::shared_ptr<WaitConnection>& wait, Outgoing outgoing) {
  wait->queue.push_back(std::move(outgoing));
  asio::co_spawn(wait->socket->get_executor(), pump(wait), asio::detached);
}

awaitable<void> serve_wait(State* state, std::shared_ptr<Socket> socket) {
  auto wait = std::make_shared<WaitConnection>();
  wait->socket = socket;
  state->latest_wait = wait;
  state->record([&] { ++state->waits_accepted; });
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    error_code ec;
    co_await socket->async_read(buffer, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      break;
    }
    if (socket->got_text() && beast::buffers_to_string(buffer.data()) == "ping") {
      state->record([&] { ++state->pings; });
      switch (state->options.pong) {
        case FakeRelay::PongMode::answer:
          enqueue(wait, Outgoing{"pong", false, std::nullopt});
          break;
        case FakeRelay::PongMode::upper_case:
          enqueue(wait, Outgoing{"PONG", false, std::nullopt});
          break;
        case FakeRelay::PongMode::leading_blank:
          enqueue(wait, Outgoing{" pong", false, std::nullopt});
          break;
        case FakeRelay::PongMode::silent:
          break;
      }
    }
  }
  state->record([&] { ++state->waits_ended; });
}

// Sends the bytes to the host as one binary message, after the text when
// the options ask for one; false when the connection failed.
awaitable<bool> send_to_host(State* state, std::shared_ptr<Socket> socket, std::vector<char> bytes) {
  error_code ec;
  if (state->options.interleave_texts) {
    socket->text(true);
    co_await socket->async_write(asio::buffer(state->options.interleaved_text), asio::redirect_error(use_awaitable, ec));
  }
  socket->binary(true);
  co_await socket->async_write(asio::buffer(bytes), asio::redirect_error(use_awaitable, ec));
  co_return !ec;
}

awaitable<void> browser_to_host(State* state, std::shared_ptr<Socket> socket,
                                std::shared_ptr<tcp::socket> browser) {
  const std::size_t message_bytes = state->options.browser_message_bytes;
  std::vector<char> chunk(65'536);
  std::vector<char> gathered;
  for (;;) {
    error_code ec;
    const std::size_t got =
        co_await browser->async_read_some(asio::buffer(chunk), asio::redirect_error(use_awaitable, ec));
    if (ec || got == 0) {
      break;
    }
    gathered.insert(gathered.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    const std::size_t size = message_bytes == 0 ? gathered.size() : message_bytes;
    while (gathered.size() >= size) {
      std::vector<char> message(gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(size));
      gathered.erase(gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(size));
      if (!co_await send_to_host(state, socket, std::move(message))) {
        co_return;
      }
      if (gathered.empty()) {
        break;
      }
    }
  }
  if (!gathered.empty() && !co_await send_to_host(state, socket, std::move(gathered))) {
    co_return;
  }
  error_code ignored;
  co_await socket->async_close(websocket::close_code::normal, asio::redirect_error(use_awaitable, ignored));
}

// The browser side of one pair: connected when a test connects to the
// browser port; bytes from the host wait for it until then.
struct Browser {
  std::shared_ptr<tcp::socket> socket;
  std::string pending;
  bool pair_ended = false;
};

awaitable<void> accept_browser(State* state, std::shared_ptr<Socket> socket, std::shared_ptr<Browser> browser,
                               std::size_t index) {
  auto accepted = std::make_shared<tcp::socket>(state->io);
  error_code ec;
  co_await state->browsers.async_accept(*accepted, asio::redirect_error(use_awaitable, ec));
  if (ec) {
    co_return;
  }
  state->record([&] { state->pairs[index].browser_connected = true; });
  std::string pending = std::move(browser->pending);
  browser->socket = accepted;
  if (!pending.empty()) {
    co_await asio::async_write(*accepted, asio::buffer(pending), asio::redirect_error(use_awaitable, ec));
  }
  if (browser->pair_ended) {
    accepted->shutdown(tcp::socket::shutdown_send, ec);
    co_return;
  }
  asio::co_spawn(state->io, browser_to_host(state, socket, accepted), asio::detached);
}

awaitable<void> serve_pair(State* state, std::shared_ptr<Socket> socket, std::string pair) {
  std::size_t index = 0;
  state->record([&] {
    index = state->pairs.size();
    state->pairs.push_back(FakeRelay::PairRecord{pair, {}, false, false, false});
  });
  error_code ec;
  for (const auto& message : state->options.before_go) {
    socket->binary(message.binary);
    co_await socket->async_write(asio::buffer(message.bytes), asio::redirect_error(use_awaitable, ec));
  }
  auto browser = std::make_shared<Browser>();
  if (state->options.send_go && !ec) {
    if (state->options.go_as_binary) {
      socket->binary(true);
    } else {
      socket->text(true);
    }
    co_await socket->async_write(asio::buffer(state->options.go_text), asio::redirect_error(use_awaitable, ec));
    if (!ec && !state->options.go_as_binary) {
      asio::co_spawn(state->io, accept_browser(state, socket, browser, index), asio::detached);
    }
  }
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    co_await socket->async_read(buffer, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      const bool close_frame = ec == websocket::error::closed;
      state->record([&] {
        state->pairs[index].host_sent_close = close_frame;
        state->pairs[index].ended = true;
      });
      break;
    }
    if (!socket->got_binary()) {
      continue;
    }
    const std::size_t size = buffer.size();
    state->record([&] { state->pairs[index].from_host.push_back(size); });
    if (browser->socket) {
      co_await asio::async_write(*browser->socket, buffer.data(), asio::redirect_error(use_awaitable, ec));
    } else {
      browser->pending += beast::buffers_to_string(buffer.data());
    }
  }
  browser->pair_ended = true;
  if (browser->socket) {
    error_code ignored;
    browser->socket->shutdown(tcp::socket::shutdown_send, ignored);
  }
}

awaitable<void> serve(State* state, tcp::socket connection) {
  beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(connection)), state->tls);
  error_code ec;
  co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(use_awaitable, ec));
  if (ec) {
    co_return;
  }
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  co_await http::async_read(stream, buffer, request, asio::redirect_error(use_awaitable, ec));
  if (ec) {
    co_return;
  }
  const std::string target(request.target());
  const std::string header(request[http::field::sec_websocket_protocol]);
  bool known = false;
  if (header.starts_with(kPrefix)) {
    const std::string ticket = header.substr(kPrefix.size());
    std::lock_guard held(state->mutex);
    known = state->tickets.erase(ticket) == 1;
  }
  const bool accepted = known && websocket::is_upgrade(request);
  state->record([&] { state->upgrades.push_back(FakeRelay::Upgrade{target, header, accepted}); });
  if (!accepted) {
    http::response<http::string_body> refusal{static_cast<http::status>(state->options.refusal_status),
                                              request.version()};
    refusal.set(http::field::content_type, "text/plain");
    refusal.body() = "unknown ticket";
    refusal.prepare_payload();
    co_await http::async_write(stream, refusal, asio::redirect_error(use_awaitable, ec));
    co_await stream.async_shutdown(asio::redirect_error(use_awaitable, ec));
    co_return;
  }
  auto socket = std::make_shared<Socket>(std::move(stream));
  socket->set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(http::field::sec_websocket_protocol, "pavrel.relay.1"); }));
  socket->read_message_max(100u * 1024 * 1024);
  co_await socket->async_accept(request, asio::redirect_error(use_awaitable, ec));
  if (ec) {
    co_return;
  }
  if (target == "/relay/wait") {
    co_await serve_wait(state, socket);
  } else if (target.starts_with("/relay/pair/")) {
    co_await serve_pair(state, socket, target.substr(std::string_view("/relay/pair/").size()));
  }
}

awaitable<void> accept_loop(State* state) {
  for (;;) {
    error_code ec;
    tcp::socket connection(state->io);
    co_await state->acceptor.async_accept(connection, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      co_return;
    }
    asio::co_spawn(state->io, serve(state, std::move(connection)), asio::detached);
  }
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fake relay: %s\n", what);
  std::abort();
}

}  // namespace

FakeRelay::FakeRelay(Options options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  error_code ec;
  const TestCertificate certificate = state_->options.certificate_pem.empty()
                                         ? loopback_certificate()
                                         : TestCertificate{state_->options.certificate_pem, state_->options.key_pem};
  state_->tls.use_certificate_chain(asio::buffer(certificate.certificate_pem), ec);
  if (!ec) {
    state_->tls.use_private_key(asio::buffer(certificate.key_pem), asio::ssl::context::pem, ec);
  }
  if (ec) {
    fail("no certificate");
  }
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  for (tcp::acceptor* acceptor : {&state_->acceptor, &state_->browsers}) {
    acceptor->open(loopback.protocol(), ec);
    if (!ec) acceptor->bind(loopback, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      fail("cannot listen");
    }
  }
  state_->port = state_->acceptor.local_endpoint().port();
  state_->browser_port = state_->browsers.local_endpoint().port();
  asio::co_spawn(state_->io, accept_loop(state_.get()), asio::detached);
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

FakeRelay::~FakeRelay() {
  state_->io.stop();
  state_->thread.join();
}

std::string FakeRelay::base_url() const { return "wss://127.0.0.1:" + std::to_string(port()) + "/relay"; }
std::uint16_t FakeRelay::port() const { return state_->port; }
std::uint16_t FakeRelay::browser_port() const { return state_->browser_port; }

std::string FakeRelay::issue_ticket() {
  std::lock_guard held(state_->mutex);
  std::string ticket = "t-" + std::to_string(state_->next_ticket++) + "-secret";
  state_->tickets.insert(ticket);
  return ticket;
}

void FakeRelay::send_on_wait(const std::string& text) {
  asio::post(state_->io, [state = state_.get(), text] {
    if (state->latest_wait) {
      enqueue(state->latest_wait, Outgoing{text, false, std::nullopt});
    }
  });
}

void FakeRelay::close_wait(std::optional<std::uint16_t> code) {
  asio::post(state_->io, [state = state_.get(), code] {
    if (state->latest_wait) {
      enqueue(state->latest_wait, Outgoing{"", true, code});
    }
  });
}

std::vector<FakeRelay::Upgrade> FakeRelay::upgrades() const {
  std::lock_guard held(state_->mutex);
  return state_->upgrades;
}
std::vector<FakeRelay::PairRecord> FakeRelay::pairs() const {
  std::lock_guard held(state_->mutex);
  return state_->pairs;
}
std::size_t FakeRelay::pings() const {
  std::lock_guard held(state_->mutex);
  return state_->pings;
}
std::size_t FakeRelay::waits_ended() const {
  std::lock_guard held(state_->mutex);
  return state_->waits_ended;
}

bool FakeRelay::wait_for_upgrades(std::size_t count, std::chrono::milliseconds within) const {
  return state_->wait([&] { return state_->upgrades.size() >= count; }, within);
}
bool FakeRelay::wait_for_accepted_waits(std::size_t count, std::chrono::milliseconds within) const {
  return state_->wait([&] { return state_->waits_accepted >= count; }, within);
}
bool FakeRelay::wait_for_pings(std::size_t count, std::chrono::milliseconds within) const {
  return state_->wait([&] { return state_->pings >= count; }, within);
}
bool FakeRelay::wait_for_waits_ended(std::size_t count, std::chrono::milliseconds within) const {
  return state_->wait([&] { return state_->waits_ended >= count; }, within);
}
bool FakeRelay::wait_for_pairs(std::size_t count, std::chrono::milliseconds within) const {
  return state_->wait([&] { return state_->pairs.size() >= count; }, within);
}
bool FakeRelay::wait_for_pair_ended(std::size_t index, std::chrono::milliseconds within) const {
  return state_->wait([&] { return state_->pairs.size() > index && state_->pairs[index].ended; }, within);
}
bool FakeRelay::wait_for_bytes_from_host(std::size_t index, std::size_t bytes,
                                         std::chrono::milliseconds within) const {
  return state_->wait(
      [&] {
        if (state_->pairs.size() <= index) return false;
        std::size_t total = 0;
        for (std::size_t size : state_->pairs[index].from_host) total += size;
        return total >= bytes;
      },
      within);
}

}  // namespace pavrel::testing
