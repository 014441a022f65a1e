#pragma once
// Starting a thread. A thread started because of something another computer
// sent or did goes through try_start_thread: when the system refuses it,
// that one request fails with the system's words and everything else runs
// on. start_thread is left for the threads of the program's own start-up,
// without which it cannot go on; it ends the program with one fixed message
// rather than throwing out of whatever asked.
//
// Every thread has an owner that joins it: a session, link, server or worker
// keeps the threads it starts in an OwnedThreads and joins them when it
// closes. The threads of each part are listed in docs/threads.md.

#include <atomic>
#include <expected>
#include <functional>
#include <list>
#include <new>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "pavrel/base/guarded.hpp"
#include "pavrel/base/io_error.hpp"

namespace pavrel {

[[noreturn]] void thread_start_failed() noexcept;

// Stands in for the system's answer to every thread start, so that a test
// can have a start refused where it wants one without exhausting the
// machine, and can see every thread it let start come to its end. One hook
// serves the whole process; without one the system alone answers.
class ThreadStartHook {
 public:
  virtual ~ThreadStartHook() = default;
  // Asked on the starting thread before each start: an error refuses the
  // start with it, as the system would; nothing lets the system start it.
  virtual std::optional<IoError> refusal() = 0;
  // A thread this hook let start has run its body to the end (its
  // arguments gone), or the system refused it after all. Called once for
  // every start let through, on the thread itself or on the starter.
  virtual void ended() noexcept = 0;
};

// The hook for every later start; none gives the answers back to the system.
void set_thread_start_hook(std::shared_ptr<ThreadStartHook> hook);
[[nodiscard]] std::shared_ptr<ThreadStartHook> thread_start_hook();

// The system's refusal of a thread, in its own words.
[[nodiscard]] IoError thread_start_error(const std::system_error& error);
// The same for a start that found no memory for what the thread is given:
// the system's words for memory it has not got.
[[nodiscard]] IoError thread_start_error(const std::bad_alloc& error);

namespace thread_start {

// Starts a Thread (std::thread or std::jthread) through the hook, or gives
// the system's reason: a refusal, or memory it had not got for the thread's
// state (std::thread's constructor throws std::bad_alloc as readily as
// std::system_error, and either would end the program from a peer's path).
template <class Thread, class F, class... Args>
std::expected<Thread, IoError> try_start(F&& f, Args&&... args) {
  std::shared_ptr<ThreadStartHook> hook = thread_start_hook();
  if (hook) {
    if (auto refused = hook->refusal()) return std::unexpected(std::move(*refused));
  }
  try {
    if (!hook) return Thread(std::forward<F>(f), std::forward<Args>(args)...);
    return Thread([hook, f = std::forward<F>(f), ... args = std::forward<Args>(args)]() mutable {
      // Called on copies that go at the end of the statement, so the thread
      // is seen to end only once what it was given has gone too.
      std::invoke(auto(std::move(f)), auto(std::move(args))...);
      hook->ended();
    });
  } catch (const std::system_error& error) {
    if (hook) hook->ended();
    return std::unexpected(thread_start_error(error));
  } catch (const std::bad_alloc& error) {
    if (hook) hook->ended();
    return std::unexpected(thread_start_error(error));
  }
}

}  // namespace thread_start

// Starts a thread, or gives the system's reason when it cannot start one:
// for a worker whose failure to start can be told to whoever asked for it (a
// viewer's stream among many) rather than ending the program. A refused
// start may have let go of the arguments it was given.
template <class F, class... Args>
std::expected<std::thread, IoError> try_start_thread(F&& f, Args&&... args) {
  return thread_start::try_start<std::thread>(std::forward<F>(f), std::forward<Args>(args)...);
}

// The same for a thread that joins itself when its handle goes, for a body
// that takes no stop token.
template <class F, class... Args>
std::expected<std::jthread, IoError> try_start_jthread(F&& f, Args&&... args) {
  return thread_start::try_start<std::jthread>(std::forward<F>(f), std::forward<Args>(args)...);
}

// For a thread of the program's own start-up: one that cannot start ends
// the program.
template <class F, class... Args>
std::thread start_thread(F&& f, Args&&... args) {
  auto started = try_start_thread(std::forward<F>(f), std::forward<Args>(args)...);
  if (!started) thread_start_failed();
  return std::move(*started);
}

// The threads one owner started. Each runs to its own end; join() (and the
// destructor) waits for all of them, including any started while it waits.
// Threads that have already ended are joined as new ones start, so an owner
// that lives long keeps only the handles of running threads. A thread of the
// set that ends its owner's life as its last act (it held the owner's last
// reference) is let go rather than waiting for itself.
class OwnedThreads {
 public:
  explicit OwnedThreads(std::string_view label) : state_(std::make_unique<Guarded<std::list<Entry>>>(label)) {}
  OwnedThreads(OwnedThreads&&) noexcept = default;
  OwnedThreads& operator=(OwnedThreads&& other) noexcept {
    if (this != &other) {
      join();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OwnedThreads() { join(); }

  // Starts a thread of the set, or gives the system's reason when it
  // cannot (try_start_thread's). What the set keeps of the thread is made
  // before it starts, so that a thread once started is never lost (and the
  // program ended) for want of memory to hold its handle.
  template <class F, class... Args>
  std::expected<void, IoError> try_start(F&& f, Args&&... args) {
    std::list<Entry> entry;
    std::expected<std::thread, IoError> thread;
    try {
      auto ended = std::make_shared<std::atomic<bool>>(false);
      entry.push_back(Entry{std::thread(), ended});
      thread = try_start_thread(
          [ended = std::move(ended), f = std::forward<F>(f), ... args = std::forward<Args>(args)]() mutable {
            std::invoke(std::move(f), std::move(args)...);
            ended->store(true, std::memory_order_release);
          });
    } catch (const std::bad_alloc& error) {
      return std::unexpected(thread_start_error(error));
    }
    if (!thread) return std::unexpected(std::move(thread.error()));
    entry.front().thread = std::move(*thread);
    std::list<Entry> finished;
    {
      auto held = state_->lock();
      take_ended(*held, finished);
      held->splice(held->end(), entry);
    }
    for (auto& done : finished) done.thread.join();
    return {};
  }

  // The same for a thread of the program's own start-up: one that cannot
  // start ends the program (start_thread's).
  template <class F, class... Args>
  void start(F&& f, Args&&... args) {
    if (!try_start(std::forward<F>(f), std::forward<Args>(args)...)) thread_start_failed();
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
  // Moves the entries of the threads that have ended to `out`, allocating
  // nothing.
  static void take_ended(std::list<Entry>& entries, std::list<Entry>& out) noexcept;

  // A list, so that an entry is made before its thread starts and joins the
  // set without allocating.
  std::unique_ptr<Guarded<std::list<Entry>>> state_;
};

}  // namespace pavrel
