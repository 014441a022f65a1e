// The delay between a link's attempts, on a manual clock: every wait of the
// link thread moves the clock on by the time it would have slept, and the
// test reads the clock when each attempt reaches a listener on 127.0.0.1.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/viewer/link/link_thread.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/scripted_host.hpp"

namespace pavrel::link_backoff_test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kViewer = 1;
constexpr std::uint8_t kHost = 2;

AccountLog shared_log() {
  return testing::LogBuilder(testing::identity(kViewer), "account").add(testing::identity(kHost)).log();
}

// Time that passes only when the link waits; after each pause the test's
// hook runs on the link thread.
struct Pacing {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::mutex mutex;
  std::function<void()> hook;

  void pause(std::chrono::nanoseconds duration) {
    clock->advance(duration);
    std::function<void()> run;
    {
      std::lock_guard lock(mutex);
      run = hook;
    }
    if (run) run();
  }
};

TEST(LinkBackoff, DelaysDoubleToThirtySecondsAndRestartAfterASessionOrANewAddress) {
  testing::ScriptedHost host(kHost, shared_log());
  auto other = testing::listen_on("127.0.0.1");
  ASSERT_TRUE(other.has_value());

  auto pacing = std::make_shared<Pacing>();
  LinkConfig config = LinkConfig::create();
  config.peer_options.session_timeout = 5s;
  config.clock = pacing->clock;
  config.sleep = [pacing](std::chrono::nanoseconds d) { pacing->pause(d); };
  auto account = testing::handle_for(testing::identity(kViewer), shared_log());
  auto link = ViewerLink::start(host.address(), account, config);
  std::weak_ptr<ViewerLink> weak = link;

  std::vector<Clock::Instant> attempts;
  // Each attempt reaches the listener and is dropped before the handshake;
  // the link thread is inside that attempt, so the clock stands still.
  auto refuse = [&](os::Listener& listener) {
    auto socket = listener.accept();
    ASSERT_TRUE(socket.has_value()) << socket.error().message();
    attempts.push_back(pacing->clock->now());
  };
  auto gap = [&](std::size_t i) { return attempts.at(i) - attempts.at(i - 1); };

  for (int i = 0; i < 8; ++i) refuse(host.listener());
  const std::chrono::nanoseconds doubling[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
  for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(gap(i), doubling[i - 1]) << "attempt " << i;
  EXPECT_EQ(link->status(), LinkStatus(LinkStatus::Failed{"Connection closed"}));

  // A session that opened resets the delay: the next attempt comes 1 s after it ended.
  {
    auto session = host.accept();
    ASSERT_TRUE(session.has_value()) << session.error().message();
    attempts.push_back(pacing->clock->now());
  }
  refuse(host.listener());
  EXPECT_EQ(gap(9), 1s) << "after a session";
  for (int i = 0; i < 4; ++i) refuse(host.listener());
  EXPECT_EQ(gap(13), 16s);

  // During the 30 s wait that follows: the same address at 10 s wakes
  // nothing; a new one at 20 s is dialled at once.
  const Clock::Instant waiting_since = attempts.back();
  const Address same = host.address();
  const Address moved = other->address;
  // What the hook has said lives here, not in the hook: each pause runs a
  // copy of it, and a copy's own flags would start afresh every time, so
  // that each pause past 20 s, the wait after the new address's attempt
  // included, would set the old address and the new one again and wake the
  // link. Only the link thread runs the hook.
  bool said_same = false;
  bool said_moved = false;
  {
    std::lock_guard lock(pacing->mutex);
    pacing->hook = [&] {
      const auto waited = pacing->clock->now() - waiting_since;
      if (!said_same && waited >= 10s) {
        said_same = true;
        link->set_address(same);
      }
      if (!said_moved && waited >= 20s) {
        said_moved = true;
        link->set_address(moved);
      }
    };
  }
  refuse(other->listener);
  EXPECT_GE(gap(14), 20s);
  EXPECT_LE(gap(14), 20s + kLinkTick);
  {
    std::lock_guard lock(pacing->mutex);
    pacing->hook = nullptr;
  }
  refuse(other->listener);
  EXPECT_EQ(gap(15), 1s) << "the delay is back at its start";

  link->stop();
  // The attempt under way ends when the listener goes.
  { auto gone = std::move(other->listener); }
  link->close();
  link.reset();
  EXPECT_TRUE(weak.expired()) << "the link thread has let the link go";
}

TEST(LinkBackoff, NewAddressDuringASessionKeepsItAndIsDialledAtOnceAfterIt) {
  testing::ScriptedHost host(kHost, shared_log());
  testing::ScriptedHost moved(kHost, shared_log());
  auto pacing = std::make_shared<Pacing>();
  LinkConfig config = LinkConfig::create();
  config.clock = pacing->clock;
  config.sleep = [pacing](std::chrono::nanoseconds d) { pacing->pause(d); };
  auto account = testing::handle_for(testing::identity(kViewer), shared_log());
  auto link = ViewerLink::start(host.address(), account, config);
  std::weak_ptr<ViewerLink> weak = link;

  auto session = host.accept();
  ASSERT_TRUE(session.has_value()) << session.error().message();
  ASSERT_TRUE(session->next_message().has_value());  // the session's window list request
  link->set_address(moved.address());
  link->request_window_list();
  auto still = session->next_message();
  ASSERT_TRUE(still.has_value()) << "the session goes on: " << still.error().message();
  EXPECT_EQ(*still, ControlMessage(ControlMessage::ListWindows{}));

  const Clock::Instant ended = pacing->clock->now();
  session->close();
  auto next = moved.accept();
  ASSERT_TRUE(next.has_value()) << next.error().message();
  EXPECT_EQ(pacing->clock->now(), ended) << "no wait before the new address";

  link->stop();
  next->close();
  link->close();
  link.reset();
  EXPECT_TRUE(weak.expired()) << "the link thread has let the link go";
}

}  // namespace
}  // namespace pavrel::link_backoff_test
