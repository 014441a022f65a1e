// The waiting connection: opened with a fresh ticket, pinged at once and
// then every period from its opening, ended by a tick that saw no "pong"
// or by the relay; its end decides the delay before the next attempt.

#include "relay/relay_wait.hpp"

#include <cstdint>
#include <optional>

#include "relay/relay_connection.hpp"
#include "relay/relay_pair.hpp"
#include "pavrel/core/relay/pairing_notice.hpp"
#include "pavrel/core/relay/relay_limits.hpp"

namespace pavrel::relay {

namespace {

using asio::awaitable;
using std::chrono::nanoseconds;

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
        const ClockWait wait = context.wait_until(opened + kRelayPingPeriod * tick);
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
      if (!co_await send_relay_text(socket, "ping")) {
        end(*state, std::nullopt);
      }
    }
  };

  auto reader = [](RelayContext& context, std::shared_ptr<RelaySocket> socket, std::shared_ptr<Waiting> state,
                   std::string relay, decltype(end) end) -> awaitable<void> {
    while (!state->outcome) {
      const RelayRead read = co_await read_relay_text(socket);
      if (read.ended) {
        std::optional<WaitOutcome> outcome;
        if (read.close_code == 4000) {
          outcome = WaitOutcome{WaitOutcome::Closed4000{}};
        } else if (read.close_code == 4005) {
          outcome = WaitOutcome{WaitOutcome::Closed4005{}};
        }
        end(*state, outcome);
        break;
      }
      if (is_relay_pong(read.text)) {
        state->previous_pong = true;
      } else if (auto pair = read_pairing_notice(read.text)) {
        start_pair_task(context, relay, std::move(*pair));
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

}  // namespace

awaitable<void> wait_at_relay(RelayContext& context) {
  nanoseconds previous = kFirstRelayDelay;
  for (;;) {
    const WaitOutcome outcome = co_await keep_relay_wait(context);
    previous = next_relay_delay(outcome, previous);
    const nanoseconds delay = previous + pick_jitter(previous, context.random);
    const ClockWait wait = context.wait_until(context.now() + delay);
    co_await wait.wait();
  }
}

}  // namespace pavrel::relay
