// A viewer on a link slower than an application's sound, tried against a
// real server on 127.0.0.1 with the writer's bound and the write deadline
// lowered: while the host's queue for it is over its bound, its input is
// still injected and a stream it closes is closed at once, the host drops
// the sound it makes rather than queue it, and a viewer that keeps reading
// keeps its session past the write deadline.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/testing/harness_dial.hpp"
#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/manual_clock.hpp"

namespace pavrel::host_slow_viewer_test {
namespace {

using namespace std::chrono_literals;
using testing::HostHarness;
using M = ControlMessage;

const RemoteWindow kNotes{.id = 7, .title = "Notes", .appName = "Notes", .bundleID = "notes.exe", .pid = 10,
                          .frame = {10, 20, 640, 360}, .layer = 0, .isOnScreen = true, .isOnOtherSpace = false};

// Small enough that the sound fills it in a moment once the connection
// holds all it can.
constexpr Held kWriter{8, 1024 * 1024};

// Whether `done` holds before the patience runs out.
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + testing::kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

// Larger than all a connection on 127.0.0.1 holds on its way: once the
// host has queued it, its writer waits for the viewer to read.
constexpr std::size_t kLargePicture = 16 * 1024 * 1024;

// A host whose notes window plays sound without end, and a viewer of its
// own session that reads only when the row says so, with stream 1 open and
// playing and one picture sent that fills the connection. The handshake
// runs on a clock moved by hand, so that only the write deadline, on the
// system's clock, is short.
struct Rig {
  HostHarness host{std::make_shared<ManualClock>()};
  std::shared_ptr<testing::ScriptedCapture> capture;
  std::shared_ptr<testing::ScriptedSound> sound;
  std::optional<SessionLoad> load;
  std::optional<RunningSession> viewer;

  explicit Rig(std::chrono::nanoseconds write_deadline) {
    host.options.handshake_timeout = write_deadline;
    host.options.bounds.writer = kWriter;
    host.platform->set_windows({kNotes});
    capture = host.platform->enable_capture();
    host.platform->enable_encoder()->set_sizes(100, kLargePicture);
    sound = host.platform->enable_sound();
    // A second of sound at every read of the capture: far more than the
    // viewer reads.
    sound->set_steady(testing::ScriptedSound::tone(960 * 100));
    host.start();
  }

  ~Rig() {
    // The viewer goes first, so that the host's blocked write ends.
    viewer.reset();
    capture->run_freely();
  }

  // Connects, opens the stream and reads until its sound plays.
  void open() {
    const DialInfo dial = testing::harness_viewer_dial(host.address());
    auto session = Session::open(dial.address, *dial.account, dial.peer_options);
    ASSERT_TRUE(session.has_value()) << session.error().message();
    auto running = std::move(*session).start_writer(pavrel::testing::kNoWriterBound);
    ASSERT_TRUE(running.has_value()) << running.error().message();
    viewer.emplace(std::move(*running));
    ASSERT_TRUE(viewer->reader.set_read_timeout(testing::kPatience).has_value());
    {
      auto state = host.server->registry()->lock();
      ASSERT_EQ(state->entries.size(), 1u);
      load = state->entries.begin()->second.load;
    }
    ASSERT_TRUE(send(M::OpenStream{1, kNotes.id, 1.0}));
    bool opened = false;
    for (;;) {
      auto frame = read_frame(viewer->reader, viewer->buffer);
      ASSERT_TRUE(frame.has_value()) << "the stream's opening and sound: " << frame.error().message();
      if (frame->kind != static_cast<std::uint8_t>(FrameKind::Control)) continue;
      auto message = decode_control_message(frame->payload);
      ASSERT_TRUE(message.has_value());
      if (message->is<M::StreamOpened>()) opened = true;
      const auto* sound = message->get_if<M::SoundState>();
      if (sound != nullptr && *sound == M::SoundState{1, SoundState::Playing{}}) break;
    }
    EXPECT_TRUE(opened);
    capture->push_picture(640, 360);
    ASSERT_TRUE(eventually([&] { return picture_sent() && writer_behind(); }))
        << "the picture was not sent, or the host's queue for the viewer never went over its bound";
  }

  bool send(const ControlMessage& message) const { return viewer->writer.send(WriterItem::Frame{control_frame(message)}); }
  [[nodiscard]] bool writer_behind() const { return !held_within(load->writer.held(), kWriter); }
  [[nodiscard]] bool picture_sent() const {
    for (const auto& a : host.recorder.activities()) {
      if (a.is<HostActivity::FrameSent>()) return true;
    }
    return false;
  }
  [[nodiscard]] bool viewer_left() const {
    for (const auto& a : host.recorder.activities()) {
      if (a.is<HostActivity::Left>()) return true;
    }
    return false;
  }
};

// The viewer reads 8 KiB for every second of sound the host makes, half of
// what the sound takes, and moves the mouse each time the host's queue for
// it is over its bound: every move is injected at once, the queue stays
// within its bound (what one look at it lets through aside), and the
// session outlives the write deadline three times over. The loop ends long
// before the viewer has read the picture, so the writer waits for it all
// along.
TEST(HostSlowViewer, ASlowReaderWithSoundOnKeepsItsInputAndItsSession) {
  constexpr std::size_t kReadPerSecondOfSound = 8 * 1024;
  constexpr auto kWriteDeadline = 1s;
  Rig rig(kWriteDeadline);
  ASSERT_NO_FATAL_FAILURE(rig.open());
  const auto start = std::chrono::steady_clock::now();
  std::size_t moves = 0;
  while (moves < 20 || std::chrono::steady_clock::now() - start < 3 * kWriteDeadline) {
    SCOPED_TRACE(::testing::Message() << "move " << moves + 1);
    ASSERT_TRUE(eventually([&] { return rig.writer_behind() || rig.viewer_left(); }))
        << "the host's queue for the viewer never went over its bound";
    ASSERT_FALSE(rig.viewer_left()) << "the session ended while the viewer read";
    ASSERT_TRUE(rig.send(M::Input{1, InputEvent::MouseMove{{double(moves), 1}, {}}}));
    ++moves;
    ASSERT_TRUE(eventually([&] { return rig.host.platform->injected().size() >= moves || rig.viewer_left(); }))
        << "the move was never injected";
    ASSERT_FALSE(rig.viewer_left()) << "the session ended before the move was injected";
    const std::size_t reads = rig.sound->reads();
    ASSERT_TRUE(rig.sound->wait_reads(reads + 1)) << "the host's sound stopped";
    for (std::size_t taken = 0; taken < kReadPerSecondOfSound;) {
      auto record = rig.viewer->reader.read_record();
      ASSERT_TRUE(record.has_value()) << "the connection ended: " << record.error().message();
      taken += record->size();
    }
  }
  EXPECT_EQ(rig.host.platform->injected().size(), moves);
  EXPECT_FALSE(rig.viewer_left());
  // The sound thread and the session may each add one item after a look
  // at the bound.
  const Held most = rig.load->writer.most();
  EXPECT_LE(most.items, kWriter.items + 2) << "the sound was queued past the bound";
}

// The viewer reads nothing after the picture's start; with the host's
// queue for it over its bound, it closes its stream: the stream's capture
// ends while the queue is still over its bound, and its sound stops.
TEST(HostSlowViewer, AStreamClosedWhileTheQueueIsFullIsClosedAtOnce) {
  // Longer than any wait here: only the close can end the stream.
  Rig rig(2 * testing::kPatience);
  ASSERT_NO_FATAL_FAILURE(rig.open());
  ASSERT_TRUE(rig.send(M::CloseStream{1}));
  ASSERT_TRUE(rig.host.platform->wait_for_calls("capture_ended", 1)) << "the stream was not closed";
  EXPECT_TRUE(rig.host.platform->wait_for_calls("sound_capture_ended", 1));
  EXPECT_TRUE(rig.writer_behind());
  EXPECT_FALSE(rig.viewer_left());
}

}  // namespace
}  // namespace pavrel::host_slow_viewer_test
