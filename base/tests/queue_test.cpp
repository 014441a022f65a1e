#include "pavrel/base/queue.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/base/oneshot.hpp"

namespace pavrel::queue_test {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderFromManySenders) {
  auto [tx, rx] = make_channel<int>();
  constexpr int kPerSender = 1000;
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s) {
    senders.emplace_back([tx = tx, s] {
      for (int i = 0; i < kPerSender; ++i) ASSERT_TRUE(tx.send(s * kPerSender + i));
    });
  }
  { auto gone = std::move(tx); }  // only the threads' copies keep it open
  std::vector<int> last(4, -1);
  int received = 0;
  while (auto value = rx.recv()) {
    const int sender = *value / kPerSender;
    EXPECT_GT(*value, last[sender]) << "each sender's values arrive in its order";
    last[sender] = *value;
    ++received;
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(received, 4 * kPerSender);
}

TEST(Channel, ReceiverSeesCloseOnlyAfterDraining) {
  struct Case {
    const char* name;
    bool close_explicitly;
  };
  for (const Case c : {Case{"last sender dropped", false}, Case{"sender closed", true}}) {
    auto [tx, rx] = make_channel<int>();
    tx.send(1);
    tx.send(2);
    if (c.close_explicitly) {
      tx.close();
      EXPECT_FALSE(tx.send(3)) << c.name;
    } else {
      auto gone = std::move(tx);
    }
    EXPECT_EQ(rx.try_recv(), 1) << c.name;
    EXPECT_EQ(rx.recv(), 2) << c.name;
    EXPECT_EQ(rx.recv(), std::unexpected(RecvError::Closed)) << c.name;
    EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Closed)) << c.name;
  }
}

TEST(Channel, SendersSeeTheReceiverGo) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_FALSE(tx.is_closed());
  rx.close();
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(1));

  auto [tx2, rx2] = make_channel<int>();
  { auto gone = std::move(rx2); }
  EXPECT_FALSE(tx2.send(1));
}

TEST(Channel, DeadlinesAndEmptiness) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty));
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now()), std::unexpected(RecvError::TimedOut));
  std::thread later([tx = tx] { tx.send(42); });
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 10s), 42);
  later.join();
}

TEST(Channel, BlockedReceiverWakesWhenTheLastSenderGoes) {
  auto [tx, rx] = make_channel<int>();
  std::thread dropper([tx = std::move(tx)]() mutable { auto gone = std::move(tx); });
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 10s), std::unexpected(RecvError::Closed));
  dropper.join();
}

// A notice sent first is received before everything already queued, and
// leaves the order of the rest as it was.
TEST(Channel, ANoticeSentFirstOvertakesWhatIsQueued) {
  auto [tx, rx] = make_channel<int>();
  tx.send(1);
  tx.send(2);
  EXPECT_TRUE(tx.send_first(9));
  tx.send(3);
  for (const int expected : {9, 1, 2, 3}) EXPECT_EQ(rx.try_recv(), expected);
  rx.close();
  EXPECT_FALSE(tx.send_first(4)) << "a closed channel takes no notice either";
}

std::uint64_t length_of(const std::string& text) { return text.size(); }

// The gauge counts what the channel holds, as it comes and goes, and the
// most it ever held; the receiver's end drops it all.
TEST(Channel, TheGaugeCountsWhatIsHeldAndTheMostEverHeld) {
  auto [tx, rx] = make_channel<std::string>(length_of);
  const ChannelGauge gauge = tx.gauge();
  EXPECT_EQ(gauge.held(), (Held{0, 0}));
  tx.send("abc");
  tx.send_first("de");
  tx.send("");
  EXPECT_EQ(gauge.held(), (Held{3, 5}));
  EXPECT_EQ(rx.try_recv(), "de");
  EXPECT_EQ(gauge.held(), (Held{2, 3}));
  tx.send("fghij");
  EXPECT_EQ(gauge.held(), (Held{3, 8}));
  EXPECT_EQ(gauge.most(), (Held{3, 8}));
  { auto gone = std::move(rx); }
  EXPECT_EQ(gauge.held(), (Held{0, 0}));
  EXPECT_EQ(gauge.most(), (Held{3, 8}));

  auto [counted, counted_rx] = make_channel<std::string>();
  counted.send("abc");
  EXPECT_EQ(counted.gauge().held(), (Held{1, 0})) << "without a measure only the items count";
}

// A notice of room comes once, as soon as the channel holds no more than
// asked (at once when it already does), or when it ends; a later notice
// replaces one not yet given.
TEST(Channel, ARoomNoticeComesOnceTheChannelHoldsLittleEnoughOrEnds) {
  enum class End { receive, receiver_closes, receiver_goes, sender_closes };
  struct Case {
    const char* name;
    End end;
  };
  const Case cases[] = {
      {"two taken", End::receive},
      {"the receiver closes", End::receiver_closes},
      {"the receiver goes", End::receiver_goes},
      {"a sender closes", End::sender_closes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = make_channel<std::string>(length_of);
    for (const char* text : {"aa", "bb", "cc"}) tx.send(text);
    int notices = 0;
    int replaced = 0;
    tx.gauge().notify_within(Held{0, 0}, [&] { ++replaced; });
    tx.gauge().notify_within(Held{1, 2}, [&] { ++notices; });
    EXPECT_EQ(notices, 0);
    switch (c.end) {
      case End::receive:
        (void)rx.try_recv();
        EXPECT_EQ(notices, 0) << "two still held";
        (void)rx.try_recv();
        break;
      case End::receiver_closes:
        rx.close();
        break;
      case End::receiver_goes: {
        auto gone = std::move(rx);
        break;
      }
      case End::sender_closes:
        tx.close();
        break;
    }
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(replaced, 0) << "the replaced notice is never given";
    if (c.end == End::receive) {
      (void)rx.try_recv();
      EXPECT_EQ(notices, 1) << "given once";
    }
  }
  auto [tx, rx] = make_channel<std::string>(length_of);
  int at_once = 0;
  tx.gauge().notify_within(Held{0, 0}, [&] { ++at_once; });
  EXPECT_EQ(at_once, 1) << "an empty channel has room already";
}

// A notice that throws (its owner found no memory to be told) stays inside
// the queue wherever it is given, the receiver's end among them, which
// would otherwise end the program; it counts as given, the receive that
// gave it still gives its item, and a later notice comes as any does.
TEST(Channel, ARoomNoticeThatThrowsStaysInsideTheQueue) {
  enum class End { at_once, receive, receiver_closes, receiver_goes, sender_closes };
  struct Case {
    const char* name;
    End end;
  };
  const Case cases[] = {
      {"given at once", End::at_once},
      {"given by a receive", End::receive},
      {"given as the receiver closes", End::receiver_closes},
      {"given as the receiver goes", End::receiver_goes},
      {"given as a sender closes", End::sender_closes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = make_channel<std::string>(length_of);
    if (c.end != End::at_once) tx.send("aa");
    int notices = 0;
    const auto throwing = [&notices] {
      ++notices;
      throw std::bad_alloc();
    };
    EXPECT_NO_THROW(tx.gauge().notify_within(Held{0, 0}, throwing));
    switch (c.end) {
      case End::at_once:
        break;
      case End::receive: {
        std::expected<std::string, RecvError> taken;
        EXPECT_NO_THROW(taken = rx.try_recv());
        EXPECT_EQ(taken, "aa");
        break;
      }
      case End::receiver_closes:
        EXPECT_NO_THROW(rx.close());
        break;
      case End::receiver_goes: {
        auto gone = std::move(rx);
        break;
      }
      case End::sender_closes:
        EXPECT_NO_THROW(tx.close());
        break;
    }
    EXPECT_EQ(notices, 1);
    int later = 0;
    tx.gauge().notify_within(Held{0, 0}, [&later] { ++later; });
    EXPECT_EQ(later, 1) << "a later notice is given as any is";
  }
}

TEST(Oneshot, DeliversOnceOrReportsTheSenderGone) {
  {
    auto [tx, rx] = make_oneshot<std::string>();
    EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty));
    std::thread sender([tx = std::move(tx)]() mutable { EXPECT_TRUE(std::move(tx).send("done")); });
    EXPECT_EQ(rx.recv(), "done");
    sender.join();
  }
  {
    auto [tx, rx] = make_oneshot<int>();
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.recv(), std::unexpected(RecvError::Closed));
  }
  {
    auto [tx, rx] = make_oneshot<int>();
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 1ms), std::unexpected(RecvError::TimedOut));
    { auto gone = std::move(rx); }
    EXPECT_FALSE(std::move(tx).send(1)) << "a late result is dropped";
  }
}

}  // namespace
}  // namespace pavrel::queue_test
