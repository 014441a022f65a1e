// The registry of a host server's connections: ids, thread handles, the
// notice of a stop and the wait for connections to leave.

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/host/connection_registry.hpp"
#include "pavrel/testing/patience.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace pavrel::connection_registry_test {
namespace {

using namespace std::chrono_literals;

TEST(ConnectionRegistry, IdsStartAtOneAndAreNeverReused) {
  ConnectionRegistry registry;
  EXPECT_EQ(registry.enter(os::Socket{}), 1u);
  EXPECT_EQ(registry.enter(os::Socket{}), 2u);
  registry.remove(2);
  EXPECT_EQ(registry.enter(os::Socket{}), 3u);
  EXPECT_EQ(registry.lock()->entries.size(), 2u);
}

TEST(ConnectionRegistry, AThreadWhoseConnectionEndedFirstRunsOnDetached) {
  ConnectionRegistry registry;
  const auto id = registry.enter(os::Socket{});
  registry.remove(id);
  std::atomic<bool> ran = false;
  auto [done, done_receiver] = make_channel<int>();
  registry.keep_thread(id, std::thread([&ran, done] {
                         ran = true;
                         (void)done.send(1);
                       }));
  EXPECT_TRUE(done_receiver.recv_until(std::chrono::steady_clock::now() + testing::kPatience).has_value())
      << "the kept thread did not run";
  EXPECT_TRUE(ran);
  EXPECT_TRUE(registry.lock()->entries.empty());
}

// What a session attaches with besides its inbox: a look at its load.
SessionLoad some_load() { return SessionLoad{std::make_shared<ReadBudget>(), make_channel<int>().first.gauge()}; }

// The notice reaches the sessions attached before the stop and those that
// attach after it, ahead of what their viewers sent; the stop takes every
// kept handle.
TEST(ConnectionRegistry, StopTellsAttachedSessionsAndLaterOnes) {
  ConnectionRegistry registry;
  auto count = std::make_shared<std::atomic<std::uint32_t>>(2);
  const auto early = registry.enter(os::Socket{});
  const auto late = registry.enter(os::Socket{});
  const auto waiting = registry.enter(os::Socket{});
  auto [early_inbox, early_receiver] = make_channel<SessionInput>();
  auto [late_inbox, late_receiver] = make_channel<SessionInput>();
  registry.attach(StartupSlot(count), early, early_inbox, some_load());
  (void)early_inbox.send(SessionInput::Message{ControlMessage::ListWindows{}});
  (void)late_inbox.send(SessionInput::Message{ControlMessage::ListWindows{}});
  std::thread kept([] {});
  registry.keep_thread(waiting, std::move(kept));

  EXPECT_FALSE(registry.stopping());
  auto taken = registry.begin_stop("Sharing stopped.");
  EXPECT_TRUE(registry.stopping());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].first, waiting);
  taken[0].second.join();

  auto told = early_receiver.try_recv();
  ASSERT_TRUE(told.has_value());
  ASSERT_NE(told->get_if<SessionInput::Notice>(), nullptr);
  EXPECT_EQ(told->get_if<SessionInput::Notice>()->text, "Sharing stopped.");

  registry.attach(StartupSlot(count), late, late_inbox, some_load());
  auto later = late_receiver.try_recv();
  ASSERT_TRUE(later.has_value());
  ASSERT_NE(later->get_if<SessionInput::Notice>(), nullptr);
  EXPECT_EQ(later->get_if<SessionInput::Notice>()->text, "Sharing stopped.");
  EXPECT_EQ(count->load(), 0u) << "each attach gives its start-up place back";
}

// A connection accepted as the stop began keeps its handle after the stop
// took the others: the stop takes it once the accept loops have ended, so
// that the connection's own removal does not leave it to nobody.
TEST(ConnectionRegistry, AHandleKeptAfterTheStopBeganIsTakenToo) {
  ConnectionRegistry registry;
  const auto id = registry.enter(os::Socket{});
  EXPECT_TRUE(registry.begin_stop("Sharing stopped.").empty());
  registry.keep_thread(id, std::thread([] {}));
  auto taken = registry.take_threads();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].first, id);
  taken[0].second.join();
  registry.remove(id);
  EXPECT_TRUE(registry.lock()->ended.empty());
  EXPECT_TRUE(registry.take_threads().empty());
}

// Each address holds at most 4 places; others are not held back by it, and
// a place given back, by attach or by a slot dropped, can be taken again.
TEST(ConnectionRegistry, OneAddressHoldsAtMostFourStartUpPlaces) {
  const std::vector<std::uint8_t> v4{127, 0, 0, 1};
  const std::vector<std::uint8_t> v6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  const AddressPlaces::Key stranger = AddressPlaces::key_of(v4);
  EXPECT_EQ(AddressPlaces::key_of(v6), stranger) << "IPv4 and its mapped IPv6 form are one address";
  AddressPlaces::Key viewer{};
  viewer[15] = 1;  // ::1
  auto places = std::make_shared<AddressPlaces>();
  auto count = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::vector<StartupSlot> slots;
  for (std::uint32_t i = 0; i < AddressPlaces::kPerAddress; ++i) {
    ASSERT_TRUE(places->take(stranger));
    count->fetch_add(1);
    slots.emplace_back(count, places, stranger);
  }
  EXPECT_FALSE(places->take(stranger));
  EXPECT_TRUE(places->take(viewer));
  places->give_back(viewer);
  EXPECT_EQ(places->held(viewer), 0u);

  ConnectionRegistry registry;
  auto [inbox, inbox_receiver] = make_channel<SessionInput>();
  registry.attach(std::move(slots.front()), registry.enter(os::Socket{}), inbox, some_load());
  EXPECT_EQ(places->held(stranger), AddressPlaces::kPerAddress - 1) << "attach gives the address's place back";
  slots.pop_back();
  EXPECT_EQ(places->held(stranger), AddressPlaces::kPerAddress - 2) << "so does a slot dropped";
  EXPECT_TRUE(places->take(stranger));
  places->give_back(stranger);
  slots.clear();
  EXPECT_EQ(places->held(stranger), 0u);
  EXPECT_EQ(count->load(), 0u);
}

TEST(ConnectionRegistry, WaitEndsWhenTheConnectionsLeaveOrTheClockPassesTheDeadline) {
  for (const bool leave : {true, false}) {
    SCOPED_TRACE(leave ? "they leave" : "the time is up");
    ConnectionRegistry registry;
    ManualClock clock;
    const auto id = registry.enter(os::Socket{});
    const auto other = registry.enter(os::Socket{});
    auto [gone, gone_receiver] = make_channel<bool>();
    std::jthread waiting([&, result = std::move(gone)] {
      (void)result.send(registry.wait_until_gone({id}, clock, clock.now() + 1s));
    });
    // On every way out the wait's time is up, so that the thread ends.
    const struct TimeUp {
      ManualClock& clock;
      ~TimeUp() { clock.advance(1s); }
    } time_up{clock};
    ASSERT_TRUE(clock.wait_for_waiters(1, testing::kPatience)) << "gave up waiting for the wait to sleep on the clock";
    if (leave) {
      registry.remove(id);  // the other one does not count
    } else {
      clock.advance(1s);
    }
    auto ended = gone_receiver.recv_until(std::chrono::steady_clock::now() + testing::kPatience);
    ASSERT_TRUE(ended.has_value()) << "gave up waiting for the wait to end";
    EXPECT_EQ(*ended, leave);
    registry.remove(other);
  }
}

}  // namespace
}  // namespace pavrel::connection_registry_test
