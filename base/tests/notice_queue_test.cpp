#include "pavrel/base/notice_queue.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pavrel::notice_queue_test {
namespace {

// "kind:about:n" has a key (kind, about); a plain "n" has none.
struct Item {
  std::string text;
  std::optional<NoticeKey> key;
};
std::optional<NoticeKey> key_of(const Item& item) { return item.key; }
std::uint64_t bytes_of(const Item& item) { return item.text.size(); }

using Tx = NoticeQueueSender<Item, key_of>;
using Rx = NoticeQueueReceiver<Item, key_of>;

Item plain(std::string text) { return Item{std::move(text), std::nullopt}; }
Item keyed(std::string text, std::size_t kind, std::uint64_t about = 0) {
  return Item{std::move(text), NoticeKey{kind, about}};
}

std::vector<std::string> drain(Rx& rx) {
  std::vector<std::string> got;
  while (auto item = rx.try_recv()) got.push_back(item->text);
  return got;
}

// Past the bound each key keeps only its newest, whatever was sent, and
// everything comes out in the order it went in, the newest of a key in the
// place of its last send.
TEST(NoticeQueue, PastItsBoundEachKeyKeepsOnlyItsNewest) {
  struct Case {
    const char* name;
    std::vector<Item> sent;
    std::vector<std::string> received;
  };
  const std::vector<Case> cases = {
      {"within the bound everything is queued",
       {keyed("a1", 1), keyed("a2", 1)},
       {"a1", "a2"}},
      {"past it a key's newest replaces the one that waits",
       {plain("p1"), plain("p2"), keyed("a1", 1), keyed("a2", 1), keyed("a3", 1)},
       {"p1", "p2", "a3"}},
      {"keys of one kind about different things wait side by side",
       {plain("p1"), plain("p2"), keyed("s1", 1, 1), keyed("s2", 1, 2), keyed("s1'", 1, 1)},
       {"p1", "p2", "s2", "s1'"}},
      {"an item without a key comes after those waiting before it",
       {plain("p1"), plain("p2"), keyed("a1", 1), plain("p3"), keyed("a2", 1)},
       {"p1", "p2", "a1", "p3", "a2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = make_notice_queue<Item, key_of>(Held{2, 1'000});
    for (const Item& item : c.sent) ASSERT_TRUE(tx.send(item));
    EXPECT_EQ(drain(rx), c.received);
  }
}

// A sender flooding keyed items holds the queue within its bound and one
// item per key, whichever of its counts (items or bytes) it passes.
TEST(NoticeQueue, AFloodOfKeyedItemsStaysWithinTheBoundAndOnePerKey) {
  for (const Held bound : {Held{4, 1'000'000}, Held{1'000, 8}}) {
    auto [tx, rx] = make_notice_queue<Item, key_of>(bound, bytes_of);
    for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(tx.send(keyed("n" + std::to_string(i), i % 3, i % 5)));
    const std::size_t keys = 15;
    EXPECT_LE(tx.gauge().most().items, std::min<std::size_t>(bound.items, 8));
    std::size_t total = 0;
    while (rx.try_recv()) ++total;
    EXPECT_LE(total, tx.gauge().most().items + keys);
  }
}

// send_first overtakes what is queued and what waits beside the queue.
TEST(NoticeQueue, SendFirstOvertakesEverything) {
  auto [tx, rx] = make_notice_queue<Item, key_of>(Held{1, 1'000});
  ASSERT_TRUE(tx.send(plain("p1")));
  ASSERT_TRUE(tx.send(keyed("a1", 1)));
  ASSERT_TRUE(tx.send_first(plain("close")));
  EXPECT_EQ(drain(rx), (std::vector<std::string>{"close", "p1", "a1"}));
}

// A receiver waiting on an empty queue is woken by a keyed item, and the
// last items waiting beside the queue still come after the sender has gone.
TEST(NoticeQueue, WaitingReceiversMissNothing) {
  auto [tx, rx] = make_notice_queue<Item, key_of>(Held{1, 1'000});
  std::thread sender([tx = std::move(tx)] {
    for (int i = 0; i < 1'000; ++i) ASSERT_TRUE(tx.send(keyed(std::to_string(i), 1)));
  });
  std::string last;
  while (auto item = rx.recv()) last = item->text;
  sender.join();
  EXPECT_EQ(last, "999") << "the newest is never lost";
  EXPECT_EQ(rx.recv().error(), RecvError::Closed);
}

// Once the receiver has gone, a send fails, keyed or not.
TEST(NoticeQueue, SendsFailOnceTheReceiverHasGone) {
  auto [tx, rx] = make_notice_queue<Item, key_of>(Held{1, 1'000});
  ASSERT_TRUE(tx.send(plain("p1")));
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(keyed("a1", 1)));
  EXPECT_FALSE(tx.send(plain("p2")));
  EXPECT_FALSE(tx.send_first(plain("p3")));
}

}  // namespace
}  // namespace pavrel::notice_queue_test
