// What a viewer can make the host hold, tried against a real server on
// 127.0.0.1 with bounds the rows lower: a viewer that churns streams, one
// that never reads what it asks for, and one whose message would hold too
// much once decoded. Each is held to its bound, and a stop never waits for
// what a viewer queued.

#include <gtest/gtest.h>

#include <numeric>
#include <span>
#include <string>
#include <thread>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/testing/control_message_bound.hpp"
#include "pavrel/testing/harness_dial.hpp"
#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/patience.hpp"
#include "pavrel/testing/platform_hold.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"

namespace pavrel::host_bounds_test {
namespace {

using namespace std::chrono_literals;
using testing::HostHarness;
using testing::PlatformHold;
using M = ControlMessage;

// The load of the one session attached: kept here, it outlives the
// session's entry.
std::optional<SessionLoad> load_of(HostHarness& host) {
  auto state = host.server->registry()->lock();
  if (state->entries.size() != 1) return std::nullopt;
  return state->entries.begin()->second.load;
}

// A look at the inbox of the one session attached.
std::optional<ChannelGauge> inbox_of(HostHarness& host) {
  auto state = host.server->registry()->lock();
  if (state->entries.size() != 1 || !state->entries.begin()->second.inbox) return std::nullopt;
  return state->entries.begin()->second.inbox->gauge();
}

// Whether the load stays within the bound; `over` is what one request may
// add after the last look at the bound.
void expect_within(const Held& most, const Held& bound, const Held& over = {}) {
  EXPECT_LE(most.items, bound.items + over.items);
  EXPECT_LE(most.bytes, bound.bytes + over.bytes);
}

// The load is exactly as expected; `what` names it.
void expect_held(const Held& load, const Held& expected, std::string_view what) {
  EXPECT_EQ(load.items, expected.items) << what << ": items";
  EXPECT_EQ(load.bytes, expected.bytes) << what << ": bytes";
}

// What the read budget counts for these messages.
std::uint64_t budget_bytes(std::span<const ControlMessage> messages) {
  return std::accumulate(messages.begin(), messages.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const ControlMessage& m) { return sum + encode_control_message(m).size(); });
}

// A viewer that opens and closes a stream as fast as it can, reading all it
// is sent, makes the host hold no more of its messages than the bound. A
// stop then ends its session once the request under way is done: the
// requests queued behind it are dropped, and the stop waits for none of
// them.
TEST(HostBounds, AChurnStaysWithinTheBoundAndAStopDropsItsBacklog) {
  constexpr Held kInbox{16, 4096};
  // Below, the session is held up in the platform by one request.
  PlatformHold hold("find_window");
  // The stop's grace second runs on it and never passes: the stop ends only
  // once the session has.
  auto clock = std::make_shared<ManualClock>();
  HostHarness host(clock);
  host.options.bounds.inbox = kInbox;
  RemoteWindow notes;
  notes.id = 7;
  notes.title = "Notes";
  host.platform->set_windows({notes});
  host.start();
  auto viewer = testing::connect_viewer(host);
  // Joined only once the hold is let go: the stop waits for the session.
  std::jthread stopping;
  const PlatformHold::Guard release{hold};
  ASSERT_NE(viewer, nullptr);
  const auto load = load_of(host);
  ASSERT_TRUE(load.has_value());
  const auto inbox = inbox_of(host);
  ASSERT_TRUE(inbox.has_value());

  constexpr std::uint32_t kPairs = 200;
  for (std::uint32_t i = 0; i < kPairs; ++i) {
    ASSERT_TRUE(viewer->send(M::OpenStream{i, notes.id, 1.0}));
    ASSERT_TRUE(viewer->send(M::CloseStream{i}));
  }
  // Answered in turn: once the list is, every request before it was taken.
  ASSERT_TRUE(viewer->send(M::ListWindows{}));
  ASSERT_TRUE(viewer->wait_for<M::WindowList>().has_value());
  expect_within(load->read->most(), kInbox);

  // The session is held up in the platform by the next request; those
  // after it fill the read budget to its bound, and the reader waits.
  host.platform->set_on_call(hold.hook());
  constexpr std::uint32_t kNoWindow = 99;
  ASSERT_TRUE(viewer->send(M::OpenStream{kPairs, kNoWindow, 1.0}));
  ASSERT_TRUE(hold.held_up());
  // Each of these, handled, would ask the platform for its window.
  constexpr std::uint32_t kBehind = 100;
  for (std::uint32_t i = 1; i <= kBehind; ++i) ASSERT_TRUE(viewer->send(M::OpenStream{kPairs + i, kNoWindow, 1.0}));
  // The one being handled keeps its place until it is done: the inbox holds
  // the rest of the bound.
  ASSERT_TRUE(testing::eventually(
      [&] { return load->read->waiting() == 1 || inbox->held().items >= kInbox.items; },
      "the reader to wait in the read budget, or the inbox to reach the budget's bound"));
  std::vector<ControlMessage> read;
  for (std::uint32_t i = 0; i < kInbox.items; ++i) read.push_back(M::OpenStream{kPairs + i, kNoWindow, 1.0});
  expect_held(load->read->queued(), Held{kInbox.items, budget_bytes(read)}, "what the reader took");
  EXPECT_EQ(inbox->held().items, kInbox.items - 1) << "what waits behind the request being handled";
  EXPECT_EQ(load->read->waiting(), 1u) << "the reader is not held back";
  const std::size_t asked = host.platform->calls("find_window").size();

  stopping = std::jthread([&] { host.server->stop("Sharing stopped."); });
  // The session was told, and the stop waits for it.
  ASSERT_TRUE(clock->wait_for_waiters(1, testing::kPatience)) << "gave up waiting for the stop to wait for the session";
  hold.let_go();
  stopping.join();
  EXPECT_EQ(host.platform->calls("find_window").size(), asked) << "a request was handled after the stop began";
  EXPECT_EQ(viewer->wait_for<M::Bye>(), (M::Bye{"Sharing stopped."}));
  expect_held(load->read->most(), Held{kInbox.items, budget_bytes(read)}, "the most the reader took");
}

// A viewer that asks for the window list without end and reads none of the
// answers: the host queues no more than its bound for it (and one
// request's answers), takes no more of its requests meanwhile, and the
// write deadline ends the connection.
TEST(HostBounds, AViewerThatDoesNotReadIsHeldToTheBoundAndEndedByTheWriteDeadline) {
  constexpr Held kWriter{32, 256 * 1024};
  constexpr Held kInbox{16, 4096};
  // The handshake's deadline runs on it, so that only the write deadline,
  // on the system's own clock, is short.
  HostHarness host(std::make_shared<ManualClock>());
  host.options.handshake_timeout = 1s;  // the write deadline
  host.options.bounds = SessionBounds{kInbox, kWriter};
  std::vector<RemoteWindow> windows;
  for (std::uint32_t id = 1; id <= 8; ++id) {
    RemoteWindow window;
    window.id = id;
    window.title = std::string(8 * 1024, 't');
    windows.push_back(window);
  }
  host.platform->set_windows(windows);
  host.start();

  const DialInfo dial = testing::harness_viewer_dial(host.address());
  auto session = Session::open(dial.address, *dial.account, dial.peer_options);
  ASSERT_TRUE(session.has_value()) << session.error().message();
  const auto load = load_of(host);
  ASSERT_TRUE(load.has_value());
  auto running = std::move(*session).start_writer(pavrel::testing::kNoWriterBound);
  ASSERT_TRUE(running.has_value());
  // Every list is answered: the icon worker, which would skip the lists
  // asked while it runs, gets no thread from here on.
  testing::ScriptedThreadStarts starts;
  starts.refuse_every(1);
  // Far more answers than the connection holds on its way.
  constexpr std::size_t kRequests = 1000;
  for (std::size_t i = 0; i < kRequests; ++i) {
    ASSERT_TRUE(running->writer.send(WriterItem::Frame{control_frame(M::ListWindows{})}));
  }

  ASSERT_TRUE(host.recorder.wait_for(2));
  EXPECT_EQ(host.recorder.activities().back(), HostActivity(HostActivity::Left{"Viewer"}));
  const Held one_request{2, control_frame(M::WindowList{windows}).size() + control_frame(M::DisplayList{}).size()};
  expect_within(load->writer.most(), kWriter, one_request);
  // Every request the reader took was answered, or waited for the writer
  // with its place in the read budget taken until the connection ended; the
  // reader took the bound's worth of requests beyond those answered, and
  // not one more.
  const std::vector<ControlMessage> bound(kInbox.items, M::ListWindows{});
  const Held at_bound{kInbox.items, budget_bytes(bound)};
  expect_held(load->read->queued(), at_bound, "the requests taken and not answered");
  expect_held(load->read->most(), at_bound, "the most the reader took");
  EXPECT_LE(host.platform->calls("list_windows").size() + kInbox.items, kRequests)
      << "requests were taken while the answers waited";
  (void)running->writer.send(WriterItem::Close{});
}

// A message that would hold more than the bound once decoded is dropped as
// a malformed one; the viewer is served on.
TEST(HostBounds, AMessagePastTheDecodeBoundIsDroppedAndTheViewerServedOn) {
  HostHarness host;
  host.start();
  auto viewer = testing::connect_viewer(host);
  ASSERT_NE(viewer, nullptr);
  const testing::ControlMessageBound bound(32 * 1024);
  const ClipboardPayload large{std::string(40'000, 'l'), {}, {}, {}};
  const ClipboardPayload small{std::string(1'000, 's'), {}, {}, {}};
  ASSERT_TRUE(viewer->send(M::Clipboard{large}));
  ASSERT_TRUE(viewer->send(M::Clipboard{small}));
  ASSERT_TRUE(viewer->send(M::ListWindows{}));
  ASSERT_TRUE(viewer->wait_for<M::WindowList>().has_value());
  EXPECT_EQ(host.platform->written_clipboards(), std::vector<ClipboardPayload>{small});
}

}  // namespace
}  // namespace pavrel::host_bounds_test
