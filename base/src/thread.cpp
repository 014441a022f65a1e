#include "pavrel/base/thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace pavrel {

void thread_start_failed() noexcept {
  std::fputs("failed to spawn thread\n", stderr);
  std::fflush(stderr);
  std::abort();
}

namespace {

// Never destroyed: a thread may start while the program's statics go.
Guarded<std::shared_ptr<ThreadStartHook>>& hook_slot() {
  static auto* slot = new Guarded<std::shared_ptr<ThreadStartHook>>("thread start hook");
  return *slot;
}

}  // namespace

void set_thread_start_hook(std::shared_ptr<ThreadStartHook> hook) { *hook_slot().lock() = std::move(hook); }

std::shared_ptr<ThreadStartHook> thread_start_hook() { return *hook_slot().lock(); }

IoError thread_start_error(const std::system_error& error) {
  return IoError{IoKind::Other, error.code().message(), error.code().value()};
}

IoError thread_start_error(const std::bad_alloc&) {
  const std::error_code code = std::make_error_code(std::errc::not_enough_memory);
  return IoError{IoKind::Other, code.message(), code.value()};
}

void OwnedThreads::take_ended(std::list<Entry>& entries, std::list<Entry>& out) noexcept {
  for (auto it = entries.begin(); it != entries.end();) {
    const auto next = std::next(it);
    if (it->ended->load(std::memory_order_acquire)) out.splice(out.end(), entries, it);
    it = next;
  }
}

void OwnedThreads::join() {
  if (!state_) return;
  for (;;) {
    std::list<Entry> taken;
    {
      auto held = state_->lock();
      taken.swap(*held);
    }
    if (taken.empty()) return;
    // Joined outside the lock: a thread of the set may start another.
    for (auto& entry : taken) {
      // A thread whose last act is to let go of its owner (the owner's last
      // holder) cannot wait for itself; nothing of it runs after this.
      if (entry.thread.get_id() == std::this_thread::get_id()) {
        entry.thread.detach();
      } else {
        entry.thread.join();
      }
    }
  }
}

}  // namespace pavrel
