// The relay client's asynchronous side: one thread with a single-threaded
// Asio runtime on which the waiting loop and every pair bridge run as
// coroutines, a small pool for the blocking ticket calls, and a thread that
// turns deadlines on the injectable clock into wake-ups on the runtime.

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pavrel/base/guarded.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/os/tls_roots.hpp"
#include "pavrel/core/relay/pairing_notice.hpp"
#include "pavrel/core/relay/relay_client.hpp"
#include "pavrel/core/relay/relay_url.hpp"
#include "pavrel/proto/connection_error.hpp"

namespace pavrel {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
using boost::system::error_code;
using std::chrono::nanoseconds;

using RelaySocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
using Latch = asio::steady_timer;

constexpr std::string_view kRelayRefusedTicket = "The relay didn't take the ticket.";
constexpr std::string_view kRelayName = "the relay";
// Blocking ticket calls run here; more at once wait their turn.
constexpr int kTicketWorkers = 4;

// A timer used as a one-way latch: released once, after which every wait on
// it, past or future, completes at once.
std::shared_ptr<Latch> make_latch(const asio::any_io_executor& executor) {
  return std::make_shared<Latch>(executor, Latch::time_point::max());
}
void release(Latch& latch) { latch.expires_at(Latch::time_point::min()); }
awaitable<void> wait_for(std::shared_ptr<Latch> latch) {
  error_code ec;
  co_await latch->async_wait(asio::redirect_error(use_awaitable, ec));
}

// Deadlines on the injectable clock, each released onto the runtime when the
// clock reaches it. One thread sleeps on the clock for the earliest.
class ClockTimers {
 public:
  explicit ClockTimers(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}
  ClockTimers(const ClockTimers&) = delete;
  ClockTimers& operator=(const ClockTimers&) = delete;
  ~ClockTimers() { halt(); }

  void start(asio::any_io_executor executor) {
    executor_ = std::move(executor);
    thread_ = start_thread([this] { run(); });
  }

  // Ends the thread: nothing is posted to the runtime after this returns.
  void halt() {
    {
      auto held = state_.lock();
      held->halted = true;
      held->changed = true;
    }
    ready_.notify_all();
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  std::uint64_t add(Clock::Instant deadline, std::function<void()> fire) {
    auto held = state_.lock();
    const std::uint64_t id = held->next_id++;
    held->entries.emplace(id, Entry{deadline, std::move(fire)});
    held->changed = true;
    ready_.notify_all();
    return id;
  }

  void remove(std::uint64_t id) {
    state_.lock()->entries.erase(id);
  }

  [[nodiscard]] const Clock& clock() const { return *clock_; }

 private:
  struct Entry {
    Clock::Instant deadline;
    std::function<void()> fire;
  };

  void run() {
    auto held = state_.lock();
    while (!held->halted) {
      const Clock::Instant now = clock_->now();
      std::optional<Clock::Instant> earliest;
      for (auto it = held->entries.begin(); it != held->entries.end();) {
        if (it->second.deadline <= now) {
          asio::post(executor_, std::move(it->second.fire));
          it = held->entries.erase(it);
        } else {
          earliest = earliest ? std::min(*earliest, it->second.deadline) : it->second.deadline;
          ++it;
        }
      }
      held->changed = false;
      const auto woken = [&held] { return held->changed || held->halted; };
      if (earliest) {
        clock_->wait_until(held.native(), ready_, *earliest, woken);
      } else {
        ready_.wait(held.native(), woken);
      }
    }
  }

  std::shared_ptr<const Clock> clock_;
  asio::any_io_executor executor_;
  std::thread thread_;
  struct State {
    std::map<std::uint64_t, Entry> entries;
    std::uint64_t next_id = 1;
    bool changed = false;
    bool halted = false;
  };
  Guarded<State> state_{"relay timers"};
  std::condition_variable ready_;
};

// Everything the tasks on the relay runtime share; it outlives the runtime.
struct RelayContext {
  asio::io_context* io = nullptr;
  asio::thread_pool* pool = nullptr;
  asio::ssl::context* tls = nullptr;
  ClockTimers* timers = nullptr;
  std::shared_ptr<WebTicketSource> source;
  tcp::endpoint web_endpoint;
  RandomByte random;
  std::function<void(nanoseconds)> on_delay;
  std::function<void(Clock::Instant)> on_clock_wait;

  [[nodiscard]] Clock::Instant now() const { return timers->clock().now(); }
};

// A wait until a deadline on the clock; releasing it early ends the wait too.
class ClockWait {
 public:
  ClockWait(RelayContext& context, Clock::Instant deadline, std::function<void()> also = {})
      : timers_(*context.timers), latch_(make_latch(context.io->get_executor())) {
    id_ = timers_.add(deadline, [weak = std::weak_ptr<Latch>(latch_), also = std::move(also)] {
      if (also) {
        also();
      }
      if (auto latch = weak.lock()) {
        release(*latch);
      }
    });
    if (context.on_clock_wait) {
      context.on_clock_wait(deadline);
    }
  }
  ClockWait(const ClockWait&) = delete;
  ClockWait& operator=(const ClockWait&) = delete;
  ~ClockWait() { timers_.remove(id_); }

  [[nodiscard]] awaitable<void> wait() const { return wait_for(latch_); }
  [[nodiscard]] const std::shared_ptr<Latch>& latch() const { return latch_; }

 private:
  ClockTimers& timers_;
  std::shared_ptr<Latch> latch_;
  std::uint64_t id_ = 0;
};

// The stop signal: set once by the app's thread; it stops the runtime the
// relay thread runs.
struct StopSignal {
  struct State {
    bool stopped = false;
    asio::io_context* io = nullptr;
  };
  Guarded<State> state{"relay stop"};

  void set() {
    auto held = state.lock();
    held->stopped = true;
    if (held->io != nullptr) {
      held->io->stop();
    }
  }
  void attach(asio::io_context& context) {
    auto held = state.lock();
    held->io = &context;
    if (held->stopped) {
      held->io->stop();
    }
  }
  void detach() { state.lock()->io = nullptr; }
};

// ---- tickets -------------------------------------------------------------

awaitable<ServiceResult<Ticket>> fetch_ticket(RelayContext& context) {
  struct Call {
    std::shared_ptr<Latch> done;
    std::optional<ServiceResult<Ticket>> result;
  };
  auto call = std::make_shared<Call>(Call{make_latch(context.io->get_executor()), std::nullopt});
  asio::post(*context.pool, [call, source = context.source, executor = context.io->get_executor()] {
    ServiceResult<Ticket> result = std::unexpected(ServiceError::unreachable());
    try {
      result = source->ticket(TicketRequest{});
    } catch (...) {
      result = std::unexpected(ServiceError::unreachable());
    }
    asio::post(executor, [call, result = std::move(result)]() mutable {
      call->result = std::move(result);
      release(*call->done);
    });
  });
  co_await wait_for(call->done);
  if (!call->result) {
    co_return std::unexpected(ServiceError::unreachable());
  }
  co_return std::move(*call->result);
}

// ---- connections ---------------------------------------------------------

ConnectionError relay_unreachable() { return ConnectionError(ConnectionErrorKinds::Unreachable{std::string(kRelayName)}); }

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

awaitable<ConnResult<std::shared_ptr<RelaySocket>>> connect_relay_socket(RelayContext& context, std::string url_text,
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
  const ClockWait limit(context, context.now() + kRelayOpenLimit,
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

// ---- pairing ---------------------------------------------------------------

awaitable<bool> wait_for_go(std::shared_ptr<RelaySocket> socket) {
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    error_code ec;
    co_await socket->async_read(buffer, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      co_return false;
    }
    if (socket->got_text()) {
      const auto data = buffer.data();
      const std::string_view text(static_cast<const char*>(data.data()), data.size());
      if (says_go(text)) {
        co_return true;
      }
    }
  }
}

awaitable<std::shared_ptr<RelaySocket>> open_pair_socket(RelayContext& context, std::string relay,
                                                         std::string pair, std::string ticket) {
  auto opened =
      co_await connect_relay_socket(context, relay + "/pair/" + pair, std::move(ticket), kPairMessageLimit);
  if (!opened) {
    co_return nullptr;
  }
  std::shared_ptr<RelaySocket> socket = std::move(*opened);
  auto timed_out = std::make_shared<bool>(false);
  const ClockWait limit(context, context.now() + kRelayOpenLimit,
                        [timed_out, weak = std::weak_ptr<RelaySocket>(socket)] {
                          *timed_out = true;
                          if (auto held = weak.lock()) {
                            release_socket(*held);
                          }
                        });
  const bool ready = co_await wait_for_go(socket);
  if (!ready || *timed_out) {
    release_socket(*socket);
    co_return nullptr;
  }
  co_return socket;
}

awaitable<void> relay_to_host(std::shared_ptr<RelaySocket> socket, std::shared_ptr<tcp::socket> loopback) {
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    error_code ec;
    co_await socket->async_read(buffer, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      break;
    }
    if (!socket->got_binary()) {
      continue;
    }
    co_await asio::async_write(*loopback, buffer.data(), asio::redirect_error(use_awaitable, ec));
    if (ec) {
      break;
    }
  }
  error_code ignored;
  loopback->shutdown(tcp::socket::shutdown_send, ignored);
}

awaitable<void> host_to_relay(std::shared_ptr<RelaySocket> socket, std::shared_ptr<tcp::socket> loopback) {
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

awaitable<void> bridge_pair(std::shared_ptr<RelaySocket> socket, std::shared_ptr<tcp::socket> loopback) {
  error_code ignored;
  loopback->set_option(tcp::no_delay(true), ignored);
  const auto executor = co_await asio::this_coro::executor;
  auto ended = make_latch(executor);
  const auto on_end = [ended](const std::exception_ptr&) { release(*ended); };
  asio::co_spawn(executor, relay_to_host(socket, loopback), on_end);
  asio::co_spawn(executor, host_to_relay(socket, loopback), on_end);
  co_await wait_for(ended);
  // The other direction is abandoned where it stands.
  release_socket(*socket);
  loopback->close(ignored);
}

awaitable<void> run_pair_task(RelayContext& context, std::string relay, std::string pair) {
  const ServiceResult<Ticket> ticket = co_await fetch_ticket(context);
  if (!ticket) {
    co_return;
  }
  std::shared_ptr<RelaySocket> socket = co_await open_pair_socket(context, relay, pair, ticket->ticket);
  if (!socket) {
    co_return;
  }
  auto loopback = std::make_shared<tcp::socket>(*context.io);
  error_code ec;
  co_await loopback->async_connect(context.web_endpoint, asio::redirect_error(use_awaitable, ec));
  if (ec) {
    release_socket(*socket);
    co_return;
  }
  co_await bridge_pair(socket, loopback);
}

// ---- waiting ---------------------------------------------------------------

WaitOutcome lasted_since(const RelayContext& context, Clock::Instant opened) {
  return WaitOutcome{WaitOutcome::Lasted{std::chrono::duration_cast<nanoseconds>(context.now() - opened)}};
}

awaitable<WaitOutcome> keep_relay_wait(RelayContext& context) {
  const ServiceResult<Ticket> ticket = co_await fetch_ticket(context);
  if (!ticket) {
    if (ticket.error().is<ServiceError::Unreachable>()) {
      co_return WaitOutcome{WaitOutcome::Lasted{}};
    }
    co_return WaitOutcome{WaitOutcome::TicketRefused{}};
  }
  auto opened_socket = co_await connect_relay_socket(context, ticket->relay + "/wait", ticket->ticket,
                                                     kWaitMessageLimit);
  if (!opened_socket) {
    co_return WaitOutcome{WaitOutcome::Lasted{}};
  }
  std::shared_ptr<RelaySocket> socket = std::move(*opened_socket);
  const Clock::Instant opened = context.now();
  const auto executor = co_await asio::this_coro::executor;

  struct Waiting {
    bool previous_pong = true;
    std::optional<WaitOutcome> outcome;
    std::shared_ptr<Latch> ended;
    std::shared_ptr<Latch> tick;
  };
  auto state = std::make_shared<Waiting>();
  state->ended = make_latch(executor);
  const auto end = [&context, opened](Waiting& waiting, std::optional<WaitOutcome> outcome) {
    if (!waiting.outcome) {
      waiting.outcome = outcome ? std::move(*outcome) : lasted_since(context, opened);
      release(*waiting.ended);
      if (waiting.tick) {
        release(*waiting.tick);
      }
    }
  };

  // The ping timer: its first tick at once, then every period from the
  // opening; a tick that finds no "pong" since the last "ping" ends the wait.
  auto pinger = [](RelayContext& context, std::shared_ptr<RelaySocket> socket, std::shared_ptr<Waiting> state,
                   Clock::Instant opened, decltype(end) end) -> awaitable<void> {
    for (std::int64_t tick = 0; !state->outcome; ++tick) {
      if (tick > 0) {
        const ClockWait wait(context, opened + kRelayPingPeriod * tick);
        state->tick = wait.latch();
        co_await wait.wait();
        state->tick.reset();
        if (state->outcome) {
          break;
        }
      }
      if (!state->previous_pong) {
        end(*state, std::nullopt);
        break;
      }
      state->previous_pong = false;
      socket->text(true);
      error_code ec;
      co_await socket->async_write(asio::buffer(std::string_view("ping")), asio::redirect_error(use_awaitable, ec));
      if (ec) {
        end(*state, std::nullopt);
      }
    }
  };

  auto reader = [](RelayContext& context, std::shared_ptr<RelaySocket> socket, std::shared_ptr<Waiting> state,
                   std::string relay, decltype(end) end) -> awaitable<void> {
    beast::flat_buffer buffer;
    while (!state->outcome) {
      buffer.clear();
      error_code ec;
      co_await socket->async_read(buffer, asio::redirect_error(use_awaitable, ec));
      if (ec) {
        std::optional<WaitOutcome> outcome;
        if (ec == websocket::error::closed) {
          const auto code = socket->reason().code;
          if (code == 4000) {
            outcome = WaitOutcome{WaitOutcome::Closed4000{}};
          } else if (code == 4005) {
            outcome = WaitOutcome{WaitOutcome::Closed4005{}};
          }
        }
        end(*state, outcome);
        break;
      }
      if (!socket->got_text()) {
        continue;
      }
      const auto data = buffer.data();
      const std::string_view text(static_cast<const char*>(data.data()), data.size());
      if (is_relay_pong(text)) {
        state->previous_pong = true;
      } else if (auto pair = read_pairing_notice(text)) {
        asio::co_spawn(*context.io, run_pair_task(context, relay, std::move(*pair)), asio::detached);
      }
    }
  };

  const auto on_end = [state, end](const std::exception_ptr&) { end(*state, std::nullopt); };
  asio::co_spawn(executor, pinger(context, socket, state, opened, end), on_end);
  asio::co_spawn(executor, reader(context, socket, state, ticket->relay, end), on_end);
  co_await wait_for(state->ended);
  release_socket(*socket);
  co_return *state->outcome;
}

awaitable<void> wait_at_relay(RelayContext& context) {
  nanoseconds previous = kFirstRelayDelay;
  for (;;) {
    const WaitOutcome outcome = co_await keep_relay_wait(context);
    previous = next_relay_delay(outcome, previous);
    const nanoseconds delay = previous + pick_jitter(previous, context.random);
    const ClockWait wait(context, context.now() + delay);
    if (context.on_delay) {
      context.on_delay(delay);
    }
    co_await wait.wait();
  }
}

// ---- the thread ------------------------------------------------------------

bool load_roots(asio::ssl::context& tls, const std::string& trusted_pem) {
  error_code ec;
  if (!trusted_pem.empty()) {
    tls.add_certificate_authority(asio::buffer(trusted_pem), ec);
    return !ec;
  }
  const auto system_roots = os::system_root_certificates();
  if (system_roots.empty()) {
    tls.set_default_verify_paths(ec);
    return !ec;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(tls.native_handle());
  for (const auto& der : system_roots) {
    const unsigned char* bytes = der.data();
    X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
    if (certificate != nullptr) {
      X509_STORE_add_cert(store, certificate);
      X509_free(certificate);
    }
  }
  return true;
}

std::optional<tcp::endpoint> endpoint_of(const os::SocketAddress& address) {
  const auto ip = os::ip_and_port(address);
  if (!ip) {
    return std::nullopt;
  }
  if (ip->ip.size() == 4) {
    asio::ip::address_v4::bytes_type bytes{};
    std::copy(ip->ip.begin(), ip->ip.end(), bytes.begin());
    return tcp::endpoint(asio::ip::address_v4(bytes), ip->port);
  }
  if (ip->ip.size() == 16) {
    asio::ip::address_v6::bytes_type bytes{};
    std::copy(ip->ip.begin(), ip->ip.end(), bytes.begin());
    return tcp::endpoint(asio::ip::address_v6(bytes), ip->port);
  }
  return std::nullopt;
}

void run_relay_thread(const os::SocketAddress& web_address, std::shared_ptr<WebTicketSource> source,
                      std::shared_ptr<StopSignal> stop, RelayClientTestOptions options) {
  // A runtime that cannot be built ends the thread: the host is then not
  // reachable from the web until sharing restarts.
  try {
    const std::optional<tcp::endpoint> web_endpoint = endpoint_of(web_address);
    if (!web_endpoint) {
      return;
    }
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_verify_mode(asio::ssl::verify_peer);
    if (!load_roots(tls, options.trusted_certificate_pem)) {
      return;
    }
    ClockTimers timers(options.clock ? options.clock : system_clock());
    RelayContext context{nullptr,
                         nullptr,
                         &tls,
                         &timers,
                         std::move(source),
                         *web_endpoint,
                         std::move(options.random),
                         std::move(options.on_delay),
                         std::move(options.on_clock_wait)};
    {
      asio::io_context io(1);
      // The pool goes before the runtime: a ticket call it never ran holds
      // a latch whose timer belongs to the runtime.
      asio::thread_pool pool(kTicketWorkers);
      context.io = &io;
      context.pool = &pool;
      timers.start(io.get_executor());
      asio::co_spawn(io, wait_at_relay(context), asio::detached);
      stop->attach(io);
      io.run();
      stop->detach();
      // Shutting down: no more wake-ups, ticket calls still running are
      // waited for, then the runtime goes with every task and connection.
      timers.halt();
      pool.stop();
      pool.join();
    }
  } catch (...) {
  }
}

}  // namespace

ConnResult<void> probe_relay_connection(const std::string& url, const std::string& ticket,
                                        RelayClientTestOptions test_options) {
  try {
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_verify_mode(asio::ssl::verify_peer);
    if (!load_roots(tls, test_options.trusted_certificate_pem)) {
      return std::unexpected(relay_unreachable());
    }
    // The timers go first, so that nothing is posted to a runtime gone.
    asio::io_context io(1);
    ClockTimers timers(test_options.clock ? test_options.clock : system_clock());
    RelayContext context{&io, nullptr, &tls, &timers, nullptr, tcp::endpoint{}, {}, {},
                         std::move(test_options.on_clock_wait)};
    std::optional<ConnResult<void>> result;
    const auto attempt = [&]() -> awaitable<void> {
      auto opened = co_await connect_relay_socket(context, url, ticket, kWaitMessageLimit);
      if (!opened) {
        result = std::unexpected(std::move(opened.error()));
        co_return;
      }
      release_socket(**opened);
      result = ConnResult<void>{};
    };
    timers.start(io.get_executor());
    asio::co_spawn(io, attempt(), asio::detached);
    io.run();
    timers.halt();
    if (!result) {
      return std::unexpected(relay_unreachable());
    }
    return std::move(*result);
  } catch (...) {
    return std::unexpected(relay_unreachable());
  }
}

struct RelayClient::Running {
  std::shared_ptr<StopSignal> stop;
  std::thread thread;
};

RelayClient::RelayClient() = default;
RelayClient::RelayClient(std::unique_ptr<Running> running) : running_(std::move(running)) {}
RelayClient::RelayClient(RelayClient&&) noexcept = default;
RelayClient& RelayClient::operator=(RelayClient&& other) noexcept {
  if (this != &other) {
    stop();
    running_ = std::move(other.running_);
  }
  return *this;
}
RelayClient::~RelayClient() { stop(); }

void RelayClient::stop() {
  if (!running_) {
    return;
  }
  running_->stop->set();
  if (running_->thread.joinable()) {
    running_->thread.join();
  }
  running_.reset();
}

RelayClient start_relay_client(std::shared_ptr<WebTicketSource> source, const os::SocketAddress& web_address,
                               RelayClientTestOptions test_options) {
  auto running = std::make_unique<RelayClient::Running>();
  running->stop = std::make_shared<StopSignal>();
  running->thread = start_thread(run_relay_thread, web_address, std::move(source), running->stop,
                                 std::move(test_options));
  return RelayClient(std::move(running));
}

}  // namespace pavrel
