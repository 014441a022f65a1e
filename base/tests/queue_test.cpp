#include "pavrel/base/queue.hpp"

#include <gtest/gtest.h>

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
  EXPECT_EQ(rx.recv_for(1ms), std::unexpected(RecvError::TimedOut));
  std::thread later([tx = tx] { tx.send(42); });
  EXPECT_EQ(rx.recv_for(10s), 42);
  later.join();
}

TEST(Channel, BlockedReceiverWakesWhenTheLastSenderGoes) {
  auto [tx, rx] = make_channel<int>();
  std::thread dropper([tx = std::move(tx)]() mutable { auto gone = std::move(tx); });
  EXPECT_EQ(rx.recv_for(10s), std::unexpected(RecvError::Closed));
  dropper.join();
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
