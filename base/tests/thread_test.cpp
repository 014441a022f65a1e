#include "pavrel/base/thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"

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

// A refused start gives the system's words and starts nothing, whichever
// way it was asked for; the next start goes ahead. A thread let start is
// counted as running until its body and what it was given have gone.
TEST(ThreadStarts, ARefusedStartGivesTheSystemsWordsAndStartsNothing) {
  testing::ScriptedThreadStarts starts(testing::ScriptedThreadStarts::Starters::this_thread);
  const IoError words = testing::ScriptedThreadStarts::refusal();
  EXPECT_EQ(words.os_code, static_cast<int>(std::errc::resource_unavailable_try_again));

  std::atomic<int> ran{0};
  starts.refuse_next();
  const auto refused = try_start_thread([&ran] { ++ran; });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), words);

  OwnedThreads threads("test threads");
  starts.refuse_next();
  const auto kept = threads.try_start([&ran] { ++ran; });
  ASSERT_FALSE(kept.has_value());
  EXPECT_EQ(kept.error(), words);
  EXPECT_EQ(threads.size(), 0u) << "nothing is kept for a refused start";

  auto [release, released] = make_oneshot<std::monostate>();
  auto given = std::make_shared<int>(0);
  std::weak_ptr<int> watched = given;
  auto started = try_start_thread(
      [&ran](OneshotReceiver<std::monostate> go, std::shared_ptr<int> held) {
        (void)go.recv();
        ++*held;
        ++ran;
      },
      std::move(released), std::move(given));
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(starts.running(), 1u);
  std::move(release).send(std::monostate{});
  ASSERT_TRUE(starts.wait_running(0));
  EXPECT_TRUE(watched.expired()) << "its arguments went before it was seen to end";
  started->join();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(starts.starts(), 3u);
  EXPECT_EQ(starts.refused(), 2u);
}

// Every nth start is refused, counted from when it was asked; the starts of
// threads the script does not look at are let through and not counted.
TEST(ThreadStarts, EveryNthStartIsRefused) {
  testing::ScriptedThreadStarts starts(testing::ScriptedThreadStarts::Starters::this_thread);
  starts.refuse_every(3);
  std::vector<bool> outcomes;
  OwnedThreads threads("test threads");
  for (int i = 0; i < 7; ++i) outcomes.push_back(threads.try_start([] {}).has_value());
  EXPECT_EQ(outcomes, (std::vector<bool>{true, true, false, true, true, false, true}));
  // Asked from another thread: let through.
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(threads.try_start([] {}).has_value());
  });
  other.join();
  threads.join();
  EXPECT_EQ(starts.starts(), 7u);
  EXPECT_TRUE(starts.wait_running(0));
}

}  // namespace
}  // namespace pavrel::thread_test
