#include "pavrel/base/clock.hpp"

namespace pavrel {

std::uint64_t unix_seconds_of(std::chrono::system_clock::duration since_epoch) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t SystemClock::unix_seconds() const {
  return unix_seconds_of(std::chrono::system_clock::now().time_since_epoch());
}

bool Clock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& ready, Instant deadline,
                       const std::function<bool()>& done) const {
  return ready.wait_until(lock, deadline, done);
}

void ManualClock::advance(std::chrono::nanoseconds by) {
  offset_ += by.count();
  auto held = waiters_.lock();
  for (const Waiter* waiter : *held) {
    // Taking the waiter's mutex orders the wake-up after its last look at
    // the time, so the move cannot slip between that look and its sleep.
    std::lock_guard theirs(*waiter->mutex);
    waiter->ready->notify_all();
  }
}

bool ManualClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& ready, Instant deadline,
                             const std::function<bool()>& done) const {
  const Waiter me{lock.mutex(), &ready};
  lock.unlock();
  waiters_.lock()->push_back(&me);
  waiters_changed_.notify_all();
  lock.lock();
  ready.wait(lock, [&] { return done() || now() >= deadline; });
  const bool result = done();
  lock.unlock();
  std::erase(*waiters_.lock(), &me);
  lock.lock();
  return result || done();
}

void ManualClock::note_deadline(Instant deadline) const {
  noted_.lock()->push_back(deadline);
  noted_changed_.notify_all();
}

std::vector<ManualClock::Instant> ManualClock::noted_deadlines() const { return *noted_.lock(); }

bool ManualClock::wait_for_noted(const std::function<bool(const std::vector<Instant>&)>& done,
                                 std::chrono::nanoseconds within) const {
  auto held = noted_.lock();
  return noted_changed_.wait_for(held.native(), within, [&] { return done(*held); });
}

std::shared_ptr<const Clock> system_clock() {
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

}  // namespace pavrel
