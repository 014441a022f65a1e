#include "pavrel/proto/account_handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pavrel/testing/log_fixture.hpp"

namespace pavrel::account_handle_test {
namespace {

using testing::Computers;

// Counts what the handle's callbacks saw.
struct Seen {
  std::mutex mutex;
  std::vector<std::size_t> log_sizes;  // one per LogSink call
  std::vector<Hash32> heads;           // one per HeadSink call
  std::vector<std::optional<Hash32>> log_heads;  // the handle's head, read from inside each HeadSink call
  std::atomic<int> listened{0};
  // The HeadSink and the listeners call back into the handle, as the account
  // store and a connection do; a lock still held would deadlock here.
  std::weak_ptr<AccountHandle> handle;
};

struct Fixture {
  Computers pcs;
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  std::shared_ptr<AccountHandle> handle;
  std::shared_ptr<LogListener> listener;

  Fixture(const std::vector<Entry>& local, std::optional<Hash32> confirmed) {
    auto s = seen;
    handle = AccountHandle::create(
        pcs.a, testing::replay(local), confirmed,
        [s](const AccountLog& log) {
          std::lock_guard lock(s->mutex);
          s->log_sizes.push_back(log.entries().size());
        },
        [s](const Hash32& head) {
          std::optional<Hash32> log_head;
          if (auto h = s->handle.lock()) log_head = h->log().head();
          std::lock_guard lock(s->mutex);
          s->heads.push_back(head);
          s->log_heads.push_back(log_head);
        });
    seen->handle = handle;
    const Key32 me = pcs.a.noise_public_key();
    listener = std::make_shared<LogListener>([s, me] {
      if (auto h = s->handle.lock()) {
        EXPECT_TRUE(h->is_member(me));
        (void)h->confirmed_head();
      }
      ++s->listened;
    });
    handle->add_listener(listener);
  }
};

std::vector<Entry> plus(std::vector<Entry> list, const Entry& entry) {
  list.push_back(entry);
  return list;
}

TEST(AccountHandle, CallbacksRunExactlyWhenTheStateChanges) {
  const Computers p;
  const std::vector<Entry> three = p.three();
  const std::vector<Entry> two(three.begin(), three.begin() + 2);
  const std::vector<Entry> forked = plus(two, Computers::add(three[1], p.b, p.member_w()));
  const Entry next = Computers::add(three.back(), p.c, p.member_w());
  const std::vector<Entry> four = plus(three, next);
  const std::vector<Entry> other{Entry::sign(Kind::root, Hash32{}, "other", p.member_a(), 1, p.a)};

  enum class Op { Absorb, MergeFromRoot, MergeAfterHead };
  struct Case {
    const char* name;
    std::vector<Entry> local;
    std::optional<Hash32> confirmed;
    Op op;
    std::vector<Entry> list;
    std::size_t result;  // entries added (absorb) or the merge's count
    std::optional<MergeKind> kind;
    std::vector<Entry> log_after;
    bool log_sink;
    bool head_sink;
    bool listeners;
  };
  const Case cases[] = {
      {"absorb adds", two, std::nullopt, Op::Absorb, four, 2, {}, four, true, false, true},
      {"absorb of own entries", three, std::nullopt, Op::Absorb, three, 0, {}, three, false, false, false},
      {"absorb leaves the confirmed head", two, two.back().hash(), Op::Absorb, three, 1, {}, three, true, false, true},
      {"Same, head not yet confirmed", three, std::nullopt, Op::MergeFromRoot, three, 0, MergeKind::Same, three,
       false, true, false},
      {"Same, head confirmed before", three, three.back().hash(), Op::MergeFromRoot, three, 0, MergeKind::Same,
       three, false, false, false},
      {"Same, another head confirmed before", three, two.back().hash(), Op::MergeFromRoot, three, 0,
       MergeKind::Same, three, false, true, false},
      {"Extends from the root", three, std::nullopt, Op::MergeFromRoot, four, 1, MergeKind::Extends, four, true, true,
       true},
      {"Extends after the head", three, three.back().hash(), Op::MergeAfterHead, {next}, 1, MergeKind::Extends, four,
       true, true, true},
      {"Diverges", three, std::nullopt, Op::MergeFromRoot, forked, 1, MergeKind::Diverges, forked, true, true, true},
      {"Diverges to the confirmed head", three, two.back().hash(), Op::MergeFromRoot, two, 1, MergeKind::Diverges,
       two, true, false, true},
      {"OtherRoot", three, std::nullopt, Op::MergeFromRoot, other, 0, MergeKind::OtherRoot, three, false, false,
       false},
      {"Invalid: drops a confirmed entry", three, three.back().hash(), Op::MergeFromRoot, two, 0, MergeKind::Invalid,
       three, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.local, c.confirmed);
    if (c.op == Op::Absorb) {
      EXPECT_EQ(f.handle->absorb(c.list), c.result);
    } else {
      const MergeOutcome outcome = f.handle->merge(c.list, c.op == Op::MergeFromRoot);
      EXPECT_EQ(outcome.kind, *c.kind);
      EXPECT_EQ(outcome.count, c.result);
    }
    EXPECT_EQ(f.handle->entries(), c.log_after);
    EXPECT_EQ(f.seen->log_sizes, c.log_sink ? std::vector<std::size_t>{c.log_after.size()} : std::vector<std::size_t>{});
    EXPECT_EQ(f.seen->heads, c.head_sink ? std::vector<Hash32>{c.log_after.back().hash()} : std::vector<Hash32>{});
    EXPECT_EQ(f.seen->log_heads, std::vector<std::optional<Hash32>>(f.seen->heads.begin(), f.seen->heads.end()))
        << "the HeadSink runs after the new log is in place";
    EXPECT_EQ(f.seen->listened.load(), c.listeners ? 1 : 0);
    if (c.head_sink) {
      EXPECT_EQ(f.handle->confirmed_head(), c.log_after.back().hash());
    } else {
      EXPECT_EQ(f.handle->confirmed_head(), c.confirmed);
    }
  }
}

TEST(AccountHandle, SecondIdenticalMergeCallsNothing) {
  const Computers p;
  Fixture f(p.three(), std::nullopt);
  EXPECT_EQ(f.handle->merge(p.three(), true).kind, MergeKind::Same);
  EXPECT_EQ(f.seen->heads.size(), 1u);
  EXPECT_EQ(f.handle->merge(p.three(), true).kind, MergeKind::Same);
  EXPECT_EQ(f.seen->heads.size(), 1u);
  EXPECT_TRUE(f.seen->log_sizes.empty());
  EXPECT_EQ(f.seen->listened.load(), 0);
}

TEST(AccountHandle, ReadsCopyTheCurrentState) {
  const Computers p;
  std::vector<Entry> log = p.three();
  log.push_back(Computers::add(log.back(), p.a, p.member_w()));
  Fixture f(log, std::nullopt);
  EXPECT_EQ(f.handle->member_platform(p.w.noise_public_key()), "web");
  EXPECT_EQ(f.handle->member_platform(p.b.noise_public_key()), "windows");
  EXPECT_EQ(f.handle->member_platform(Key32{}), std::nullopt);
  EXPECT_TRUE(f.handle->is_member(p.c.noise_public_key()));
  EXPECT_FALSE(f.handle->is_member(p.c.sign_key()));
  EXPECT_EQ(f.handle->account_tag(), account_tag(testing::kAccount));
  EXPECT_EQ(f.handle->log().members().size(), 4u);
  EXPECT_EQ(f.handle->identity().sign_key(), p.a.sign_key());
}

TEST(AccountHandle, ListenerDroppedMidwayIsNotCalled) {
  const Computers p;
  const std::vector<Entry> three = p.three();
  Fixture f({three[0]}, std::nullopt);
  std::vector<std::string> calls;
  auto second = std::make_shared<LogListener>([&] { calls.push_back("second"); });
  // The first listener's owner lets go of the second one during the
  // notification; the second must not be called afterwards.
  auto first = std::make_shared<LogListener>([&] {
    calls.push_back("first");
    second.reset();
  });
  auto third = std::make_shared<LogListener>([&] {
    calls.push_back("third");
    // A listener may call back into the handle.
    EXPECT_TRUE(f.handle->is_member(p.c.noise_public_key()));
    EXPECT_EQ(f.handle->entries().size(), 3u);
  });
  f.handle->add_listener(first);
  f.handle->add_listener(second);
  f.handle->add_listener(third);
  ASSERT_EQ(f.handle->absorb(three), 2u);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
}

// Counts live allocations, to see when the handle lets go of a dead
// listener's control block (a weak reference keeps it allocated).
template <class T>
struct CountingAllocator {
  using value_type = T;
  std::atomic<int>* live;
  explicit CountingAllocator(std::atomic<int>* l) : live(l) {}
  template <class U>
  CountingAllocator(const CountingAllocator<U>& other) : live(other.live) {}  // NOLINT
  T* allocate(std::size_t n) {
    ++*live;
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* ptr, std::size_t n) {
    --*live;
    std::allocator<T>().deallocate(ptr, n);
  }
  template <class U>
  bool operator==(const CountingAllocator<U>& other) const {
    return live == other.live;
  }
};

TEST(AccountHandle, DeadListenerIsDroppedAtTheNextRegistration) {
  const Computers p;
  Fixture f({p.root()}, std::nullopt);
  std::atomic<int> live{0};
  int called = 0;
  auto listener = std::allocate_shared<LogListener>(CountingAllocator<LogListener>(&live), [&] { ++called; });
  f.handle->add_listener(listener);
  listener.reset();
  EXPECT_EQ(live.load(), 1) << "the handle still holds its weak reference";
  f.handle->notify_listeners();
  EXPECT_EQ(called, 0);
  f.handle->add_listener(std::make_shared<LogListener>([] {}));
  EXPECT_EQ(live.load(), 0) << "dropped at the next registration";
}

TEST(AccountHandle, SharedByManyThreads) {
  // A chain of 41 entries, each adding a new computer.
  const Computers p;
  std::vector<Entry> chain{p.root()};
  std::vector<DeviceIdentity> added;
  for (int i = 0; i < 40; ++i) {
    added.push_back(testing::identity(static_cast<std::uint8_t>(10 + i)));
    const DeviceIdentity& signer = i == 0 ? p.a : added[static_cast<std::size_t>(i - 1)];
    chain.push_back(
        Computers::add(chain.back(), signer, Member::from_identity(added.back(), "pc", "windows"), 1000u + i));
  }
  Fixture f({chain[0]}, std::nullopt);

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      // Peers sending ever longer versions of the history.
      for (std::size_t n = 2 + t; n <= chain.size(); n += 3) {
        f.handle->absorb(std::span<const Entry>(chain.data(), n));
      }
    });
  }
  threads.emplace_back([&] {
    // The account flow merging the service's list from the root.
    for (std::size_t n = 5; n <= chain.size(); n += 5) {
      const MergeKind kind = f.handle->merge(std::span<const Entry>(chain.data(), n), true).kind;
      EXPECT_TRUE(kind == MergeKind::Same || kind == MergeKind::Extends || kind == MergeKind::Diverges);
      // A shorter list than the log would drop unconfirmed entries; give the
      // whole chain afterwards so the final state is known.
    }
    EXPECT_NE(f.handle->merge(chain, true).kind, MergeKind::Invalid);
  });
  threads.emplace_back([&] {
    // Connections coming and going, each listener asking about its peer.
    while (!stop) {
      auto listener = std::make_shared<LogListener>([&] { (void)f.handle->is_member(added.back().noise_public_key()); });
      f.handle->add_listener(listener);
      f.handle->notify_listeners();
    }
  });
  threads.emplace_back([&] {
    while (!stop) {
      (void)f.handle->log();
      (void)f.handle->member_platform(added.front().noise_public_key());
      (void)f.handle->confirmed_head();
      (void)f.handle->account_tag();
      ++reads;
    }
  });
  for (std::size_t i = 0; i < 4; ++i) threads[i].join();
  // Whatever order the merges and absorbs took, a last absorb of the whole
  // chain leaves it complete.
  f.handle->absorb(chain);
  stop = true;
  threads.clear();

  EXPECT_EQ(f.handle->entries(), chain);
  EXPECT_TRUE(f.handle->is_member(added.back().noise_public_key()));
  EXPECT_GT(f.seen->listened.load(), 0);
  std::lock_guard lock(f.seen->mutex);
  ASSERT_FALSE(f.seen->log_sizes.empty());
  EXPECT_EQ(f.seen->log_sizes.back(), chain.size()) << "the sink saw the last change last";
}

}  // namespace
}  // namespace pavrel::account_handle_test
