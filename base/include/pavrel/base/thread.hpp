#pragma once
// Starting a thread. A thread that cannot be started leaves the program
// without the worker it counted on, with no way to recover, so it ends the
// program with one fixed message rather than throwing out of whatever asked.
//
// Every thread has an owner that joins it: a session, link, server or worker
// keeps the threads it starts in an OwnedThreads and joins them when it
// closes. The threads of each part are listed in docs/threads.md.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "pavrel/base/guarded.hpp"

namespace pavrel {

[[noreturn]] void thread_start_failed() noexcept;

template <class F, class... Args>
std::thread start_thread(F&& f, Args&&... args) {
  try {
    return std::thread(std::forward<F>(f), std::forward<Args>(args)...);
  } catch (const std::system_error&) {
    thread_start_failed();
  }
}

// Starts a thread, or gives nothing when the system cannot start one: for a
// worker whose failure to start can be told to whoever asked for it (a
// viewer's stream among many) rather than ending the program.
template <class F, class... Args>
std::optional<std::thread> try_start_thread(F&& f, Args&&... args) {
  try {
    return std::thread(std::forward<F>(f), std::forward<Args>(args)...);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// The same for a thread that joins itself when its handle goes.
template <class F, class... Args>
std::jthread start_jthread(F&& f, Args&&... args) {
  try {
    return std::jthread(std::forward<F>(f), std::forward<Args>(args)...);
  } catch (const std::system_error&) {
    thread_start_failed();
  }
}

// The threads one owner started. Each runs to its own end; join() (and the
// destructor) waits for all of them, including any started while it waits.
// Threads that have already ended are joined as new ones start, so an owner
// that lives long keeps only the handles of running threads. A thread of the
// set that ends its owner's life as its last act (it held the owner's last
// reference) is let go rather than waiting for itself.
class OwnedThreads {
 public:
  explicit OwnedThreads(std::string_view label) : state_(std::make_unique<Guarded<std::vector<Entry>>>(label)) {}
  OwnedThreads(OwnedThreads&&) noexcept = default;
  OwnedThreads& operator=(OwnedThreads&& other) noexcept {
    if (this != &other) {
      join();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OwnedThreads() { join(); }

  template <class F, class... Args>
  void start(F&& f, Args&&... args) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread = start_thread(
        [ended, f = std::forward<F>(f), ... args = std::forward<Args>(args)]() mutable {
          std::invoke(std::move(f), std::move(args)...);
          ended->store(true, std::memory_order_release);
        });
    std::vector<std::thread> finished;
    {
      auto held = state_->lock();
      take_ended(*held, finished);
      held->push_back(Entry{std::move(thread), std::move(ended)});
    }
    for (auto& done : finished) done.join();
  }

  // Waits until every thread started so far, and any they start meanwhile,
  // has ended.
  void join();

  // How many threads are kept (running, or ended and not yet joined).
  [[nodiscard]] std::size_t size() const { return state_ ? state_->lock()->size() : 0; }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  static void take_ended(std::vector<Entry>& entries, std::vector<std::thread>& out);

  std::unique_ptr<Guarded<std::vector<Entry>>> state_;
};

}  // namespace pavrel
