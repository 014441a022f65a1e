// A stream's video thread (start_video_stream runs it with start_thread) on
// a scripted capture and encoder, with the session clock moved by hand: what
// it posts to the session, what it queues for the viewer, and how the flow
// control and the key-frame requests steer it.

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/core/host/video_worker.hpp"
#include "pavrel/testing/manual_clock.hpp"

#include <gtest/gtest.h>

#include "pavrel/testing/activity_recorder.hpp"
#include "pavrel/testing/scripted_platform.hpp"

namespace pavrel::video_worker_test {
namespace {

using namespace std::chrono_literals;

struct Rig {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<testing::ScriptedPlatform> platform = std::make_shared<testing::ScriptedPlatform>(clock, "Desk");
  std::shared_ptr<testing::ScriptedCapture> capture = platform->enable_capture();
  std::shared_ptr<testing::ScriptedEncoder> encoder = platform->enable_encoder();
  testing::ActivityRecorder recorder;
  std::pair<WriterSender, WriterReceiver> writer = pavrel::testing::unbounded_writer_queue();
  std::pair<Sender<SessionInput>, Receiver<SessionInput>> inbox = make_channel<SessionInput>();
  Clock::Instant origin = clock->now();
  RemoteWindow window{.id = 7, .title = "Notes", .appName = "Notes", .bundleID = "notes.exe", .pid = 1,
                      .frame = {0, 0, 640, 360}, .layer = 0, .isOnScreen = true, .isOnOtherSpace = false};
  VideoWorker worker;
  Held writer_bound{kWriterBoundItems, kWriterBoundBytes};

  ~Rig() {
    // A thread left waiting for a test that gave up still sees its stop.
    capture->run_freely();
    worker.stop();
  }

  void start() {
    worker = start_video_stream(3, window, StreamContext{writer.first, inbox.first, origin, clock, platform,
                                                         recorder.callback(), writer_bound});
  }
  SessionInput next_input() {
    auto item = inbox.second.recv_until(std::chrono::steady_clock::now() + 1min);
    EXPECT_TRUE(item.has_value());
    return item ? std::move(*item) : SessionInput(SessionInput::Closed{});
  }
  // Starts the thread and lets it run once it reported its capture.
  void open() {
    start();
    ASSERT_NE(next_input().get_if<SessionInput::StreamReady>(), nullptr);
    worker.send_start();
  }
  VideoPacket next_packet() {
    auto item = writer.second.recv_until(std::chrono::steady_clock::now() + 1min);
    EXPECT_TRUE(item.has_value());
    if (!item) return {};
    Bytes bytes = *frame_of(*item);
    auto frame = decode_frame(bytes);
    EXPECT_TRUE(frame && std::holds_alternative<Frame>(*frame));
    const auto& f = std::get<Frame>(*frame);
    EXPECT_EQ(f.kind, static_cast<std::uint8_t>(FrameKind::Video));
    auto packet = VideoPacket::parse(f.payload);
    EXPECT_TRUE(packet.has_value());
    return packet ? *packet : VideoPacket{};
  }
  void ack(const VideoPacket& packet) { on_frame_ack(*worker.control, packet.pts_micros, *clock, origin); }
  std::vector<bool> keys_wanted() const {
    std::vector<bool> keys;
    for (const auto& e : encoder->encoded()) keys.push_back(e.key_frame_wanted);
    return keys;
  }
};

TEST(VideoStream, OddSizesLoseAPixelAndTheFirstPictureIsAKeyFrame) {
  Rig rig;
  rig.clock->advance(2s);
  rig.open();
  rig.capture->push_picture(1281, 721);
  const VideoPacket packet = rig.next_packet();
  EXPECT_EQ(packet.width, 1280u);
  EXPECT_EQ(packet.height, 720u);
  EXPECT_EQ(packet.stream_id, 3u);
  EXPECT_TRUE(packet.key_frame);
  EXPECT_FALSE(packet.parameter_sets.empty());
  EXPECT_EQ(packet.pts_micros, 2'000'000u);
  EXPECT_EQ(rig.encoder->created(), std::vector<std::string>{"1280x720 5529600"});
  ASSERT_TRUE(rig.recorder.wait_for(1));
  const auto activities = rig.recorder.activities();
  const auto* sent = activities[0].get_if<HostActivity::FrameSent>();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->stream_id, 3u);
  EXPECT_TRUE(sent->key_frame);
  EXPECT_EQ(sent->bytes, packet.serialize()->size());
  rig.worker.stop();
}

TEST(VideoStream, PicturesOnePixelWideOrHighAreDiscarded) {
  Rig rig;
  rig.open();
  rig.capture->push_picture(1, 500);
  rig.capture->push_picture(500, 1);
  rig.capture->push_picture(0, 0);
  ASSERT_TRUE(rig.capture->wait_taken(3));
  rig.capture->push_picture(640, 360);
  const VideoPacket packet = rig.next_packet();
  EXPECT_EQ(packet.width, 640u);
  EXPECT_EQ(packet.pts_micros, 1u);  // the clock stands at the origin
  EXPECT_EQ(rig.encoder->created(), std::vector<std::string>{"640x360 3000000"});
  EXPECT_EQ(rig.encoder->encoded().size(), 1u);
  rig.worker.stop();
}

// An encoder with no output yet keeps the key frame wanted until a picture
// comes out; pts stay strictly increasing on a clock that stands still.
TEST(VideoStream, AWantedKeyFrameStaysWantedUntilAPictureComesOut) {
  Rig rig;
  rig.encoder->give_none(2);
  rig.open();
  for (int i = 0; i < 3; ++i) rig.capture->push_picture(640, 360);
  const VideoPacket first = rig.next_packet();
  EXPECT_TRUE(first.key_frame);
  EXPECT_EQ(first.pts_micros, 1u);
  EXPECT_EQ(rig.keys_wanted(), (std::vector<bool>{true, true, true}));
  rig.ack(first);
  rig.capture->push_picture(640, 360);
  const VideoPacket second = rig.next_packet();
  EXPECT_FALSE(second.key_frame);
  EXPECT_EQ(second.pts_micros, 2u);
  rig.worker.stop();
}

// Without a delivery sample every later picture waits for the first
// acknowledgement; requests made meanwhile merge into one key frame.
TEST(VideoStream, RequestsWhileHeldBackGiveOneKeyFrame) {
  Rig rig;
  rig.open();
  rig.capture->push_picture(640, 360);
  const VideoPacket first = rig.next_packet();
  for (int i = 0; i < 3; ++i) rig.worker.control->key_frame_request.store(true);
  rig.capture->push_picture(640, 360);
  rig.capture->push_picture(640, 360);
  ASSERT_TRUE(rig.capture->wait_taken(3));
  EXPECT_EQ(rig.encoder->encoded().size(), 1u);  // held back, never encoded
  rig.ack(first);
  const VideoPacket second = rig.next_packet();
  EXPECT_TRUE(second.key_frame);
  rig.ack(second);
  rig.capture->push_picture(640, 360);
  const VideoPacket third = rig.next_packet();
  EXPECT_FALSE(third.key_frame);
  EXPECT_EQ(rig.keys_wanted(), (std::vector<bool>{true, true, false}));
  rig.worker.stop();
}

// While the writer's queue is over its bound no picture is made: none is
// counted as sent, and the key frame asked for meanwhile goes with the
// first picture once the queue has room.
TEST(VideoStream, NoPictureIsMadeWhileTheWritersQueueIsOverItsBound) {
  Rig rig;
  rig.writer_bound = Held{0, kWriterBoundBytes};
  rig.capture->pass_on_demand();
  rig.open();
  rig.capture->push_picture(640, 360);
  rig.ack(rig.next_packet());
  ASSERT_TRUE(rig.writer.first.send(WriterItem::Frame{Bytes(8)}));
  rig.worker.control->key_frame_request.store(true);
  rig.capture->push_picture(640, 360);
  rig.capture->push_picture(640, 360);
  ASSERT_TRUE(rig.capture->wait_idle());
  EXPECT_EQ(rig.encoder->encoded().size(), 1u);
  {
    auto flow = rig.worker.control->flow.lock();
    ASSERT_TRUE(flow->has_value());
    EXPECT_TRUE((*flow)->sent_frames.empty());
  }
  ASSERT_TRUE(rig.writer.second.try_recv().has_value());
  rig.capture->push_nothing();
  const VideoPacket owed = rig.next_packet();
  EXPECT_TRUE(owed.key_frame);
  EXPECT_EQ(rig.keys_wanted(), (std::vector<bool>{true, true}));
}

TEST(VideoStream, ANewSizeRemakesTheEncoderBelowTheNewCeiling) {
  Rig rig;
  rig.open();
  rig.capture->push_picture(1920, 1080);
  rig.ack(rig.next_packet());
  rig.capture->push_picture(1280, 720);
  const VideoPacket small = rig.next_packet();
  EXPECT_TRUE(small.key_frame);
  EXPECT_EQ(small.width, 1280u);
  rig.ack(small);
  rig.capture->push_picture(1920, 1080);
  EXPECT_TRUE(rig.next_packet().key_frame);
  EXPECT_EQ(rig.encoder->created(),
            (std::vector<std::string>{"1920x1080 12441600", "1280x720 5529600", "1920x1080 5529600"}));
  rig.worker.stop();
}

// 40,000-byte pictures acknowledged after a second give a limit of 32,000
// bytes in flight: one unacknowledged picture holds the next back. The
// second congested second halves the rate; the third, with one picture
// acknowledged, halves it again; a quiet second then raises it by a tenth.
//
// Every pass reads the clock, so the thread makes a pass only when the test
// gives it a picture or "nothing new", and the test moves the clock or
// acknowledges only once that pass has ended: each pass sees the time the
// test meant, and no pass slips between a move and an acknowledgement.
TEST(VideoStream, AcknowledgementsSteerTheEncodersRate) {
  Rig rig;
  rig.encoder->set_sizes(40'000, 40'000);
  rig.capture->pass_on_demand();
  // One pass with a picture, then with nothing new, each to its end.
  const auto feed = [&] {
    rig.capture->push_picture(640, 360);
    return rig.capture->wait_idle();
  };
  const auto tick = [&] {
    rig.capture->push_nothing();
    return rig.capture->wait_idle();
  };
  rig.open();
  ASSERT_TRUE(feed());  // ceiling 3,000,000
  const VideoPacket first = rig.next_packet();
  rig.clock->advance(1s);
  rig.ack(first);
  ASSERT_TRUE(feed());
  const VideoPacket second = rig.next_packet();
  ASSERT_TRUE(feed());  // held back at 1 s: congested
  rig.clock->advance(1s);
  // The first congested period leaves the rate; a pass at 2 s holds the
  // picture again.
  ASSERT_TRUE(feed());
  EXPECT_TRUE(rig.encoder->rates().empty());
  rig.clock->advance(1s);
  ASSERT_TRUE(tick());
  ASSERT_EQ(rig.encoder->rates().size(), 1u);
  EXPECT_EQ(rig.encoder->rates()[0], 1'500'000u);  // nothing acknowledged in it: halved
  // That pass held the picture: the period from 3 s is congested before the
  // acknowledgement lets a picture go.
  rig.ack(second);
  ASSERT_TRUE(tick());
  (void)rig.next_packet();  // the held picture goes
  rig.clock->advance(1s);
  ASSERT_TRUE(tick());
  ASSERT_EQ(rig.encoder->rates().size(), 2u);
  // 0.85 x the acknowledged 320,000-odd bits is below half the rate.
  EXPECT_EQ(rig.encoder->rates()[1], 750'000u);
  rig.clock->advance(1s);
  ASSERT_TRUE(tick());
  ASSERT_EQ(rig.encoder->rates().size(), 3u);
  EXPECT_EQ(rig.encoder->rates()[2], 825'000u);
  rig.capture->run_freely();
  rig.worker.stop();
}

TEST(VideoStream, FailuresEndTheThreadWithTheirText) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> script;
    bool failed_at_start;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"capture refused", [](Rig& r) { r.platform = std::make_shared<testing::ScriptedPlatform>(r.clock); }, true,
       "This test captures nothing."},
      {"window closed", [](Rig& r) { r.capture->push_error("The window was closed."); }, false,
       "The window was closed."},
      {"no encoder",
       [](Rig& r) {
         r.platform = std::make_shared<testing::ScriptedPlatform>(r.clock);
         r.capture = r.platform->enable_capture();
         r.capture->push_picture(640, 360);
       },
       false, "Windows' H.264 encoder isn't available: this test encodes nothing"},
      {"encoding failed",
       [](Rig& r) {
         r.encoder->fail_next("Encoding: the device was lost");
         r.capture->push_picture(640, 360);
       },
       false, "Encoding: the device was lost"},
      {"packet the format cannot carry",
       [](Rig& r) {
         r.encoder->set_parameter_sets(std::vector<Bytes>(256, Bytes{0x67}));
         r.capture->push_picture(640, 360);
       },
       false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.script(rig);
    rig.start();
    if (c.failed_at_start) {
      const auto input = rig.next_input();
      const auto* failed = input.get_if<SessionInput::StreamFailed>();
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(failed->stream_id, 3u);
      EXPECT_EQ(failed->reason, c.reason);
    } else {
      ASSERT_NE(rig.next_input().get_if<SessionInput::StreamReady>(), nullptr);
      rig.worker.send_start();
      const auto input = rig.next_input();
      const auto* broke = input.get_if<SessionInput::StreamBroke>();
      ASSERT_NE(broke, nullptr);
      EXPECT_EQ(broke->stream_id, 3u);
      if (!c.reason.empty()) {
        EXPECT_EQ(broke->reason, c.reason);
      } else {
        EXPECT_FALSE(broke->reason.empty());
      }
    }
    rig.worker.stop();
    EXPECT_EQ(rig.writer.second.try_recv().error(), RecvError::Empty);  // nothing corrupt, nothing at all
  }
}

// A stream closed before it opened never sends: the thread finds the start
// signal gone.
TEST(VideoStream, AStreamStoppedBeforeItsStartSendsNothing) {
  Rig rig;
  rig.capture->push_picture(640, 360);
  rig.start();
  ASSERT_NE(rig.next_input().get_if<SessionInput::StreamReady>(), nullptr);
  rig.worker.stop();
  EXPECT_EQ(rig.writer.second.try_recv().error(), RecvError::Empty);
  EXPECT_EQ(rig.capture->taken(), 0u);
}

// A session that has gone (its inbox closed) ends the thread quietly. The
// thread's copy of the writer's sender is the only one left, so the writer's
// queue reads as closed once the thread has ended: the row waits for that,
// with a deadline, before it joins.
TEST(VideoStream, EndsQuietlyWhenTheSessionHasGone) {
  Rig rig;
  rig.inbox.second.close();
  rig.start();
  { const WriterSender dropped = std::move(rig.writer.first); }
  const auto ended = rig.writer.second.recv_until(std::chrono::steady_clock::now() + 1min);
  ASSERT_FALSE(ended.has_value()) << "the thread queued something for a session that has gone";
  ASSERT_EQ(ended.error(), RecvError::Closed) << "the video thread did not end within a minute of the session's going";
  rig.worker.thread.join();
  EXPECT_TRUE(rig.platform->wait_for_calls("start_capture", 1));
  EXPECT_EQ(rig.capture->taken(), 0u);
}

TEST(VideoStream, AcknowledgementsBeforeTheFirstEncoderAreIgnored) {
  StreamControl control;
  ManualClock clock;
  on_frame_ack(control, 1, clock, clock.now());
  EXPECT_FALSE(control.flow.lock()->has_value());
}

}  // namespace
}  // namespace pavrel::video_worker_test
