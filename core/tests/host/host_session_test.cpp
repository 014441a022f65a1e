// The host session's loop on a clock moved by hand: its inbox, its ticks,
// the lock it tells the viewer of, and how it ends.

#include "pavrel/core/host/host_session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "pavrel/testing/patience.hpp"
#include "pavrel/testing/session_loop.hpp"

namespace pavrel::host_session_test {
namespace {

using namespace std::chrono_literals;

// The control messages queued for the viewer, and whether the close item
// came, in queue order.
struct Written {
  std::vector<ControlMessage> messages;
  bool closed = false;
};

Written drain(WriterReceiver& queue) {
  Written written;
  for (;;) {
    auto item = queue.try_recv();
    if (!item) return written;
    auto& value = item->value();
    if (std::holds_alternative<WriterItem::Close>(value)) {
      written.closed = true;
      continue;
    }
    Bytes bytes = *frame_of(*item);
    auto frame = decode_frame(bytes);
    EXPECT_TRUE(frame && std::holds_alternative<Frame>(*frame));
    const auto& f = std::get<Frame>(*frame);
    EXPECT_EQ(f.kind, static_cast<std::uint8_t>(FrameKind::Control));
    auto message = decode_control_message(f.payload);
    EXPECT_TRUE(message.has_value());
    written.messages.push_back(std::move(*message));
  }
}

// Once the loop sleeps on the clock, its next tick's deadline set.
::testing::AssertionResult until_asleep(const ManualClock& clock) {
  if (clock.wait_for_waiters(1, testing::kPatience)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "gave up waiting for the loop to sleep on the clock";
}

struct Fixture : testing::SessionLoop {
  HostSession session() { return make_session(); }
};

// The session's loop, then its close, on a thread of the row's. On every
// way out of the row the viewer's leaving is posted, which ends a loop that
// still runs, and the thread is joined.
class Loop {
 public:
  Loop(Fixture& f, HostSession& session)
      : inbox_(f.inbox.first), thread_([this, &session, inbox = std::move(f.inbox.second)]() mutable {
          auto outcome = session.run(std::move(inbox));
          session.close(outcome);
          {
            std::lock_guard held(mutex_);
            outcome_ = std::move(outcome);
          }
          ended_.notify_all();
        }) {}
  ~Loop() {
    inbox_.send(SessionInput::Closed{});
    thread_.join();
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Once the loop has ended and the session closed; `what` says what should
  // have ended it.
  ::testing::AssertionResult ended(std::string_view what) {
    std::unique_lock held(mutex_);
    if (ended_.wait_for(held, testing::kPatience, [&] { return outcome_.has_value(); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "gave up waiting for the loop to end on " << what;
  }
  // What the loop ended with; only once it has.
  std::optional<std::string> outcome() {
    std::lock_guard held(mutex_);
    return outcome_.value_or(std::optional<std::string>("still running"));
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<std::optional<std::string>> outcome_;
  Sender<SessionInput> inbox_;
  std::thread thread_;
};

// Once the session has taken everything posted to its inbox.
::testing::AssertionResult until_taken(Fixture& f) {
  return testing::eventually([&] { return f.inbox.first.gauge().held().items == 0; },
                             "the session to take what was posted to its inbox");
}

TEST(HostSession, EndsOnClosedOrNoticeAndSaysByeOnlyWithANotice) {
  struct Case {
    const char* name;
    SessionInput last;
    std::optional<std::string> outcome;
  };
  Case cases[] = {
      {"the connection ended", SessionInput::Closed{}, std::nullopt},
      {"sharing stopped", SessionInput::Notice{"Sharing stopped."}, "Sharing stopped."},
  };
  for (auto& c : cases) {
    Fixture f;
    HostSession session = f.session();
    f.inbox.first.send(SessionInput::Message{ControlMessage::FrameAck{9, 1}});  // an unknown stream: dropped
    f.inbox.first.send(std::move(c.last));
    const auto outcome = session.run(std::move(f.inbox.second));
    EXPECT_EQ(outcome, c.outcome) << c.name;
    session.close(outcome);
    const Written written = drain(f.writer.second);
    std::vector<ControlMessage> expected;
    if (c.outcome) expected.push_back(ControlMessage::Bye{*c.outcome});
    EXPECT_EQ(written.messages, expected) << c.name;
    EXPECT_TRUE(written.closed) << c.name;
  }
}

// The viewer learns of every change of the lock at the first check after
// it: the start, a tick, or a message that checks.
TEST(HostSession, TellsTheViewerOfLockChanges) {
  Fixture f;
  f.platform->set_locked(true);
  HostSession session = f.session();
  Loop loop(f, session);

  ASSERT_TRUE(until_asleep(*f.clock));  // after the check at the start
  f.platform->set_locked(false);
  f.clock->advance(250ms);  // one tick
  ASSERT_TRUE(f.platform->wait_for_calls("is_locked", 2));
  ASSERT_TRUE(until_asleep(*f.clock));
  f.platform->set_locked(true);
  // listWindows while locked: the change, then the answer to the request.
  f.inbox.first.send(SessionInput::Message{ControlMessage::ListWindows{}});
  ASSERT_TRUE(f.platform->wait_for_calls("is_locked", 3));
  f.inbox.first.send(SessionInput::Notice{"Sharing stopped."});
  ASSERT_TRUE(loop.ended("the notice"));

  const Written written = drain(f.writer.second);
  const std::vector<ControlMessage> expected = {
      ControlMessage::HostLock{true},  ControlMessage::HostLock{false}, ControlMessage::HostLock{true},
      ControlMessage::HostLock{true},  ControlMessage::Bye{"Sharing stopped."},
  };
  EXPECT_EQ(written.messages, expected);
  EXPECT_EQ(f.platform->calls("list_windows").size(), 0u);
}

TEST(HostSession, AnswersWhatItTakesAndDropsTheRest) {
  RemoteWindow notes;
  notes.id = 4;
  notes.title = "Notes";
  struct Case {
    const char* name;
    bool locked;
    ControlMessage message;
    std::vector<ControlMessage> answer;
  };
  const Case cases[] = {
      {"window list", false, ControlMessage::ListWindows{},
       {ControlMessage::WindowList{{notes}}, ControlMessage::DisplayList{}}},
      {"a window that has gone", false, ControlMessage::OpenStream{1, 99, 2.0},
       {ControlMessage::StreamFailed{1, "That window has closed."}}},
      {"opening while locked", true, ControlMessage::OpenStream{1, 4, 2.0},
       {ControlMessage::HostLock{true}, ControlMessage::HostLock{true}}},
      {"files while locked", true, ControlMessage::FileOffer{},
       {ControlMessage::HostLock{true}, ControlMessage::FileRefused{"Desk is locked."}}},
      {"fetching while locked", true, ControlMessage::FetchFiles{"token"},
       {ControlMessage::HostLock{true}, ControlMessage::FileRefused{"Desk is locked."}}},
      {"input for no stream", false, ControlMessage::Input{}, {}},
      {"a host's own message", false, ControlMessage::Hello{}, {}},
      {"a bye", false, ControlMessage::Bye{"gone"}, {}},
      {"a display", false, ControlMessage::OpenDisplay{1, 1}, {}},
      {"closing no stream", false, ControlMessage::CloseStream{3}, {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.platform->set_windows({notes});
    HostSession session = f.session();
    // The check at the start sees it unlocked; the lock comes with the message.
    f.platform->set_on_call([&, done = false](std::string_view op) mutable {
      if (op == "is_locked" && !done) {
        done = true;
        f.platform->set_locked(c.locked);
      }
    });
    f.inbox.first.send(SessionInput::Message{c.message});
    f.inbox.first.send(SessionInput::Closed{});
    session.close(session.run(std::move(f.inbox.second)));
    EXPECT_EQ(drain(f.writer.second).messages, c.answer) << c.name;
  }
}

// Ticks come a tick apart however busy the inbox: the time is looked at
// after every item. Each request to open a window that has gone takes 100 ms of the hand
// clock (a window list would start an icon worker that skips later lists).
TEST(HostSession, TicksStayATickApartUnderABusyInbox) {
  Fixture f;
  HostSession session = f.session();
  f.platform->set_on_call([clock = f.clock](std::string_view op) {
    if (op == "find_window") clock->advance(100ms);
  });
  constexpr int kMessages = 200;
  for (int i = 0; i < kMessages; ++i) f.inbox.first.send(SessionInput::Message{ControlMessage::OpenStream{std::uint32_t(i), 99, 1.0}});
  f.inbox.first.send(SessionInput::Closed{});
  session.close(session.run(std::move(f.inbox.second)));

  // An opening checks the lock too, right before it looks; the ticks'
  // checks are the others.
  const auto calls = f.platform->calls();
  std::vector<testing::PlatformCall> checks;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const bool lists_next = i + 1 < calls.size() && calls[i + 1].operation == "find_window";
    if (calls[i].operation == "is_locked" && !lists_next) checks.push_back(calls[i]);
  }
  // One at the start, then one tick per 300 ms of messages.
  ASSERT_EQ(checks.size(), 1u + (kMessages * 100) / 300);
  for (std::size_t i = 1; i < checks.size(); ++i) {
    const auto gap = checks[i].at - checks[i - 1].at;
    EXPECT_GE(gap, f.options.tick) << i;
    EXPECT_LT(gap, f.options.tick + 100ms) << i;
  }
}

// What the reader posted leaves the read budget once handled: messages
// with their frames' bytes, and file bytes whether or not a transfer takes
// them.
TEST(HostSession, InputsLeaveTheReadBudgetOnceHandled) {
  Fixture f;
  HostSession session = f.session();
  auto budget = std::make_shared<ReadBudget>();
  session.set_read_budget(budget);
  budget->take(1024 * 1024);
  budget->take(40);
  f.inbox.first.send(SessionInput::FileData{Bytes(1024 * 1024)});
  f.inbox.first.send(SessionInput::Message{ControlMessage::CloseStream{3}, 40});
  f.inbox.first.send(SessionInput::Closed{});
  session.close(session.run(std::move(f.inbox.second)));
  EXPECT_EQ(budget->queued(), Held{});
  EXPECT_EQ(budget->most(), (Held{2, 1024 * 1024 + 40}));
  EXPECT_TRUE(drain(f.writer.second).messages.empty());
}

// While the writer's queue holds more than its bound, the viewer's
// requests wait in their order; the session's own work (its tick) goes
// on; once the writer has taken enough, they are answered.
TEST(HostSession, HoldsTheViewersRequestsBackWhileTheWriterIsBehind) {
  Fixture f;
  f.options.bounds.writer = Held{2, 1024 * 1024};
  for (int i = 0; i < 3; ++i) f.writer.first.send(WriterItem::Frame{control_frame(ControlMessage::HostLock{false})});
  HostSession session = f.session();
  Loop loop(f, session);
  ASSERT_TRUE(until_asleep(*f.clock));
  f.inbox.first.send(SessionInput::Message{ControlMessage::OpenStream{1, 99, 1.0}});
  f.inbox.first.send(SessionInput::Message{ControlMessage::OpenStream{2, 99, 1.0}});
  // Taken from the inbox and held: the tick still comes.
  ASSERT_TRUE(until_taken(f));
  ASSERT_TRUE(until_asleep(*f.clock));
  f.clock->advance(f.options.tick);
  ASSERT_TRUE(f.platform->wait_for_calls("is_locked", 2));
  EXPECT_EQ(f.platform->calls("find_window").size(), 0u);

  // Two written: the queue is within its bound again.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(f.writer.second.try_recv().has_value());
  ASSERT_TRUE(f.platform->wait_for_calls("find_window", 2));
  f.inbox.first.send(SessionInput::Closed{});
  ASSERT_TRUE(loop.ended("the viewer's leaving"));
  const std::vector<ControlMessage> expected = {
      ControlMessage::HostLock{false},
      ControlMessage::StreamFailed{1, "That window has closed."},
      ControlMessage::StreamFailed{2, "That window has closed."},
  };
  EXPECT_EQ(drain(f.writer.second).messages, expected);
}

// A writer that ends while requests wait for it ends the session: the
// viewer is gone, and what it asked for goes unanswered.
TEST(HostSession, AWriterThatEndsEndsTheSessionWithItsRequestsUnanswered) {
  Fixture f;
  f.options.bounds.writer = Held{0, 0};
  f.writer.first.send(WriterItem::Frame{control_frame(ControlMessage::HostLock{false})});
  HostSession session = f.session();
  Loop loop(f, session);
  f.inbox.first.send(SessionInput::Message{ControlMessage::OpenStream{1, 99, 1.0}});
  ASSERT_TRUE(until_taken(f));
  f.writer.second.close();
  ASSERT_TRUE(loop.ended("the writer's end"));
  EXPECT_EQ(loop.outcome(), std::nullopt);
  EXPECT_EQ(f.platform->calls("find_window").size(), 0u);
}

TEST(HostSession, ReadsTheClipboardSequenceOnceAtCreation) {
  Fixture f;
  f.platform->set_clipboard_sequence(4'000'000'000U);
  HostSession session = f.session();
  EXPECT_EQ(session.clipboard_sequence(), 4'000'000'000U);
  EXPECT_EQ(f.platform->calls("clipboard_sequence").size(), 1u);
  EXPECT_FALSE(session.locked());
}

// The writer's notice of room can be lost (posting it found no memory, and
// the queue let the failure go): requests held back for it still go at the
// session's next tick, which looks at the writer's room itself, so the
// session is never parked on a notice it will not get.
TEST(HostSession, HeldRequestsGoAtTheNextTickWhenTheRoomNoticeIsLost) {
  Fixture f;
  f.options.bounds.writer = Held{0, 0};
  f.writer.first.send(WriterItem::Frame{control_frame(ControlMessage::HostLock{false})});
  f.post(ControlMessage::OpenStream{1, 99, 1.0});
  auto [taken, taken_rx] = make_channel<int>();
  f.inbox.first.gauge().notify_within(Held{0, 0}, [taken = taken] { taken.send(1); });
  f.run();
  // Its sleep after taking the request comes once it held it back and
  // asked to be told of room.
  ASSERT_TRUE(taken_rx.recv_until(std::chrono::steady_clock::now() + 1min)) << "the session never took the request";
  until_asleep(*f.clock);
  // Stands in for the session's notice, failing as a post without memory
  // would.
  int lost = 0;
  f.writer.first.gauge().notify_within(Held{0, 0}, [&lost] {
    ++lost;
    throw std::bad_alloc();
  });
  EXPECT_NO_THROW((void)f.writer.second.try_recv()) << "the writer takes what brings the queue within its bound";
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(f.platform->calls("find_window").size(), 0u) << "nothing woke the session before its tick";

  f.tick();
  EXPECT_TRUE(f.platform->wait_for_calls("find_window", 1)) << "the held request never went";
  f.stop();
  const std::vector<ControlMessage> expected = {ControlMessage::StreamFailed{1, "That window has closed."}};
  EXPECT_EQ(drain(f.writer.second).messages, expected);
}

// A viewer's goodbye keeps its place behind its requests that wait for the
// writer: what it sent before it is handled, though the writer never
// caught up, and only then does the session end.
TEST(HostSession, AGoodbyeIsHandledAfterTheRequestsBeforeIt) {
  Fixture f;
  f.options.bounds.writer = Held{0, 0};
  f.writer.first.send(WriterItem::Frame{control_frame(ControlMessage::HostLock{false})});
  HostSession session = f.session();
  f.inbox.first.send(SessionInput::Message{ControlMessage::OpenStream{1, 99, 1.0}});
  f.inbox.first.send(SessionInput::Message{ControlMessage::Bye{""}});
  f.inbox.first.send(SessionInput::Closed{.after_goodbye = true});
  Loop loop(f, session);
  ASSERT_TRUE(loop.ended("the end after the viewer's goodbye"));
  EXPECT_EQ(loop.outcome(), std::nullopt);
  EXPECT_EQ(f.platform->calls("find_window").size(), 1u);
}

// A key held down on one window while the opening of another waits for the
// writer: once the writer catches up, the opening is handled before the
// input that came after it, though input keeps coming.
TEST(HostSession, AHeldOpeningGoesBeforeTheInputAfterItOnceTheWriterCatchesUp) {
  // Declared before the fixture, whose platform keeps the hook below until
  // the fixture has stopped the loop.
  const ControlMessage key = ControlMessage::Input{2, InputEvent::Key{4, true, true, {}}};
  std::atomic<bool> armed = false;
  Fixture f;
  f.options.bounds.writer = Held{0, 0};
  f.writer.first.send(WriterItem::Frame{control_frame(ControlMessage::HostLock{false})});
  // As the session handles one key (each checks the lock first), the next
  // three come and the writer catches up: from then on the inbox is never
  // empty until they are taken.
  f.platform->set_on_call([&](std::string_view op) {
    if (op != "is_locked" || !armed.exchange(false)) return;
    for (int i = 0; i < 3; ++i) f.post(key);
    (void)f.writer.second.try_recv();
  });
  f.post(ControlMessage::OpenStream{1, 99, 1.0});
  f.run();
  ASSERT_TRUE(until_taken(f));
  ASSERT_TRUE(until_asleep(*f.clock));  // the opening is held
  armed = true;
  f.post(key);
  // The check at the start, four keys' and the opening's.
  ASSERT_TRUE(f.platform->wait_for_calls("is_locked", 6));
  ASSERT_TRUE(f.platform->wait_for_calls("find_window", 1));

  std::vector<std::string> order;
  for (const auto& call : f.platform->calls()) {
    if (call.operation == "is_locked" || call.operation == "find_window") order.push_back(call.operation);
  }
  const std::vector<std::string> expected = {"is_locked", "is_locked", "is_locked", "find_window",
                                             "is_locked", "is_locked", "is_locked"};
  EXPECT_EQ(order, expected) << "the keys after the opening came before it";
}

}  // namespace
}  // namespace pavrel::host_session_test
