// The step of the session loop that holds the viewer's requests back while
// the writer's queue is over its bound: which inputs wait and which are
// handled at once, and the order in which the held ones come out.

#include "pavrel/core/host/held_requests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pavrel/core/channel/frame_writer.hpp"
#include "pavrel/testing/manual_clock.hpp"

namespace pavrel::held_requests_test {
namespace {

using M = ControlMessage;

// A writer's queue of bound {0, 0} with one frame in it: over its bound
// until the test takes the frame.
struct Rig {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::pair<WriterSender, WriterReceiver> writer = make_writer_queue(Held{0, 0});
  std::pair<Sender<SessionInput>, Receiver<SessionInput>> inbox = make_channel<SessionInput>();
  HeldRequests held{writer.first.gauge(), Held{0, 0}, inbox.first};

  Rig() { writer.first.send(WriterItem::Frame{control_frame(M::HostLock{false})}); }
  void writer_catches_up() { ASSERT_TRUE(writer.second.try_recv().has_value()); }
  // The next input, without waiting: the deadline has come already.
  std::expected<SessionInput, RecvError> next() { return held.next(inbox.second, *clock, clock->now()); }
};

bool timed_out(const std::expected<SessionInput, RecvError>& got) {
  return !got && got.error() == RecvError::TimedOut;
}

SessionInput message(ControlMessage m) { return SessionInput::Message{std::move(m), 0}; }

// Each kind of input the inbox carries, alone, while the writer is behind:
// handled at once, or held (the step gives nothing before its deadline).
TEST(HeldRequests, OnlyWhatAddsToTheWritersQueueWaitsWhileItIsBehind) {
  struct Case {
    const char* name;
    SessionInput input;
    bool waits;
  };
  const Case cases[] = {
      {"listWindows", message(M::ListWindows{}), true},
      {"openStream", message(M::OpenStream{1, 7, 1.0}), true},
      {"setSound on", message(M::SetSound{1, true}), true},
      {"fileOffer", message(M::FileOffer{}), true},
      {"fileEnd", message(M::FileEnd{}), true},
      {"fetchFiles", message(M::FetchFiles{"token"}), true},
      {"fileAccepted", message(M::FileAccepted{}), true},
      {"fileRefused", message(M::FileRefused{"no"}), true},
      {"fileSaved", message(M::FileSaved{}), true},
      {"fileFailed", message(M::FileFailed{"no"}), true},
      {"file bytes", SessionInput::FileData{Bytes(16)}, true},
      {"input", message(M::Input{1, InputEvent::MouseMove{{1, 2}, {}}}), false},
      {"frameAck", message(M::FrameAck{1, 5}), false},
      {"requestKeyframe", message(M::RequestKeyframe{1}), false},
      {"closeStream", message(M::CloseStream{1}), false},
      {"setSound off", message(M::SetSound{1, false}), false},
      {"dragExited", message(M::DragExited{1}), false},
      {"resizeWindow", message(M::ResizeWindow{1, {100, 100}}), false},
      {"clipboard", message(M::Clipboard{}), false},
      {"bye", message(M::Bye{"gone"}), false},
      {"a host's own message", message(M::Hello{}), false},
      {"the connection failed", SessionInput::Closed{}, false},
      {"the connection ended after a goodbye", SessionInput::Closed{.after_goodbye = true}, false},
      {"a notice", SessionInput::Notice{"Sharing stopped."}, false},
      {"a stream's report", SessionInput::StreamReady{1}, false},
      {"a sound's report", SessionInput::SoundStarted{1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.inbox.first.send(c.input);
    const auto got = rig.next();
    if (c.waits) {
      EXPECT_TRUE(timed_out(got));
      EXPECT_EQ(rig.held.size(), 1u);
    } else {
      EXPECT_TRUE(got.has_value());
      EXPECT_EQ(rig.held.size(), 0u);
    }
  }
}

std::string name_of(const SessionInput& input) {
  std::string name = "?";
  if (const auto* m = input.get_if<SessionInput::Message>()) {
    const ControlMessage& message = m->message;
    if (const auto* open = message.get_if<M::OpenStream>()) name = "open " + std::to_string(open->streamID);
    if (const auto* close = message.get_if<M::CloseStream>()) name = "close " + std::to_string(close->streamID);
    if (const auto* input_to = message.get_if<M::Input>()) name = "input " + std::to_string(input_to->streamID);
    if (message.is<M::ListWindows>()) name = "list";
    if (message.is<M::Bye>()) name = "bye";
  }
  if (const auto* ready = input.get_if<SessionInput::StreamReady>()) name = "ready " + std::to_string(ready->stream_id);
  if (input.is<SessionInput::WriterRoom>()) name = "room";
  if (const auto* closed = input.get_if<SessionInput::Closed>()) {
    name = closed->after_goodbye ? "closed after goodbye" : "closed";
  }
  return name;
}

// What the step gives, by name, until the inbox is empty and it gives
// nothing more before its deadline (which has come already).
std::vector<std::string> given(Rig& rig) {
  std::vector<std::string> names;
  bool idle = false;  // the last step gave nothing with the inbox empty
  for (int i = 0; i < 100; ++i) {
    const auto got = rig.next();
    if (!got) {
      EXPECT_TRUE(timed_out(got));
      if (rig.inbox.first.gauge().held().items == 0 && std::exchange(idle, true)) break;
      continue;
    }
    idle = false;
    names.push_back(name_of(*got));
  }
  return names;
}

// The step's next input, by name, or why it gave none.
std::string given_one(Rig& rig) {
  const auto got = rig.next();
  if (!got) return timed_out(got) ? "(timed out)" : "(ended)";
  return name_of(*got);
}

using Names = std::vector<std::string>;

// Held requests come out in their order once the writer has room, each
// stream's messages behind the held one of that stream; other streams'
// input, and the session's own inputs, overtake them.
TEST(HeldRequests, HeldRequestsKeepTheirOrderAndEachStreamsMessagesStayBehindThem) {
  Rig rig;
  rig.inbox.first.send(message(M::OpenStream{1, 7, 1.0}));
  rig.inbox.first.send(message(M::CloseStream{1}));
  rig.inbox.first.send(message(M::Input{2, InputEvent::MouseMove{{1, 2}, {}}}));
  rig.inbox.first.send(message(M::ListWindows{}));
  rig.inbox.first.send(SessionInput::StreamReady{3});
  EXPECT_EQ(given(rig), (Names{"input 2", "ready 3"}));
  EXPECT_EQ(rig.held.size(), 3u);

  // The writer's room wakes the step, which gives the held ones in turn.
  rig.writer_catches_up();
  EXPECT_EQ(given(rig), (Names{"room", "open 1", "close 1", "list"}));
  EXPECT_EQ(rig.held.size(), 0u);
}

SessionInput key(std::uint32_t stream_id) { return message(M::Input{stream_id, InputEvent::Key{4, true, true, {}}}); }

// Input that keeps coming (a key held down on another window) does not keep
// a held request waiting once the writer has room: what is held goes in its
// order before anything that came after it; only the session's end, which
// the reader puts ahead of everything queued, and the writer's room, which
// wakes the loop, overtake it.
TEST(HeldRequests, OnceTheWriterHasRoomHeldRequestsGoBeforeWhatCameAfterThem) {
  Rig rig;
  rig.inbox.first.send(message(M::OpenStream{1, 7, 1.0}));
  rig.inbox.first.send(key(2));
  rig.inbox.first.send(message(M::ListWindows{}));
  EXPECT_EQ(given(rig), (Names{"input 2"}));

  rig.writer_catches_up();
  rig.inbox.first.send(key(2));
  rig.inbox.first.send(key(2));
  rig.inbox.first.send(SessionInput::StreamReady{3});
  rig.inbox.first.send_first(SessionInput::Closed{});
  EXPECT_EQ(given(rig), (Names{"closed", "room", "open 1", "list", "input 2", "input 2", "ready 3"}));
  EXPECT_EQ(rig.held.size(), 0u);
}

// What came after a held request while the writer had room, and was held
// behind it, still goes ahead of a held request once the writer is behind
// again, unless a held request before it is about its stream.
TEST(HeldRequests, WhatCameAfterAHeldRequestGoesAheadOfOneThatWaitsAgain) {
  Rig rig;
  rig.inbox.first.send(message(M::ListWindows{}));
  rig.inbox.first.send(message(M::OpenStream{1, 7, 1.0}));
  EXPECT_EQ(given(rig), Names{});
  rig.inbox.first.send(key(2));
  rig.inbox.first.send(key(1));
  rig.writer_catches_up();
  EXPECT_EQ(given_one(rig), "list");
  // The list's answer puts the writer behind again.
  rig.writer.first.send(WriterItem::Frame{control_frame(M::HostLock{false})});
  EXPECT_EQ(given(rig), (Names{"input 2", "room"}));
  rig.inbox.first.send(key(2));
  rig.inbox.first.send(message(M::CloseStream{1}));
  EXPECT_EQ(given(rig), (Names{"input 2"}));
  EXPECT_EQ(rig.held.size(), 3u);

  rig.writer_catches_up();
  EXPECT_EQ(given(rig), (Names{"room", "open 1", "input 1", "close 1"}));
}

// A failed connection overtakes what is held; a goodbye's end comes after
// it, and the held requests then go without waiting for the writer.
TEST(HeldRequests, AGoodbyeWaitsBehindTheHeldRequestsAndAFailureDoesNot) {
  {
    Rig rig;
    rig.inbox.first.send(message(M::OpenStream{1, 7, 1.0}));
    rig.inbox.first.send(SessionInput::Closed{});
    EXPECT_EQ(given(rig), (Names{"closed"}));
    EXPECT_EQ(rig.held.size(), 1u);
  }
  Rig rig;
  rig.inbox.first.send(message(M::OpenStream{1, 7, 1.0}));
  rig.inbox.first.send(message(M::Bye{""}));
  rig.inbox.first.send(SessionInput::Closed{.after_goodbye = true});
  EXPECT_EQ(given(rig), (Names{"bye", "open 1", "closed after goodbye"}));
  EXPECT_TRUE(rig.held.after_goodbye());
}

}  // namespace
}  // namespace pavrel::held_requests_test
