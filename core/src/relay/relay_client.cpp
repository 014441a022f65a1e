// The relay client's thread: one single-threaded Asio runtime on which the
// wait and every pair bridge run as coroutines, a small pool for the
// blocking ticket calls, and the clock's timers; the stop signal ends it.

#include "pavrel/core/relay/relay_client.hpp"

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl/context.hpp>

#include <optional>
#include <thread>

#include "relay/clock_timers.hpp"
#include "relay/relay_context.hpp"
#include "relay/relay_roots.hpp"
#include "relay/relay_stop.hpp"
#include "relay/relay_wait.hpp"
#include "pavrel/base/thread.hpp"

namespace pavrel {

namespace {

using namespace relay;

// Blocking ticket calls run here; more at once wait their turn.
constexpr int kTicketWorkers = 4;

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

// The workers of the pool for blocking ticket calls, started here through
// the thread start seam rather than by the pool itself: a pool whose second
// thread the system refused would wait for its first for ever as it went,
// and stopping sharing would hang. Each worker lends itself to the pool
// until the pool stops.
class TicketWorkers {
 public:
  explicit TicketWorkers(asio::thread_pool& pool) : pool_(pool) {}
  ~TicketWorkers() { stop(); }
  TicketWorkers(const TicketWorkers&) = delete;
  TicketWorkers& operator=(const TicketWorkers&) = delete;

  // False when the system would not start them all; those started are then
  // stopped and joined.
  bool start() {
    for (int i = 0; i < kTicketWorkers; ++i) {
      if (!threads_.try_start([pool = &pool_] { pool->attach(); })) {
        stop();
        return false;
      }
    }
    return true;
  }
  // Ticket calls under way are waited for; those not begun are dropped.
  void stop() {
    pool_.stop();
    threads_.join();
  }

 private:
  asio::thread_pool& pool_;
  OwnedThreads threads_{"relay ticket workers"};
};

void run_relay_thread(const os::SocketAddress& web_address, std::shared_ptr<WebTicketSource> source,
                      std::shared_ptr<StopSignal> stop, RelayClientTestOptions options) {
  // A runtime that cannot be built (or whose ticket workers the system
  // would not start) ends the thread: the host is then not reachable from
  // the web until sharing restarts.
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
    RelayContext context{nullptr, nullptr, &tls, &timers, std::move(source), *web_endpoint, std::move(options.random)};
    context.pair_limit = options.pair_limit;
    {
      asio::io_context io(1);
      // The pool goes before the runtime: a ticket call it never ran holds
      // a latch whose timer belongs to the runtime.
      asio::thread_pool pool(0);
      // Its workers go first: stopped and joined, with every path out.
      TicketWorkers workers{pool};
      if (!workers.start()) {
        return;
      }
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
      workers.stop();
    }
  } catch (...) {
  }
}

}  // namespace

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
  // This computer's own start of sharing on the web, asked by no peer.
  running->thread = start_thread(run_relay_thread, web_address, std::move(source), running->stop,
                                 std::move(test_options));
  return RelayClient(std::move(running));
}

}  // namespace pavrel
