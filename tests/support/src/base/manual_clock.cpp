#include "pavrel/testing/manual_clock.hpp"

#include <algorithm>

namespace pavrel {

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

}  // namespace pavrel
