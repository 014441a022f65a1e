#include "pavrel/base/thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/queue.hpp"

namespace pavrel::thread_test {
namespace {

// join() returns only once every thread has run to its end, including one
// that a thread of the set started while the join was under way.
TEST(OwnedThreads, JoinWaitsForEveryThreadAndThoseItStarts) {
  std::atomic<int> ended{0};
  auto [release, released] = make_channel<int>();
  OwnedThreads threads("test threads");
  for (int i = 0; i < 3; ++i) {
    threads.start([&ended, &threads, receiver = &released] {
      if (receiver->recv()) {
        threads.start([&ended] { ++ended; });
      }
      ++ended;
    });
  }
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(release.send(i));
  threads.join();
  EXPECT_EQ(ended.load(), 6);
  EXPECT_EQ(threads.size(), 0u);
}

// A thread that holds the last reference to its owner ends the owner as it
// ends; it cannot wait for itself and is let go instead of failing.
TEST(OwnedThreads, AThreadThatEndsItsOwnerIsLetGo) {
  struct Owner {
    OwnedThreads threads{"owner threads"};
  };
  auto owner = std::make_shared<Owner>();
  auto [gone, went] = make_oneshot<std::monostate>();
  auto [go, started] = make_oneshot<std::monostate>();
  owner->threads.start([owner, started = std::move(started), gone = std::move(gone)]() mutable {
    (void)started.recv();
    owner.reset();  // the last reference: the owner goes on this thread
    std::move(gone).send(std::monostate{});
  });
  owner.reset();
  std::move(go).send(std::monostate{});
  EXPECT_TRUE(went.recv().has_value());
}

}  // namespace
}  // namespace pavrel::thread_test
