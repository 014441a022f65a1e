// The relay client's deadlines on the injectable clock, turned into
// wake-ups on its runtime by one thread that sleeps on the clock.

#include "relay/clock_timers.hpp"

#include <optional>

#include "pavrel/base/thread.hpp"

namespace pavrel::relay {

std::shared_ptr<Latch> make_latch(const asio::any_io_executor& executor) {
  return std::make_shared<Latch>(executor, Latch::time_point::max());
}

void release(Latch& latch) { latch.expires_at(Latch::time_point::min()); }

asio::awaitable<void> wait_for(std::shared_ptr<Latch> latch) {
  boost::system::error_code ec;
  co_await latch->async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

void ClockTimers::start(asio::any_io_executor executor) {
  executor_ = std::move(executor);
  // Part of the relay runtime's own start, asked by no peer.
  thread_ = start_thread([this] { run(); });
}

void ClockTimers::halt() {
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

std::uint64_t ClockTimers::add(Clock::Instant deadline, std::function<void()> fire) {
  std::uint64_t id = 0;
  {
    auto held = state_.lock();
    id = held->next_id++;
    held->entries.emplace(id, Entry{deadline, std::move(fire)});
    held->changed = true;
  }
  ready_.notify_all();
  clock_->note_deadline(deadline);
  return id;
}

void ClockTimers::remove(std::uint64_t id) { state_.lock()->entries.erase(id); }

void ClockTimers::run() {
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

ClockWait::ClockWait(ClockTimers& timers, const asio::any_io_executor& executor, Clock::Instant deadline,
                     std::function<void()> also)
    : timers_(timers), latch_(make_latch(executor)) {
  id_ = timers_.add(deadline, [weak = std::weak_ptr<Latch>(latch_), also = std::move(also)] {
    if (also) {
      also();
    }
    if (auto latch = weak.lock()) {
      release(*latch);
    }
  });
}

}  // namespace pavrel::relay
