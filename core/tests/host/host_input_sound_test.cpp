// Input and sound of a session's streams, on a clock moved by hand: what
// the viewer holds down is let go on every way a stream ends, before the
// stream's threads stop; refusals reach the app and the viewer and change
// nothing; and one stream per application plays its sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "pavrel/core/host/host_session.hpp"
#include "pavrel/testing/patience.hpp"
#include "pavrel/testing/session_loop.hpp"

namespace pavrel::host_input_sound_test {
namespace {

using namespace std::chrono_literals;
using E = InputEvent;

struct Fixture : testing::SessionLoop {
  std::shared_ptr<testing::ScriptedCapture> capture;
  std::vector<SoundPacket> sounds;  // the sound packets seen so far by next_message

  RemoteWindow notes{.id = 4, .title = "Notes", .appName = "Notes", .bundleID = "notes.exe", .pid = 10,
                     .frame = {10, 20, 640, 360}, .layer = 0, .isOnScreen = true, .isOnOtherSpace = false};
  RemoteWindow notes2{.id = 5, .title = "Notes 2", .appName = "Notes", .bundleID = "notes.exe", .pid = 10,
                      .frame = {10, 20, 640, 360}, .layer = 0, .isOnScreen = true, .isOnOtherSpace = false};
  RemoteWindow paint{.id = 6, .title = "Paint", .appName = "Paint", .bundleID = "paint.exe", .pid = 11,
                     .frame = {0, 0, 800, 600}, .layer = 0, .isOnScreen = true, .isOnOtherSpace = false};

  // Without the capture, every stream fails to start.
  explicit Fixture(bool with_capture = true) {
    platform->set_windows({notes, notes2, paint});
    if (!with_capture) return;
    capture = platform->enable_capture();
    platform->enable_encoder();
  }
  // The next control message; sound packets on the way are kept, video
  // packets dropped.
  std::optional<ControlMessage> next_message() {
    for (;;) {
      auto item = writer.second.recv_until(std::chrono::steady_clock::now() + 1min);
      if (!item || std::holds_alternative<WriterItem::Close>(item->value())) return std::nullopt;
      Bytes bytes = *frame_of(*item);
      auto frame = decode_frame(bytes);
      const auto& f = std::get<Frame>(*frame);
      if (f.kind == static_cast<std::uint8_t>(FrameKind::Sound)) {
        sounds.push_back(SoundPacket::parse(f.payload).value());
      } else if (f.kind == static_cast<std::uint8_t>(FrameKind::Control)) {
        if (auto message = decode_control_message(f.payload)) return std::move(*message);
      }
    }
  }
  // Waits for the first control message the test wants, skipping others.
  std::optional<ControlMessage> wait_for(const std::function<bool(const ControlMessage&)>& wanted) {
    while (auto m = next_message()) {
      if (wanted(*m)) return m;
    }
    return std::nullopt;
  }
  // The control messages still queued once the session ended; sound
  // packets are kept.
  std::vector<ControlMessage> rest_messages() {
    std::vector<ControlMessage> messages;
    while (auto m = next_message()) messages.push_back(std::move(*m));
    return messages;
  }
  std::optional<ControlMessage> next_sound_state() {
    return wait_for([](const ControlMessage& m) { return m.is<ControlMessage::SoundState>(); });
  }
  // Waits until n sound packets came.
  void wait_sounds(std::size_t n) {
    while (sounds.size() < n) {
      auto item = writer.second.recv_until(std::chrono::steady_clock::now() + 1min);
      ASSERT_TRUE(item.has_value()) << "waiting for sound packets";
      if (frame_of(*item) == nullptr) continue;
      Bytes bytes = *frame_of(*item);
      auto frame = decode_frame(bytes);
      const auto& f = std::get<Frame>(*frame);
      if (f.kind == static_cast<std::uint8_t>(FrameKind::Sound)) sounds.push_back(SoundPacket::parse(f.payload).value());
    }
  }
  void open_stream(std::uint32_t id, const RemoteWindow& window) {
    post(ControlMessage::OpenStream{id, window.id, 2.0});
    auto opened = wait_for([](const ControlMessage& m) { return m.is<ControlMessage::StreamOpened>(); });
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->get_if<ControlMessage::StreamOpened>()->streamID, id);
  }
  // Sends the input and waits until the platform saw n injections in all.
  void input(std::uint32_t stream, InputEvent event, std::size_t injections) {
    post(ControlMessage::Input{stream, std::move(event)});
    ASSERT_TRUE(platform->wait_for_calls("inject_input", injections));
  }
  std::vector<InputEvent> injected_events() const {
    std::vector<InputEvent> events;
    for (const auto& i : platform->injected()) events.push_back(i.event);
    return events;
  }
};

ControlMessage sound_state(std::uint32_t id, SoundState state) { return ControlMessage::SoundState{id, std::move(state)}; }

// Where in the record the operation was first called; the record's size when
// never.
std::size_t first_call(const std::vector<testing::PlatformCall>& calls, std::string_view operation) {
  const auto found = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.operation == operation; });
  return static_cast<std::size_t>(found - calls.begin());
}

std::size_t last_call(const std::vector<testing::PlatformCall>& calls, std::string_view operation) {
  std::size_t last = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].operation == operation) last = i;
  }
  return last;
}

// A key (A, usage 4) and the left button held when the stream ends,
// whichever way: their release is injected, key first, then the button at
// the last pointer position, and before the stream's sound capture ends
// (and its picture capture, unless the capture itself broke first).
TEST(HostInput, EveryWayAStreamEndsLetsGoOfWhatIsHeld) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> end;
    bool capture_ends_first;  // the video thread broke and ended by itself
  };
  const Case cases[] = {
      {"the viewer closes it", [](Fixture& f) { f.post(ControlMessage::CloseStream{1}); }, false},
      {"this computer locks",
       [](Fixture& f) {
         f.platform->set_locked(true);
         f.tick();
       },
       false},
      {"the stream breaks", [](Fixture& f) { f.capture->push_error("Encoding: the device went away"); }, true},
      {"the window closes",
       [](Fixture& f) {
         f.platform->set_windows({});
         f.tick();
       },
       false},
      {"the session ends", [](Fixture& f) { f.stop(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto sound = f.platform->enable_sound();
    sound->set_steady(testing::ScriptedSound::silence(960));
    f.run();
    f.open_stream(1, f.notes);
    ASSERT_EQ(f.next_sound_state(), sound_state(1, SoundState::Playing{}));
    f.input(1, E::MouseDown{MouseButton::Left, {30, 40}, 1, {}}, 1);
    f.input(1, E::MouseDrag{MouseButton::Left, {35, 45}, {}}, 2);
    f.input(1, E::Key{4, true, false, {}}, 3);
    c.end(f);
    ASSERT_TRUE(f.platform->wait_for_calls("inject_input", 5));
    ASSERT_TRUE(f.platform->wait_for_calls("sound_capture_ended", 1));
    f.stop();
    const auto events = f.injected_events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3], (E::Key{4, false, false, {}}));
    EXPECT_EQ(events[4], (E::MouseUp{MouseButton::Left, {35, 45}, 1, {}}));
    for (const auto& i : f.platform->injected()) EXPECT_EQ(i.window_id, f.notes.id);
    const auto calls = f.platform->calls();
    EXPECT_LT(last_call(calls, "inject_input"), first_call(calls, "sound_capture_ended"));
    if (!c.capture_ends_first) {
      EXPECT_LT(last_call(calls, "inject_input"), first_call(calls, "capture_ended"));
    }
  }
}

// Modifier keys and every button are let go too, each list in held order;
// a stream whose capture never started holds nothing afterwards either.
TEST(HostInput, ReleaseCoversModifiersAndButtonsInHeldOrder) {
  Fixture f;
  f.run();
  f.open_stream(1, f.notes);
  f.input(1, E::FlagsChanged{229, {Modifiers::Shift}}, 1);
  f.input(1, E::FlagsChanged{224, {Modifiers::Shift | Modifiers::Control}}, 2);
  f.input(1, E::MouseDown{MouseButton::Right, {1, 2}, 1, {}}, 3);
  f.input(1, E::MouseDown{MouseButton::Middle, {3, 4}, 1, {}}, 4);
  f.input(1, E::MouseDown{MouseButton::Right, {5, 6}, 1, {}}, 5);  // again: moves to the end
  f.input(1, E::Key{20, true, false, {Modifiers::Shift | Modifiers::Control}}, 6);
  f.input(1, E::Key{4, true, false, {Modifiers::Shift | Modifiers::Control}}, 7);
  f.input(1, E::Key{20, true, true, {Modifiers::Shift | Modifiers::Control}}, 8);  // a repeat: moves to the end
  f.post(ControlMessage::CloseStream{1});
  ASSERT_TRUE(f.platform->wait_for_calls("inject_input", 8 + 6));
  f.stop();
  const auto events = f.injected_events();
  const std::vector<InputEvent> release(events.begin() + 8, events.end());
  EXPECT_EQ(release, (std::vector<InputEvent>{
                         E::Key{4, false, false, {}},
                         E::Key{20, false, false, {}},
                         E::FlagsChanged{229, {}},
                         E::FlagsChanged{224, {}},
                         E::MouseUp{MouseButton::Middle, {5, 6}, 1, {}},
                         E::MouseUp{MouseButton::Right, {5, 6}, 1, {}},
                     }));
}

TEST(HostInput, AStreamWhoseCaptureFailsLetsGoToo) {
  // Outlives the fixture, whose threads may still pass the gate as it ends.
  std::mutex gate;
  Fixture f(false);
  std::unique_lock failing(gate);
  f.platform->set_on_call([&](std::string_view op) {
    if (op == "start_capture") std::lock_guard wait(gate);
  });
  f.run();
  f.post(ControlMessage::OpenStream{1, f.notes.id, 1.0});
  ASSERT_TRUE(f.platform->wait_for_calls("start_capture", 1));
  f.input(1, E::Key{4, true, false, {}}, 1);
  failing.unlock();
  EXPECT_TRUE(f.wait_for([](const ControlMessage& m) { return m.is<ControlMessage::StreamFailed>(); }));
  f.stop();
  EXPECT_EQ(f.injected_events(), (std::vector<InputEvent>{E::Key{4, true, false, {}}, E::Key{4, false, false, {}}}));
}

// A refusal is told to the app and the viewer and changes nothing held; a
// refused alignment is silent and tried again at the next press; input for
// an unknown stream or while locked is never injected.
TEST(HostInput, RefusalsLocksAndUnknownStreams) {
  Fixture f;
  f.run();
  f.open_stream(1, f.notes);

  f.platform->set_input_refusal(InputRefusal::elevated);
  f.post(ControlMessage::Input{1, E::Key{4, true, false, {}}});
  EXPECT_EQ(f.wait_for([](const ControlMessage& m) { return m.is<ControlMessage::InputRefused>(); }),
            (ControlMessage{ControlMessage::InputRefused{1, InputRefusal::elevated}}));
  ASSERT_TRUE(f.recorder.wait_for(2));  // the stream's opening, then the refusal
  const auto refused = f.recorder.activities()[1];
  EXPECT_EQ(refused, (HostActivity{HostActivity::InputRefused{1, InputRefusal::elevated}}));
  EXPECT_EQ(refused.text(), "Stream 1: input refused (Elevated)");

  // Only the alignment is refused: the key goes in without it, silently,
  // and the next press tries the alignment again.
  f.platform->set_input_answer([](const InputEvent& e) -> std::optional<InputRefusal> {
    if (e.is<E::FlagsChanged>()) return InputRefusal::covered;
    return std::nullopt;
  });
  f.input(1, E::Key{5, true, false, {Modifiers::Shift}}, 3);
  f.input(1, E::Key{5, false, false, {Modifiers::Shift}}, 4);
  f.input(1, E::Key{6, true, false, {Modifiers::Shift}}, 6);
  f.platform->set_input_refusal(std::nullopt);

  f.post(ControlMessage::Input{9, E::Key{7, true, false, {}}});  // no such stream
  f.platform->set_locked(true);
  f.post(ControlMessage::Input{1, E::Key{8, true, false, {}}});
  EXPECT_EQ(f.wait_for([](const ControlMessage& m) { return m.is<ControlMessage::HostLock>(); }),
            (ControlMessage{ControlMessage::HostLock{true}}));
  f.stop();

  const auto events = f.injected_events();
  EXPECT_EQ(events, (std::vector<InputEvent>{
                        E::Key{4, true, false, {}},                    // refused
                        E::FlagsChanged{225, {Modifiers::Shift}},      // refused, silently
                        E::Key{5, true, false, {Modifiers::Shift}},    //
                        E::Key{5, false, false, {Modifiers::Shift}},   // no alignment on a release
                        E::FlagsChanged{225, {Modifiers::Shift}},      // tried again, refused
                        E::Key{6, true, false, {Modifiers::Shift}},    //
                        E::Key{6, false, false, {}},                   // released as the lock closes the stream
                    }));
  std::size_t refusals = 0;
  for (const auto& a : f.recorder.activities()) refusals += a.is<HostActivity::InputRefused>() ? 1 : 0;
  EXPECT_EQ(refusals, 1u);
}

// Refused input and the viewer's clipboards reach the app at most once a
// second of each kind, saying how many more came: the first at once, the
// newest of the rest at the tick a second on, and what is held when the
// session ends before anything its end reports.
TEST(HostInput, RepeatedReportsGoOnceASecondWithTheirCount) {
  Fixture f;
  f.run();
  f.open_stream(1, f.notes);
  f.platform->set_input_refusal(InputRefusal::covered);
  std::size_t injections = 0;
  const auto refuse = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) f.input(1, E::MouseMove{{1, 2}, {}}, ++injections);
  };
  ClipboardPayload text;
  text.text = "hi";
  refuse(5);
  for (std::size_t i = 1; i <= 3; ++i) {
    f.post(ControlMessage::Clipboard{text});
    ASSERT_TRUE(f.platform->wait_for_calls("write_clipboard", i));
  }
  // Once the last clipboard is handled: the loop sleeps on the clock again.
  ASSERT_TRUE(f.clock->wait_for_waiters(1, testing::kPatience)) << "the session never went back to sleep";
  f.clock->advance(kRepeatedActivityGap);
  ASSERT_TRUE(f.recorder.wait_for(5)) << "what was held back did not go at the tick a second on";
  refuse(2);
  f.stop();

  std::vector<std::string> lines;
  for (const auto& activity : f.recorder.activities()) lines.push_back(activity.text().value_or("(no line)"));
  const std::vector<std::string> expected = {
      "Stream 1 opened",
      "Stream 1: input refused (Covered)",
      "Clipboard received: text",
      "Stream 1: input refused (Covered); 3 more alike since the last line",
      "Clipboard received: text; 1 more alike since the last line",
      "Stream 1: input refused (Covered); 1 more alike since the last line",
      "Stream 1 closed by the viewer",
  };
  EXPECT_EQ(lines, expected);
}

// Positions, deltas and sizes reach the platform as the viewer sent them,
// NaN, infinities and the largest numbers included, and the release uses
// the last position as it came.
TEST(HostInput, ValuesReachThePlatformUnchanged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double big = std::numeric_limits<double>::max();
  Fixture f;
  f.run();
  f.open_stream(1, f.notes);
  f.input(1, E::MouseMove{{nan, -big}, {0xffff'ffff}}, 1);
  f.input(1, E::Scroll{{inf, -inf}, nan, big, true, {}}, 2);
  f.input(1, E::MouseDown{static_cast<MouseButton>(255), {1e300, nan}, std::numeric_limits<std::int64_t>::min(), {}},
          3);
  f.input(1, E::Key{0xffff, true, false, {}}, 4);
  f.post(ControlMessage::CloseStream{1});
  ASSERT_TRUE(f.platform->wait_for_calls("inject_input", 6));
  f.stop();
  const auto events = f.injected_events();
  ASSERT_EQ(events.size(), 6u);
  const auto& move = *events[0].get_if<E::MouseMove>();
  EXPECT_TRUE(std::isnan(move.at.x));
  EXPECT_EQ(move.at.y, -big);
  EXPECT_EQ(move.modifiers.bits, 0xffff'ffffu);
  const auto& scroll = *events[1].get_if<E::Scroll>();
  EXPECT_EQ(scroll.at.x, inf);
  EXPECT_EQ(scroll.at.y, -inf);
  EXPECT_TRUE(std::isnan(scroll.deltaX));
  EXPECT_EQ(scroll.deltaY, big);
  const auto& down = *events[2].get_if<E::MouseDown>();
  EXPECT_EQ(static_cast<int>(down.button), 255);
  EXPECT_EQ(down.clickCount, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(events[3], (E::Key{0xffff, true, false, {}}));
  EXPECT_EQ(events[4], (E::Key{0xffff, false, false, {}}));
  const auto& up = *events[5].get_if<E::MouseUp>();
  EXPECT_EQ(static_cast<int>(up.button), 255);
  EXPECT_EQ(up.at.x, 1e300);
  EXPECT_TRUE(std::isnan(up.at.y));
}

// The swap the connection decided takes effect on every event, the
// alignment included: Command from the viewer is aligned and pressed as
// Control.
TEST(HostInput, TheSwapTakesEffectOnTheAlignmentAndTheEvent) {
  Fixture f;
  f.run(true);
  f.open_stream(1, f.notes);
  f.input(1, E::Key{6, true, false, {Modifiers::Command}}, 2);
  f.input(1, E::FlagsChanged{227, {Modifiers::Command}}, 3);
  f.stop();
  EXPECT_EQ(f.injected_events(), (std::vector<InputEvent>{
                                     E::FlagsChanged{224, {Modifiers::Control}},
                                     E::Key{6, true, false, {Modifiers::Control}},
                                     E::FlagsChanged{224, {Modifiers::Control}},
                                     E::Key{6, false, false, {}},
                                     E::FlagsChanged{224, {}},
                                 }));
}

// One stream per application plays; the others are told elsewhere, keep
// counting, and take over when the playing one goes.
TEST(HostSound, TheLatestStreamOfAnApplicationPlays) {
  Fixture f;
  auto sound = f.platform->enable_sound();
  sound->set_steady(testing::ScriptedSound::tone(960));
  f.run();
  f.open_stream(1, f.notes);
  EXPECT_EQ(f.next_sound_state(), sound_state(1, SoundState::Playing{}));
  f.open_stream(2, f.paint);  // another application plays beside it
  EXPECT_EQ(f.next_sound_state(), sound_state(2, SoundState::Playing{}));
  f.open_stream(3, f.notes2);
  EXPECT_EQ(f.next_sound_state(), sound_state(1, SoundState::Elsewhere{}));
  EXPECT_EQ(f.next_sound_state(), sound_state(3, SoundState::Playing{}));

  // Off for the elsewhere stream says off; on again says nothing until its
  // new thread runs, then elsewhere once more.
  f.post(ControlMessage::SetSound{1, false});
  EXPECT_EQ(f.next_sound_state(), sound_state(1, SoundState::Off{}));
  f.post(ControlMessage::SetSound{1, true});
  EXPECT_EQ(f.next_sound_state(), sound_state(1, SoundState::Elsewhere{}));

  // The later one closes: the earlier one plays.
  f.post(ControlMessage::CloseStream{3});
  EXPECT_EQ(f.next_sound_state(), sound_state(1, SoundState::Playing{}));
  // Its window closes: nothing of that application is left to play, and
  // its thread was stopped before streamEnded, so every packet after that
  // comes from the other application's stream.
  f.platform->set_windows({f.notes2, f.paint});
  f.tick();
  auto ended = f.wait_for([](const ControlMessage& m) { return m.is<ControlMessage::StreamEnded>(); });
  ASSERT_EQ(ended, (ControlMessage{ControlMessage::StreamEnded{1, "The window was closed."}}));
  std::vector<std::uint32_t> senders;
  for (const auto& p : f.sounds) senders.push_back(p.stream_id);
  const std::size_t before = f.sounds.size();
  f.wait_sounds(before + 3);
  f.stop();
  for (const auto& m : f.rest_messages()) EXPECT_FALSE(m.is<ControlMessage::SoundState>());
  for (std::size_t i = before; i < f.sounds.size(); ++i) EXPECT_EQ(f.sounds[i].stream_id, 2u);
  // Each stream sent while it was the playing one.
  for (const std::uint32_t id : {1u, 2u, 3u}) EXPECT_NE(std::find(senders.begin(), senders.end(), id), senders.end()) << id;
}

// The playing stream of an application fails (the viewer turned its sound
// on while its capture was starting, and the capture could not start): the
// application's other stream plays again, as after any other way a stream
// leaves.
TEST(HostSound, WhenThePlayingStreamFailsTheOtherPlays) {
  // Outlives the fixture, whose threads may still pass the gate as it ends.
  std::mutex gate;
  Fixture f;
  f.platform->enable_sound()->set_steady(testing::ScriptedSound::tone(960));
  f.run();
  f.open_stream(1, f.notes);
  EXPECT_EQ(f.next_sound_state(), sound_state(1, SoundState::Playing{}));

  // The later stream's capture start is held until its sound plays.
  const std::string refused = "The capture couldn't start.";
  f.platform->set_capture_error(refused);
  std::unique_lock failing(gate);
  f.platform->set_on_call([&](std::string_view op) {
    if (op == "start_capture") std::lock_guard wait(gate);
  });
  f.post(ControlMessage::OpenStream{2, f.notes2.id, 1.0});
  ASSERT_TRUE(f.platform->wait_for_calls("start_capture", 2));
  f.post(ControlMessage::SetSound{2, true});
  EXPECT_EQ(f.next_sound_state(), sound_state(1, SoundState::Elsewhere{}));
  EXPECT_EQ(f.next_sound_state(), sound_state(2, SoundState::Playing{}));
  failing.unlock();
  EXPECT_EQ(f.wait_for([](const ControlMessage& m) { return m.is<ControlMessage::StreamFailed>(); }),
            (ControlMessage{ControlMessage::StreamFailed{2, refused}}));

  // Everything the session said about sound until it answered the next
  // request, which it took after the failure.
  f.post(ControlMessage::ListWindows{});
  std::vector<ControlMessage> told;
  while (auto m = f.next_message()) {
    if (m->is<ControlMessage::WindowList>()) break;
    if (m->is<ControlMessage::SoundState>()) told.push_back(std::move(*m));
  }
  ASSERT_EQ(told, (std::vector<ControlMessage>{sound_state(1, SoundState::Playing{})}));
  // The failed stream's thread was stopped before streamFailed, so every
  // packet after it is the other stream's.
  const std::size_t before = f.sounds.size();
  f.wait_sounds(before + 3);
  f.stop();
  for (std::size_t i = before; i < f.sounds.size(); ++i) EXPECT_EQ(f.sounds[i].stream_id, 1u);
}

// Sound that cannot start is unavailable with the platform's reason; asking
// again tries again.
TEST(HostSound, ASoundThatCannotStartIsUnavailableWithTheReason) {
  Fixture f;
  f.platform->set_sound_error(std::string(testing::kSoundTookTooLong));
  f.run();
  f.open_stream(1, f.notes);
  EXPECT_EQ(f.next_sound_state(),
            sound_state(1, SoundState::Unavailable{std::string(testing::kSoundTookTooLong)}));
  f.platform->set_sound_error(std::nullopt);
  f.platform->enable_sound()->set_steady(testing::ScriptedSound::tone(960));
  f.post(ControlMessage::SetSound{1, true});
  EXPECT_EQ(f.next_sound_state(), sound_state(1, SoundState::Playing{}));
  f.wait_sounds(1);
  f.post(ControlMessage::SetSound{1, false});
  EXPECT_EQ(f.next_sound_state(), sound_state(1, SoundState::Off{}));
  f.stop();
  EXPECT_EQ(f.platform->calls("capture_app_sound").size(), 2u);
  EXPECT_EQ(f.platform->calls("sound_capture_ended").size(), 1u);
}

}  // namespace
}  // namespace pavrel::host_input_sound_test
