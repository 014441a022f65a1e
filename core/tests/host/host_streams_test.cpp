// The session's open streams on a clock moved by hand: opening, closing,
// key frames and acknowledgements reaching the video thread, windows that
// move, resize, retitle or close, title bars, a lock that closes every
// stream, and the window list with its icons and thumbnails.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "pavrel/core/host/host_session.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/testing/session_loop.hpp"

namespace pavrel::host_streams_test {
namespace {

using namespace std::chrono_literals;

// One item the session queued for the viewer.
struct Out {
  std::optional<ControlMessage> message;  // a control message
  std::optional<VideoPacket> video;       // or a video packet
  std::string undecoded;                  // or a control message this side cannot read back (kept as a bye's reason)
  bool closed = false;
  bool nothing = false;  // or nothing came within the wait
};

struct Fixture : testing::SessionLoop {
  RemoteWindow notes{.id = 4, .title = "Notes", .appName = "Notes", .bundleID = "notes.exe", .pid = 10,
                     .frame = {10, 20, 640, 360}, .layer = 0, .isOnScreen = true, .isOnOtherSpace = false};

  Fixture() { platform->set_windows({notes}); }

  // The next item, leaving out the streams' sound states: they come
  // whenever a sound thread reports, and these tests follow the pictures.
  Out next() {
    for (;;) {
      Out out = next_item();
      if (!out.message || !out.message->is<ControlMessage::SoundState>()) return out;
    }
  }
  // Nothing, said as a failure, once a minute passed without an item; the
  // waits after that give up at once, so that a row waiting for what never
  // comes ends instead of waiting a minute for each.
  Out next_item() {
    Out out;
    if (gave_up) {
      out.nothing = true;
      return out;
    }
    auto item = writer.second.recv_until(std::chrono::steady_clock::now() + 1min);
    if (!item) {
      ADD_FAILURE() << "the session queued nothing for the viewer within a minute";
      gave_up = true;
      out.nothing = true;
      return out;
    }
    if (std::holds_alternative<WriterItem::Close>(item->value())) {
      out.closed = true;
      return out;
    }
    Bytes bytes = *frame_of(*item);
    auto frame = decode_frame(bytes);
    EXPECT_TRUE(frame && std::holds_alternative<Frame>(*frame));
    const auto& f = std::get<Frame>(*frame);
    if (f.kind == static_cast<std::uint8_t>(FrameKind::Video)) {
      out.video = VideoPacket::parse(f.payload).value();
    } else if (auto message = decode_control_message(f.payload)) {
      out.message = std::move(*message);
    } else {
      out.undecoded.assign(f.payload.begin(), f.payload.end());
    }
    return out;
  }
  // The next control message; a goodbye saying so when nothing came.
  ControlMessage next_message() {
    for (;;) {
      Out out = next();
      if (out.message) return *out.message;
      if (!out.undecoded.empty()) return ControlMessage::Bye{out.undecoded};
      if (out.nothing) return ControlMessage::Bye{"nothing came"};
      if (out.closed) {
        ADD_FAILURE() << "the writer was closed";
        return ControlMessage::Bye{};
      }
    }
  }
  // Every control message still queued, video dropped.
  std::vector<ControlMessage> rest() {
    std::vector<ControlMessage> messages;
    while (auto item = writer.second.try_recv()) {
      if (frame_of(*item) == nullptr) continue;
      Bytes bytes = *frame_of(*item);
      auto frame = decode_frame(bytes);
      const auto& f = std::get<Frame>(*frame);
      if (f.kind != static_cast<std::uint8_t>(FrameKind::Control)) continue;
      if (auto message = decode_control_message(f.payload)) {
        if (!message->is<ControlMessage::SoundState>()) messages.push_back(std::move(*message));
      } else {
        messages.push_back(ControlMessage::Bye{std::string(f.payload.begin(), f.payload.end())});
      }
    }
    return messages;
  }
  // Opens stream 1 on the notes window and takes its streamOpened.
  void open_stream(std::uint32_t id = 1) {
    post(ControlMessage::OpenStream{id, notes.id, 2.0});
    EXPECT_EQ(next_message(), (ControlMessage{ControlMessage::StreamOpened{id, notes}}));
  }

  // A wait for an item ran out.
  bool gave_up = false;
};

TEST(HostStreams, StreamOpenedComesBeforeTheFirstVideoPacket) {
  Fixture f;
  auto capture = f.platform->enable_capture();
  auto encoder = f.platform->enable_encoder();
  capture->push_picture(640, 360);  // ready before the stream opens
  f.run();
  f.post(ControlMessage::OpenStream{1, f.notes.id, 2.0});
  Out first = f.next();
  ASSERT_TRUE(first.message);
  EXPECT_EQ(*first.message, (ControlMessage{ControlMessage::StreamOpened{1, f.notes}}));
  Out second = f.next();
  ASSERT_TRUE(second.video);
  EXPECT_TRUE(second.video->key_frame);
  EXPECT_EQ(second.video->stream_id, 1u);
  ASSERT_TRUE(f.recorder.wait_for(2));
  // The video thread's FrameSent may come before or after it.
  const auto reported = f.recorder.activities();
  EXPECT_NE(std::find(reported.begin(), reported.end(), HostActivity{HostActivity::StreamOpened{"Notes", 1}}),
            reported.end());

  // A second opening under the same id is ignored, even for another window.
  f.post(ControlMessage::OpenStream{1, 99, 2.0});
  // An acknowledgement reaches the flow control: the next picture goes.
  // The request comes first, so the picture the acknowledgement lets go
  // is a key frame.
  f.post(ControlMessage::RequestKeyframe{1});
  f.post(ControlMessage::FrameAck{1, second.video->pts_micros});
  f.post(ControlMessage::RequestKeyframe{2});  // unknown: dropped
  f.post(ControlMessage::FrameAck{2, 1});
  ASSERT_TRUE(f.platform->wait_for_calls("find_title_bar", 1));
  capture->push_picture(640, 360);
  Out third = f.next();
  // The title-bar probe's empty answer sends nothing, so the picture comes next.
  ASSERT_TRUE(third.video);
  EXPECT_TRUE(third.video->key_frame);
  f.post(ControlMessage::CloseStream{1});
  f.stop();
  EXPECT_EQ(f.platform->calls("start_capture").size(), 1u);
  EXPECT_EQ(f.platform->calls("find_window").size(), 1u);
  const auto activities = f.recorder.activities();
  EXPECT_EQ(activities.back(), (HostActivity{HostActivity::StreamEnded{std::nullopt, 1}}));
  EXPECT_TRUE(f.rest().empty());
}

TEST(HostStreams, ACaptureThatCannotStartAnswersStreamFailed) {
  Fixture f;
  f.run();
  f.post(ControlMessage::OpenStream{5, f.notes.id, 1.0});
  EXPECT_EQ(f.next_message(), (ControlMessage{ControlMessage::StreamFailed{5, "This test captures nothing."}}));
  f.stop();
  EXPECT_TRUE(f.recorder.activities().empty());  // it never opened
}

// A viewer cannot make the host start threads without end: beyond the
// limit an openStream fails with its sentence, a stream closed makes room,
// and the session's end stops them all (the clock never moves, so nothing
// waits out a time).
TEST(HostStreams, OneSessionServesAtMostTheLimitOfStreams) {
  Fixture f;
  f.platform->enable_capture();
  f.platform->enable_encoder();
  f.run();
  for (std::uint32_t id = 1; id <= kStreamLimit; ++id) f.open_stream(id);
  const auto beyond = static_cast<std::uint32_t>(kStreamLimit + 1);
  f.post(ControlMessage::OpenStream{beyond, f.notes.id, 1.0});
  EXPECT_EQ(f.next_message(), (ControlMessage{ControlMessage::StreamFailed{beyond, kTooManyStreams}}));
  EXPECT_EQ(f.platform->calls("start_capture").size(), kStreamLimit) << "no thread was started for it";

  f.post(ControlMessage::CloseStream{1});
  f.open_stream(beyond);
  f.stop();
  EXPECT_EQ(f.platform->calls("start_capture").size(), kStreamLimit + 1);
  std::size_t ended = 0;
  for (const auto& activity : f.recorder.activities()) ended += activity.is<HostActivity::StreamEnded>() ? 1 : 0;
  EXPECT_EQ(ended, kStreamLimit + 1) << "every stream that opened was closed";
}

TEST(HostStreams, ClosingWhileTheCaptureStartsSendsNoVideo) {
  // Outlives the fixture, whose threads may still pass the gate as it ends.
  std::mutex gate;
  Fixture f;
  auto capture = f.platform->enable_capture();
  f.platform->enable_encoder();
  capture->push_picture(640, 360);
  std::unique_lock closed_gate(gate);
  f.platform->set_on_call([&](std::string_view op) {
    if (op == "start_capture") std::lock_guard wait(gate);
  });
  f.run();
  f.post(ControlMessage::OpenStream{1, f.notes.id, 1.0});
  ASSERT_TRUE(f.platform->wait_for_calls("start_capture", 1));
  f.post(ControlMessage::CloseStream{1});
  closed_gate.unlock();
  f.stop();
  EXPECT_EQ(capture->taken(), 0u);
  EXPECT_TRUE(f.rest().empty());
  EXPECT_TRUE(f.recorder.activities().empty());
}

// A window gone from the platform ends its stream at the next tick.
TEST(HostStreams, AClosedWindowEndsItsStreamWithinATick) {
  Fixture f;
  f.platform->enable_capture();
  f.platform->enable_encoder();
  f.run();
  f.open_stream();
  f.platform->set_windows({});
  f.tick();
  EXPECT_EQ(f.next_message(), (ControlMessage{ControlMessage::StreamEnded{1, "The window was closed."}}));
  f.stop();
  EXPECT_EQ(f.recorder.activities().back(), (HostActivity{HostActivity::StreamEnded{"The window was closed.", 1}}));
}

TEST(HostStreams, FollowsMovesResizesAndTitlesOfTheWindow) {
  struct Case {
    const char* name;
    std::function<void(RemoteWindow&)> change;
    bool geometry;
    bool probes;  // a new title-bar probe at once
  };
  const std::vector<Case> cases = {
      {"moved", [](RemoteWindow& w) { w.frame.x += 5; }, true, false},
      {"resized", [](RemoteWindow& w) { w.frame.width = 800; }, true, true},
      {"retitled", [](RemoteWindow& w) { w.title = "Notes - changed"; }, true, false},
      {"hidden", [](RemoteWindow& w) { w.isOnScreen = false; }, true, false},
      {"app renamed", [](RemoteWindow& w) { w.appName = "Other"; }, false, false},
      {"other layer", [](RemoteWindow& w) { w.layer = 3; }, false, false},
  };
  const TitleBar bar{{0, 0, 640, 30}, {}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.platform->enable_capture();
    f.platform->enable_encoder();
    f.platform->set_title_bar(bar);
    f.run();
    f.open_stream();
    // The first probe's answer has been taken: no probe runs now.
    EXPECT_EQ(f.next_message(), (ControlMessage{ControlMessage::TitleBar{1, bar}}));
    RemoteWindow changed = f.notes;
    c.change(changed);
    f.platform->set_windows({changed});
    f.tick();
    ASSERT_TRUE(f.platform->wait_for_calls("find_window", 2));
    // A later tick settles what the first one started.
    f.tick();
    ASSERT_TRUE(f.platform->wait_for_calls("find_window", 3));
    if (c.probes) {
      ASSERT_TRUE(f.platform->wait_for_calls("find_title_bar", 2));
    }
    f.stop();
    std::vector<ControlMessage> expected;
    if (c.geometry) expected.push_back(ControlMessage::StreamGeometry{1, changed});
    EXPECT_EQ(f.rest(), expected);
    EXPECT_EQ(f.platform->calls("find_title_bar").size(), c.probes ? 2u : 1u);
  }
}

// A title bar found twice with the same values is sent once; one holding a
// NaN never equals the stored one, so it goes every time.
TEST(HostStreams, TitleBarsAreSentWhenTheyChange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    TitleBar bar;
    std::size_t sent;
  };
  const std::vector<Case> cases = {
      {"plain", TitleBar{{0, 0, 640, 30}, {{600, 0, 40, 30}}}, 1},
      {"with a NaN", TitleBar{{0, 0, nan, 30}, {}}, 2},
  };
  const auto is_title_bar = [](const ControlMessage& m) {
    if (std::holds_alternative<ControlMessage::TitleBar>(m.value())) return true;
    // A NaN goes as null, which a reader of numbers refuses.
    const auto* raw = std::get_if<ControlMessage::Bye>(&m.value());
    return raw != nullptr && raw->reason.find("titleBar") != std::string::npos;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.platform->enable_capture();
    f.platform->enable_encoder();
    f.platform->set_title_bar(c.bar);
    f.run();
    f.open_stream();
    EXPECT_TRUE(is_title_bar(f.next_message()));
    // The next probe comes 2 s after the last answer.
    for (int i = 0; i < 12 && f.platform->calls("find_title_bar").size() < 2; ++i) f.tick();
    ASSERT_TRUE(f.platform->wait_for_calls("find_title_bar", 2));
    if (c.sent == 2) {
      EXPECT_TRUE(is_title_bar(f.next_message()));
    }
    f.stop();
    for (const auto& m : f.rest()) EXPECT_FALSE(is_title_bar(m));
  }
}

// A title-bar probe the system has no thread for sends nothing and asks
// the platform nothing; a later tick tries again, and that probe's title
// bar goes to the viewer.
TEST(HostStreams, AProbeWithoutAThreadIsTriedAgainAtALaterTick) {
  const TitleBar first{{0, 0, 640, 30}, {}};
  const TitleBar second{{0, 0, 640, 40}, {}};
  Fixture f;
  f.platform->enable_capture();
  f.platform->enable_encoder();
  f.platform->set_title_bar(first);
  f.run();
  f.open_stream();
  EXPECT_EQ(f.next_message(), (ControlMessage{ControlMessage::TitleBar{1, first}}));

  testing::ScriptedThreadStarts starts;
  starts.refuse_next();
  f.platform->set_title_bar(second);
  // Probes come 2 s after the last answer: the first is refused, a later
  // one asks. Each tick is waited for (it looks for the window), so that
  // the clock never runs ahead of the loop.
  for (int i = 0; i < 40 && f.platform->calls("find_title_bar").size() < 2; ++i) {
    const std::size_t looked = f.platform->calls("find_window").size();
    f.tick();
    ASSERT_TRUE(f.platform->wait_for_calls("find_window", looked + 1));
  }
  ASSERT_TRUE(f.platform->wait_for_calls("find_title_bar", 2));
  EXPECT_EQ(starts.refused(), 1u);
  EXPECT_EQ(f.next_message(), (ControlMessage{ControlMessage::TitleBar{1, second}}));
  f.stop();
  EXPECT_TRUE(starts.wait_running(0));
}

TEST(HostStreams, ALockClosesEveryStreamWithoutStreamEnded) {
  Fixture f;
  f.platform->enable_capture();
  f.platform->enable_encoder();
  f.run();
  f.open_stream(1);
  f.open_stream(2);
  f.platform->set_locked(true);
  f.tick();
  EXPECT_EQ(f.next_message(), (ControlMessage{ControlMessage::HostLock{true}}));
  // Still reaching the stream before the check: nothing happens.
  f.post(ControlMessage::RequestKeyframe{1});
  f.stop();
  for (const auto& m : f.rest()) EXPECT_FALSE(std::holds_alternative<ControlMessage::StreamEnded>(m.value()));
  std::size_t ended = 0;
  for (const auto& a : f.recorder.activities()) {
    if (const auto* e = a.get_if<HostActivity::StreamEnded>()) {
      EXPECT_EQ(e->reason, "This computer locked.");
      ++ended;
    }
  }
  EXPECT_EQ(ended, 2u);
}

TEST(HostStreams, ResizeSizesReachThePlatformUnchanged) {
  Fixture f;
  f.platform->enable_capture();
  f.platform->enable_encoder();
  f.run();
  f.open_stream();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  f.post(ControlMessage::ResizeWindow{1, {nan, 1e300}});
  f.post(ControlMessage::ResizeWindow{9, {100, 100}});  // unknown stream
  f.post(ControlMessage::ResizeWindow{1, {800, 600}});
  ASSERT_TRUE(f.platform->wait_for_calls("resize_window", 2));
  f.stop();
  const auto calls = f.platform->calls("resize_window");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].arguments, "window 4 " + std::to_string(nan) + "x" + std::to_string(1e300));
  EXPECT_EQ(calls[1].arguments, "window 4 800.000000x600.000000");
}

// The icon worker: one icon per application and session, thumbnails when
// their picture changed since the last one sent.
struct ListRig : Fixture {
  RemoteWindow mail{.id = 5, .title = "Inbox", .appName = "Mail", .bundleID = "mail.exe", .pid = 11,
                    .frame = {0, 0, 800, 600}, .layer = 0, .isOnScreen = true, .isOnOtherSpace = false};
  RemoteWindow draft{.id = 6, .title = "Draft", .appName = "Mail", .bundleID = "mail.exe", .pid = 11,
                     .frame = {50, 50, 400, 300}, .layer = 0, .isOnScreen = true, .isOnOtherSpace = false};

  ListRig() {
    platform->set_windows({mail, notes, draft});
    platform->set_icon("mail.exe", Bytes{1});
    platform->set_icon("notes.exe", Bytes{2});
    for (std::uint32_t id : {4u, 5u, 6u}) platform->set_thumbnail(id, Bytes{std::uint8_t(id)});
  }
  // Asks for the list until a worker is free to take it (a request while
  // one runs is ignored; an opening of a missing window marks each try).
  // Gives what came up to the list's answer; what came after it waits for
  // collect. What came, once a wait gave up.
  std::vector<ControlMessage> list() {
    std::vector<ControlMessage> got(pending.begin(), pending.end());
    pending.clear();
    for (;;) {
      post(ControlMessage::ListWindows{});
      post(ControlMessage::OpenStream{77, 99, 1.0});
      bool answered = false;
      for (;;) {
        auto m = next_message();
        if (gave_up) return got;
        if (std::holds_alternative<ControlMessage::StreamFailed>(m.value())) break;
        if (answered) {
          pending.push_back(std::move(m));
          continue;
        }
        answered = std::holds_alternative<ControlMessage::DisplayList>(m.value());
        got.push_back(std::move(m));
      }
      if (answered) return got;
    }
  }
  // The next n messages, or those that came before a wait gave up.
  std::vector<ControlMessage> collect(std::size_t n) {
    std::vector<ControlMessage> got;
    while (got.size() < n) {
      if (pending.empty()) {
        auto m = next_message();
        if (gave_up) break;
        got.push_back(std::move(m));
      } else {
        got.push_back(std::move(pending.front()));
        pending.pop_front();
      }
    }
    return got;
  }

  std::deque<ControlMessage> pending;
};

std::vector<std::string> kinds(const std::vector<ControlMessage>& messages) {
  std::vector<std::string> names;
  for (const auto& m : messages) {
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, ControlMessage::AppIcon>) {
            names.push_back("icon " + v.bundleID);
          } else if constexpr (std::is_same_v<V, ControlMessage::Thumbnail>) {
            names.push_back("thumbnail " + std::to_string(v.windowID));
          } else if constexpr (std::is_same_v<V, ControlMessage::WindowList>) {
            names.push_back("list");
          } else if constexpr (std::is_same_v<V, ControlMessage::DisplayList>) {
            names.push_back(v.displays.empty() ? "no displays" : "displays");
          } else if constexpr (std::is_same_v<V, ControlMessage::HostLock>) {
            names.push_back(v.isLocked ? "locked" : "unlocked");
          } else {
            names.push_back("other");
          }
        },
        m.value());
  }
  return names;
}

TEST(HostStreams, WindowListsSendIconsOnceAndThumbnailsWhenTheyChange) {
  ListRig f;
  f.platform->set_icon("notes.exe", std::nullopt);
  f.run();
  EXPECT_EQ(kinds(f.list()), (std::vector<std::string>{"list", "no displays"}));
  // Icons in the order of each application's first window, then every
  // thumbnail in list order.
  EXPECT_EQ(kinds(f.collect(4)),
            (std::vector<std::string>{"icon mail.exe", "thumbnail 5", "thumbnail 4", "thumbnail 6"}));
  f.platform->set_thumbnail(6, Bytes{60});
  f.platform->set_windows({f.mail, f.draft});
  EXPECT_EQ(kinds(f.list()), (std::vector<std::string>{"list", "no displays"}));
  // Only the picture that changed goes again.
  EXPECT_EQ(kinds(f.collect(1)), (std::vector<std::string>{"thumbnail 6"}));
  f.platform->set_windows({f.mail, f.notes, f.draft});
  EXPECT_EQ(kinds(f.list()), (std::vector<std::string>{"list", "no displays"}));
  // Notes came back after a list without it: its thumbnail goes again (and
  // its icon is looked for again, still not found).
  EXPECT_EQ(kinds(f.collect(1)), (std::vector<std::string>{"thumbnail 4"}));
  // The same list again: nothing is looked for or sent again.
  EXPECT_EQ(kinds(f.list()), (std::vector<std::string>{"list", "no displays"}));
  EXPECT_EQ(f.platform->calls("load_app_icon").size(), 3u);
  // Mail comes back after a list without it: its icon goes again, since the
  // viewer dropped it with the list.
  f.platform->set_windows({f.notes});
  EXPECT_EQ(kinds(f.list()), (std::vector<std::string>{"list", "no displays"}));
  f.platform->set_windows({f.mail, f.notes});
  EXPECT_EQ(kinds(f.list()), (std::vector<std::string>{"list", "no displays"}));
  EXPECT_EQ(kinds(f.collect(2)), (std::vector<std::string>{"icon mail.exe", "thumbnail 5"}));
  // A last list waits for that worker's end: it sent nothing more.
  EXPECT_EQ(kinds(f.list()), (std::vector<std::string>{"list", "no displays"}));
  f.stop();
  EXPECT_EQ(f.platform->calls("load_app_icon").size(), 4u);  // mail twice, notes twice (none found)
}

TEST(HostStreams, AWindowListWhileTheWorkerRunsIsIgnored) {
  // Outlives the fixture, whose threads may still pass the gate as it ends.
  std::mutex gate;
  ListRig f;
  std::unique_lock held(gate);
  f.platform->set_on_call([&](std::string_view op) {
    if (op == "load_app_icon") std::lock_guard wait(gate);
  });
  f.run();
  f.post(ControlMessage::ListWindows{});
  ASSERT_TRUE(f.platform->wait_for_calls("load_app_icon", 1));
  f.post(ControlMessage::ListWindows{});
  f.post(ControlMessage::OpenStream{1, 99, 1.0});  // a marker after the ignored list
  EXPECT_EQ(kinds(f.collect(3)), (std::vector<std::string>{"list", "no displays", "other"}));
  held.unlock();
  ASSERT_TRUE(f.platform->wait_for_calls("take_thumbnail", 3));
  f.stop();
  EXPECT_EQ(f.platform->calls("list_windows").size(), 1u);
}

TEST(HostStreams, ThumbnailsGoAgainAfterALock) {
  ListRig f;
  f.run();
  (void)f.list();
  // The last thumbnail is sent after every hash was stored.
  EXPECT_EQ(kinds(f.collect(5)).back(), "thumbnail 6");
  f.platform->set_locked(true);
  f.tick();
  EXPECT_EQ(kinds(f.collect(1)), (std::vector<std::string>{"locked"}));
  f.platform->set_locked(false);
  f.tick();
  EXPECT_EQ(kinds(f.list()), (std::vector<std::string>{"unlocked", "list", "no displays"}));
  EXPECT_EQ(kinds(f.collect(3)), (std::vector<std::string>{"thumbnail 5", "thumbnail 4", "thumbnail 6"}));
  f.stop();
}

// A lock that begins while the worker holds a picture it has not recorded:
// the viewer forgets its listed windows with the lock, so that thumbnail and
// the rest of the list's would be lost to it and must not count as sent;
// after the unlock every one goes.
TEST(HostStreams, AThumbnailTakenAsTheComputerLocksGoesAfterTheUnlock) {
  // The gate outlives the session, whose end joins the worker.
  std::mutex gate;
  std::atomic<int> taken{0};
  ListRig f;
  std::unique_lock held(gate);
  f.platform->set_on_call([&](std::string_view op) {
    if (op == "take_thumbnail" && taken++ == 0) std::lock_guard wait(gate);
  });
  f.run();
  EXPECT_EQ(kinds(f.list()), (std::vector<std::string>{"list", "no displays"}));
  EXPECT_EQ(kinds(f.collect(2)), (std::vector<std::string>{"icon mail.exe", "icon notes.exe"}));
  // The worker has the mail window's picture and waits before recording it.
  ASSERT_TRUE(f.platform->wait_for_calls("take_thumbnail", 1));
  f.platform->set_locked(true);
  f.tick();
  EXPECT_EQ(kinds(f.collect(1)), (std::vector<std::string>{"locked"}));
  held.unlock();
  f.platform->set_locked(false);
  f.tick();
  // The next list is taken only once that worker has ended: nothing of it
  // came after the lock.
  ASSERT_EQ(kinds(f.list()), (std::vector<std::string>{"unlocked", "list", "no displays"}));
  const std::vector<std::string> after = kinds(f.collect(3));
  for (const std::string thumbnail : {"thumbnail 5", "thumbnail 4", "thumbnail 6"}) {
    EXPECT_TRUE(std::ranges::find(after, thumbnail) != after.end()) << thumbnail << " never came";
  }
  EXPECT_EQ(after, (std::vector<std::string>{"thumbnail 5", "thumbnail 4", "thumbnail 6"}));
  f.stop();
}

}  // namespace
}  // namespace pavrel::host_streams_test
