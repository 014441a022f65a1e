// A pair bridge: the pair's connection to the relay, opened with its own
// ticket and held until "go" within the opening limit (what comes before it
// is dropped, a piece at a time), then bytes carried both ways between it
// and a loopback connection to the host's web listener until either side
// ends.

#include "relay/relay_pair.hpp"

#include <utility>

#include "relay/relay_connection.hpp"
#include "pavrel/core/relay/relay_limits.hpp"

namespace pavrel::relay {

namespace {

using asio::awaitable;
using asio::use_awaitable;
using boost::system::error_code;

awaitable<std::shared_ptr<RelaySocket>> open_pair_socket(RelayContext& context, std::string relay,
                                                         std::string pair, std::string ticket) {
  auto opened =
      co_await connect_relay_socket(context, relay + "/pair/" + pair, std::move(ticket), kPairMessageLimit);
  if (!opened) {
    co_return nullptr;
  }
  std::shared_ptr<RelaySocket> socket = std::move(*opened);
  auto timed_out = std::make_shared<bool>(false);
  const ClockWait limit =
      context.wait_until(context.now() + kRelayOpenLimit, [timed_out, weak = std::weak_ptr<RelaySocket>(socket)] {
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

awaitable<void> bridge_pair(std::shared_ptr<RelaySocket> socket, std::shared_ptr<tcp::socket> loopback) {
  error_code ignored;
  loopback->set_option(tcp::no_delay(true), ignored);
  const auto executor = co_await asio::this_coro::executor;
  auto ended = make_latch(executor);
  const auto on_end = [ended](const std::exception_ptr&) { release(*ended); };
  asio::co_spawn(executor, carry_relay_to_host(socket, loopback), on_end);
  asio::co_spawn(executor, carry_host_to_relay(socket, loopback), on_end);
  co_await wait_for(ended);
  // The other direction is abandoned where it stands.
  release_socket(*socket);
  loopback->close(ignored);
}

// A pair's place among those running at once, given back as its task ends.
class PairPlace {
 public:
  explicit PairPlace(RelayContext& context) : context_(&context) { ++context.pairs_running; }
  PairPlace(PairPlace&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}
  PairPlace& operator=(PairPlace&&) = delete;
  ~PairPlace() {
    if (context_) --context_->pairs_running;
  }

 private:
  RelayContext* context_;
};

awaitable<void> run_pair_task(RelayContext& context, std::string relay, std::string pair, PairPlace place) {
  // Held in the body, so that the place comes back in the step that ends the
  // pair, before the runtime takes its next notice.
  const PairPlace held = std::move(place);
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

}  // namespace

void start_pair_task(RelayContext& context, std::string relay, std::string pair) {
  if (context.pairs_running >= context.pair_limit) {
    return;
  }
  asio::co_spawn(*context.io, run_pair_task(context, std::move(relay), std::move(pair), PairPlace(context)),
                 asio::detached);
}

}  // namespace pavrel::relay
