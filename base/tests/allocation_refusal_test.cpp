// Memory the system refuses, where a peer's request meets it: a thread
// start and a buffer grown for a peer's bytes give the refusal as a value,
// never as an exception that ends the program. Every allocation of this
// program goes through the operator new below, which refuses the one a
// row names on the thread that armed it, as a system short of memory would.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <expected>
#include <functional>
#include <new>
#include <optional>
#include <thread>
#include <variant>

#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/peer_memory.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"

namespace {
// Allocations of this thread still let through before the refused one;
// negative: none is refused.
thread_local long refuse_after = -1;
}  // namespace

void* operator new(std::size_t size) {
  if (refuse_after == 0) {
    refuse_after = -1;
    throw std::bad_alloc();
  }
  if (refuse_after > 0) --refuse_after;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pavrel::allocation_refusal_test {
namespace {

// Runs `call` with the nth allocation it makes on this thread refused, for
// n = 0, 1, ... until a run is refused nothing; `check` is told each run's
// outcome (outside the armed call, so that its assertions allocate freely)
// and whether that run met its refusal. Gives how many runs did.
std::size_t each_refusal(const std::function<void()>& call, const std::function<void(bool refused)>& check) {
  std::size_t refusals = 0;
  for (long n = 0;; ++n) {
    refuse_after = n;
    call();
    const bool refused = refuse_after == -1;
    refuse_after = -1;
    check(refused);
    if (!refused) return refusals;
    ++refusals;
  }
}

IoError memory_words() { return thread_start_error(std::bad_alloc()); }

// A thread start that meets no memory for the thread gives the system's
// words for it and starts nothing, whichever way it was asked for and
// whether or not a script counts the starts; a set keeps nothing for it and
// still holds the thread it had. Every start that went ahead runs and is
// joined.
TEST(AllocationRefusal, AThreadStartWithoutMemoryGivesTheSystemsWords) {
  const std::error_code code = std::make_error_code(std::errc::not_enough_memory);
  EXPECT_EQ(memory_words(), (IoError{IoKind::Other, code.message(), code.value()}));

  enum class Way { thread, joining_thread, thread_of_a_set };
  struct Case {
    const char* name;
    Way way;
    bool scripted;
  };
  const Case cases[] = {
      {"a thread", Way::thread, false},
      {"a thread, the starts scripted", Way::thread, true},
      {"a joining thread", Way::joining_thread, false},
      {"a joining thread, the starts scripted", Way::joining_thread, true},
      {"a thread of a set", Way::thread_of_a_set, false},
      {"a thread of a set, the starts scripted", Way::thread_of_a_set, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<testing::ScriptedThreadStarts> starts;
    if (c.scripted) starts.emplace(testing::ScriptedThreadStarts::Starters::this_thread);
    // A set that already holds a running thread, so that keeping one more
    // would have to grow what it keeps.
    OwnedThreads set("test threads");
    auto [release, released] = make_oneshot<std::monostate>();
    set.start([released = std::move(released)]() mutable { (void)released.recv(); });
    const std::size_t running_before = starts ? starts->running() : 0;

    std::atomic<int> ran{0};
    std::expected<void, IoError> outcome;
    std::optional<std::thread> thread;
    std::optional<std::jthread> joining;
    const auto call = [&] {
      const auto body = [&ran] { ++ran; };
      switch (c.way) {
        case Way::thread: {
          auto started = try_start_thread(body);
          if (started) {
            thread.emplace(std::move(*started));
            outcome = {};
          } else {
            outcome = std::unexpected(std::move(started.error()));
          }
          break;
        }
        case Way::joining_thread: {
          auto started = try_start_jthread(body);
          if (started) {
            joining.emplace(std::move(*started));
            outcome = {};
          } else {
            outcome = std::unexpected(std::move(started.error()));
          }
          break;
        }
        case Way::thread_of_a_set:
          outcome = set.try_start(body);
          break;
      }
    };
    int expected_runs = 0;
    const std::size_t refusals = each_refusal(call, [&](bool refused) {
      if (refused) {
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), memory_words());
        EXPECT_EQ(set.size(), 1u) << "the set keeps only the thread it had";
        if (starts) {
          EXPECT_EQ(starts->running(), running_before) << "a refused start is not counted as running";
        }
      } else {
        ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
        ++expected_runs;
      }
      if (thread) thread->join();
      thread.reset();
      joining.reset();
    });
    EXPECT_GT(refusals, 0u) << "no allocation of the start was refused";
    std::move(release).send(std::monostate{});
    set.join();
    EXPECT_EQ(ran.load(), expected_runs);
    if (starts) {
      EXPECT_TRUE(starts->wait_running(0));
    }
  }
}

// A buffer for a peer's bytes that the system has no memory for, or that
// passes the bound a test lowered, is refused as a value and left as it
// was; within the bound it grows.
TEST(AllocationRefusal, APeerBufferWithoutMemoryIsRefusedAndLeftAsItWas) {
  const Bytes start = {1, 2, 3};
  const Bytes more(4096, 7);
  struct Case {
    const char* name;
    std::function<bool(Bytes&)> grow;
    std::size_t grown;
  };
  const Case cases[] = {
      {"resized", [](Bytes& b) { return resize_for_peer(b, 1 << 20); }, std::size_t{1} << 20},
      {"appended to", [&](Bytes& b) { return append_for_peer(b, more); }, start.size() + more.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buffer = start;
    buffer.shrink_to_fit();
    refuse_after = 0;
    const bool grown = c.grow(buffer);
    refuse_after = -1;
    EXPECT_FALSE(grown) << "the system's refusal";
    EXPECT_EQ(buffer, start);

    set_peer_buffer_limit(c.grown - 1);
    EXPECT_FALSE(c.grow(buffer)) << "past the bound";
    EXPECT_EQ(buffer, start);
    set_peer_buffer_limit(c.grown);
    EXPECT_TRUE(c.grow(buffer)) << "up to the bound";
    EXPECT_EQ(buffer.size(), c.grown);
    EXPECT_TRUE(std::equal(start.begin(), start.end(), buffer.begin()));
    set_peer_buffer_limit(kNoPeerBufferLimit);
  }
  // Shrinking asks for nothing, whatever the bound.
  Bytes large(100, 1);
  set_peer_buffer_limit(10);
  EXPECT_TRUE(resize_for_peer(large, 50));
  EXPECT_TRUE(append_for_peer(large, {}));
  set_peer_buffer_limit(kNoPeerBufferLimit);
  EXPECT_EQ(large.size(), 50u);
}

// A send that finds no memory to queue its item leaves the queue's counts
// as they were: a count of an item that isn't there would hold whoever
// waits for the queue to come back within its bound for ever. The item
// that a later send queues is counted, and the queue still gives it.
TEST(AllocationRefusal, ASendWithoutMemoryCountsNothing) {
  for (const bool first : {false, true}) {
    SCOPED_TRACE(first ? "send_first" : "send");
    auto [tx, rx] = make_channel<int>([](const int&) -> std::uint64_t { return 10; });
    // Sends with every allocation refused, until one needs memory (a new
    // block of the queue's storage).
    std::size_t queued = 0;
    bool threw = false;
    while (!threw && queued < 100'000) {
      refuse_after = 0;
      try {
        (void)(first ? tx.send_first(static_cast<int>(queued)) : tx.send(static_cast<int>(queued)));
        ++queued;
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      refuse_after = -1;
    }
    ASSERT_TRUE(threw) << "the queue never asked for memory";
    EXPECT_EQ(tx.gauge().held(), (Held{queued, 10 * queued}));
    ASSERT_TRUE(tx.send(-1));
    EXPECT_EQ(tx.gauge().held(), (Held{queued + 1, 10 * (queued + 1)}));
    std::size_t received = 0;
    while (rx.try_recv()) ++received;
    EXPECT_EQ(received, queued + 1);
    EXPECT_EQ(tx.gauge().held(), (Held{0, 0}));
  }
}

}  // namespace
}  // namespace pavrel::allocation_refusal_test
