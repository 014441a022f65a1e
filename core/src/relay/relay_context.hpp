#pragma once
// What the tasks on the relay client's runtime share, and the ticket call
// they make through it. Only relay units include this (it carries Asio).

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl/context.hpp>

#include <functional>
#include <memory>

#include "relay/clock_timers.hpp"
#include "pavrel/base/clock.hpp"
#include "pavrel/core/relay/relay_delay.hpp"
#include "pavrel/core/relay/relay_limits.hpp"
#include "pavrel/core/relay/web_ticket_source.hpp"

namespace pavrel::relay {

using tcp = asio::ip::tcp;

// Everything the tasks on the relay runtime share; it outlives the runtime.
struct RelayContext {
  asio::io_context* io = nullptr;
  asio::thread_pool* pool = nullptr;
  asio::ssl::context* tls = nullptr;
  ClockTimers* timers = nullptr;
  std::shared_ptr<WebTicketSource> source;
  tcp::endpoint web_endpoint;
  RandomByte random;
  // The pairs running at once, and how many may; only the relay thread
  // touches them.
  std::size_t pair_limit = kRelayPairLimit;
  std::size_t pairs_running = 0;

  [[nodiscard]] Clock::Instant now() const { return timers->clock().now(); }
  // A wait on the runtime until `deadline` on the clock (see ClockWait).
  [[nodiscard]] ClockWait wait_until(Clock::Instant deadline, std::function<void()> also = {}) const {
    return ClockWait(*timers, io->get_executor(), deadline, std::move(also));
  }
};

// Asks the ticket source on the pool, so that the runtime runs on while the
// call blocks; an exception from the source counts as unreachable.
asio::awaitable<ServiceResult<Ticket>> fetch_ticket(RelayContext& context);

}  // namespace pavrel::relay
