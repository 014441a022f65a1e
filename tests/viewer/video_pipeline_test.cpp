// The video pipeline behind a real link over 127.0.0.1: a scripted host sends
// video packets and other events for the portal's stream, reads the
// acknowledgements and key-frame requests, and the test reads the picture
// slot, the window's queue and the posts the window got. The decoder is the
// fake one; the pipeline's clock is moved by hand.

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/viewer/pipeline/video_pipeline.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/viewer/sound/sound_feeder.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"
#include "pavrel/testing/fake_h264_decoder.hpp"
#include "pavrel/testing/portal_over_loopback.hpp"
#include "pavrel/testing/recording_window_sink.hpp"

namespace pavrel::video_pipeline_test {
namespace {

using namespace std::chrono_literals;
using CM = ControlMessage;
using PE = PortalEvent;

VideoPacket packet(std::uint32_t stream, std::uint64_t pts, bool key_frame, std::uint32_t width = 64,
                   std::uint32_t height = 48) {
  VideoPacket p;
  p.stream_id = stream;
  p.pts_micros = pts;
  p.width = width;
  p.height = height;
  p.key_frame = key_frame;
  p.parameter_sets = {Bytes{0x67, 1, 2}, Bytes{0x68, 3}};
  p.sample = {0, 0, 0, 2, 0x65, 0x88};
  return p;
}

TitleBar marker(std::int32_t n) { return TitleBar{Rect{static_cast<double>(n), 0, 1, 1}, {}}; }

class VideoFixture : public testing::PortalOverLoopback {
 public:
  VideoFixture() {
    auto [queue_sender, queue_receiver] = make_portal_window_queue(ViewerBounds{}.window_items);
    window_items.emplace(std::move(queue_receiver));
    VideoPipelineParts parts{std::move(portal->events()), portal, slot, std::move(queue_sender),
                             window,
                             testing::fake_decoder_factory(script), clock};
    thread = start_thread(run_video_pipeline_thread, std::move(parts));
  }
  ~VideoFixture() {
    portal->close();
    if (thread.joinable()) thread.join();
  }

  // The next item the window's queue got.
  PortalWindowItem next_item() {
    auto item = window_items->recv_until(std::chrono::steady_clock::now() + 30s);
    EXPECT_TRUE(item.has_value()) << "the window's queue got nothing";
    return item ? std::move(*item) : PortalWindowItem{PortalWindowFailure{"nothing"}};
  }

  // Every video packet the host sent before has been handled once the
  // marker comes out of the window's queue.
  void barrier() {
    static std::int32_t next = 1000;
    const auto mark = marker(next++);
    ASSERT_TRUE(send(CM::TitleBar{stream, mark}));
    EXPECT_EQ(next_item(), (PortalWindowItem{PortalEvent(PE::TitleBar{mark})}));
  }

  ControlMessage next() {
    auto message = next_message();
    EXPECT_TRUE(message.has_value());
    return message ? *message : ControlMessage(CM::Bye{"none"});
  }

  std::shared_ptr<testing::FakeDecoderScript> script = std::make_shared<testing::FakeDecoderScript>();
  std::shared_ptr<PictureSlot> slot = std::make_shared<PictureSlot>();
  std::shared_ptr<testing::RecordingWindowSink> window = std::make_shared<testing::RecordingWindowSink>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::optional<PortalWindowReceiver> window_items;
  std::thread thread;
};

TEST(VideoPipeline, PacketsBeforeAKeyFrameAreAcknowledgedAndKeyFrameRequestsAreThrottled) {
  VideoFixture f;
  for (std::uint64_t pts : {1, 2, 3}) ASSERT_TRUE(f.send_video(packet(f.stream, pts, false)));
  f.barrier();
  auto replies = f.video_replies();
  ASSERT_FALSE(replies.acks.empty());
  EXPECT_EQ(replies.acks.back(), 3u) << "every packet is acknowledged";
  EXPECT_EQ(replies.keyframe_requests, 1u) << "the first trouble asks at once, the rest within 500 ms don't";

  f.clock->advance(499ms);
  ASSERT_TRUE(f.send_video(packet(f.stream, 4, false)));
  EXPECT_EQ(f.next(), ControlMessage(CM::FrameAck{f.stream, 4}));
  f.barrier();
  f.clock->advance(1ms);
  ASSERT_TRUE(f.send_video(packet(f.stream, 5, false)));
  EXPECT_EQ(f.next(), ControlMessage(CM::FrameAck{f.stream, 5})) << "no request within 500 ms of the last";
  EXPECT_EQ(f.next(), ControlMessage(CM::RequestKeyframe{f.stream})) << "500 ms after the last request";
  EXPECT_EQ(f.slot->current(), nullptr) << "trouble gives no picture";

  ASSERT_TRUE(f.send_video(packet(f.stream, 6, true)));
  EXPECT_EQ(f.next(), ControlMessage(CM::FrameAck{f.stream, 6}));
  ASSERT_TRUE(f.window->wait_for_picture_posts(1));
  auto shown = f.slot->current();
  ASSERT_NE(shown, nullptr) << "the first key frame fills the slot";
  EXPECT_EQ(shown->width, 64u);
  EXPECT_EQ(shown->height, 48u);
  EXPECT_EQ(shown->pixels.size(), 64u * 48u * 4u);
  EXPECT_EQ(shown->pixels[3], 255) << "alpha";

  // A failure disarms the decoder: trouble again until the next key frame,
  // and the request goes out at once since the last is 500 ms old.
  f.script->failing.insert(7);
  f.clock->advance(500ms);
  ASSERT_TRUE(f.send_video(packet(f.stream, 7, false)));
  ASSERT_TRUE(f.send_video(packet(f.stream, 8, false)));
  f.barrier();
  replies = f.video_replies();
  ASSERT_FALSE(replies.acks.empty());
  EXPECT_EQ(replies.acks.back(), 8u);
  EXPECT_EQ(replies.keyframe_requests, 1u);
  EXPECT_EQ(f.window->picture_posts(), 1u);
  EXPECT_EQ(f.script->seen().decoded, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(VideoPipeline, OnlyTheNewestPictureIsKeptAndSteadyStateAlternatesTwoBuffers) {
  VideoFixture f;
  constexpr std::uint64_t kBurst = 6;
  for (std::uint64_t pts = 1; pts <= kBurst; ++pts) ASSERT_TRUE(f.send_video(packet(f.stream, pts, pts == 1)));
  ASSERT_TRUE(f.window->wait_for_picture_posts(kBurst));
  f.barrier();
  const auto replies = f.video_replies();
  ASSERT_FALSE(replies.acks.empty());
  EXPECT_EQ(replies.acks.back(), kBurst);

  const auto seen = f.script->seen();
  ASSERT_EQ(seen.buffers.size(), kBurst);
  EXPECT_EQ(f.slot->current()->pixels.data(), seen.buffers.back()) << "the slot holds the last picture";
  EXPECT_EQ(seen.spares_taken, kBurst - 1) << "every replaced picture went back to the decoder";
  for (std::size_t i = 1; i < seen.buffers.size(); ++i) EXPECT_NE(seen.buffers[i], seen.buffers[i - 1]) << i;
  for (std::size_t i = 2; i < seen.buffers.size(); ++i) EXPECT_EQ(seen.buffers[i], seen.buffers[i - 2]) << i;

  // A picture the painter still holds is not recycled.
  auto painting = f.slot->current();
  ASSERT_TRUE(f.send_video(packet(f.stream, 7, false)));
  EXPECT_EQ(f.next(), ControlMessage(CM::FrameAck{f.stream, 7}));
  f.barrier();
  EXPECT_EQ(f.script->seen().spares_taken, kBurst - 1);
  EXPECT_NE(f.slot->current(), painting);
  EXPECT_EQ(painting->pixels.size(), 64u * 48u * 4u) << "the painter's picture is left whole";
}

TEST(VideoPipeline, PictureSizesAreClippedToThePacketAndNothingYetOrEmptyGivesNoPicture) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    bool nothing_yet;
    std::uint32_t shown_width, shown_height;  // 0: no picture
  };
  const Case cases[] = {
      {"smaller packet", 40, 30, false, 40, 30},
      {"odd width", 33, 48, false, 33, 48},
      {"larger packet", 1920, 1080, false, 64, 48},
      {"zero width", 0, 48, false, 0, 0},
      {"zero height", 64, 0, false, 0, 0},
      {"nothing yet", 64, 48, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoFixture f;
    if (c.nothing_yet) f.script->nothing_yet.insert(1);
    ASSERT_TRUE(f.send_video(packet(f.stream, 1, true, c.width, c.height)));
    EXPECT_EQ(f.next(), ControlMessage(CM::FrameAck{f.stream, 1}));
    f.barrier();
    auto shown = f.slot->current();
    if (c.shown_width == 0) {
      EXPECT_EQ(shown, nullptr);
      EXPECT_EQ(f.window->picture_posts(), 0u);
      continue;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width, c.shown_width);
    EXPECT_EQ(shown->height, c.shown_height);
    EXPECT_EQ(shown->pixels.size(), std::size_t{c.shown_width} * c.shown_height * 4);
  }
}

TEST(VideoPipeline, AFailedDecoderShowsItsTextOnceAndAcknowledgesNothing) {
  testing::PortalOverLoopback link;
  auto script = std::make_shared<testing::FakeDecoderScript>();
  script->creation_failure = "Windows' H.264 decoder isn't available: no transform";
  auto window = std::make_shared<testing::RecordingWindowSink>();
  auto [queue_sender, items] = make_portal_window_queue(ViewerBounds{}.window_items);
  VideoPipelineParts parts{std::move(link.portal->events()), link.portal,
                           std::make_shared<PictureSlot>(),
                           std::move(queue_sender), window, testing::fake_decoder_factory(script),
                           std::make_shared<ManualClock>()};
  auto thread = start_thread(run_video_pipeline_thread, std::move(parts));

  ASSERT_TRUE(link.send(CM::TitleBar{link.stream, marker(1)}));
  ASSERT_TRUE(link.send_video(packet(link.stream, 1, true)));
  ASSERT_TRUE(link.send_video(packet(link.stream, 2, true)));
  ASSERT_TRUE(link.send(CM::TitleBar{link.stream, marker(2)}));
  ASSERT_TRUE(link.send_video(packet(link.stream, 3, true)));
  ASSERT_TRUE(link.send(CM::TitleBar{link.stream, marker(3)}));

  const std::vector<PortalWindowItem> expected = {
      {PortalEvent(PE::TitleBar{marker(1)})},
      {PortalWindowFailure{"This computer can't decode the video (Windows' H.264 decoder isn't available: no "
                           "transform). On an N edition of Windows, installing the Media Feature Pack adds what's "
                           "missing."}},
      {PortalEvent(PE::TitleBar{marker(2)})},
      {PortalEvent(PE::TitleBar{marker(3)})},
  };
  for (const auto& want : expected) {
    auto item = items.recv_until(std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(*item, want);
  }
  ASSERT_TRUE(window->wait_for_item_posts(expected.size()));
  // Whatever the viewer sends next comes after anything the pipeline sent.
  link.portal->resize_window(100, 80);
  auto message = link.next_message();
  ASSERT_TRUE(message.has_value());
  EXPECT_TRUE(message->is<CM::ResizeWindow>()) << message->name() << ": no frameAck without a decoder";

  ASSERT_TRUE(link.send(CM::StreamEnded{link.stream, "gone"}));
  auto closed = items.recv_until(std::chrono::steady_clock::now() + 30s);
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(*closed, (PortalWindowItem{PortalEvent(PE::Closed{})}));
  link.portal->close();
  thread.join();
  EXPECT_EQ(window->item_posts(), expected.size() + 1) << "one post per queued item";
}

TEST(VideoPipeline, EventsReachTheWindowInOrderAndRefusedPostsAreIgnored) {
  VideoFixture f;
  f.window->refuse();
  ASSERT_TRUE(f.send(CM::TitleBar{f.stream, marker(1)}));
  ASSERT_TRUE(f.send_video(packet(f.stream, 1, true)));
  ASSERT_TRUE(f.send(CM::TitleBar{f.stream, marker(2)}));
  EXPECT_EQ(f.next_item(), (PortalWindowItem{PortalEvent(PE::TitleBar{marker(1)})}));
  EXPECT_EQ(f.next_item(), (PortalWindowItem{PortalEvent(PE::TitleBar{marker(2)})}));
  EXPECT_EQ(f.next(), ControlMessage(CM::FrameAck{f.stream, 1}));
  f.barrier();
  EXPECT_NE(f.slot->current(), nullptr);
  EXPECT_EQ(f.window->picture_posts(), 1u);
  EXPECT_TRUE(f.window->wait_for_item_posts(3)) << "each queued item is announced, refused or not";
}

TEST(VideoPipeline, AClosedWindowQueueEndsThePipeline) {
  VideoFixture f;
  f.window_items.reset();
  ASSERT_TRUE(f.send(CM::TitleBar{f.stream, marker(1)}));
  f.thread.join();  // ends without the portal being closed
  // Packets that come later reach nobody and are not acknowledged.
  ASSERT_TRUE(f.send_video(packet(f.stream, 1, true)));
  f.portal->resize_window(100, 80);
  auto message = f.next_message();
  ASSERT_TRUE(message.has_value());
  EXPECT_TRUE(message->is<CM::ResizeWindow>()) << message->name();
}

TEST(VideoPipeline, ClosingThePortalEndsThePipelineAndItsQueue) {
  VideoFixture f;
  f.portal->close();
  f.thread.join();
  auto item = f.window_items->recv_until(std::chrono::steady_clock::now() + 30s);
  ASSERT_FALSE(item.has_value());
  EXPECT_EQ(item.error(), RecvError::Closed) << "the window learns nothing more will come";
}

// The whole chain of a portal: link, sound feeder, pipeline, window queue.
TEST(VideoPipeline, BehindTheSoundFeederAndClosingThePortalEndsTheFeederThenThePipeline) {
  testing::PortalOverLoopback link;
  auto script = std::make_shared<testing::FakeDecoderScript>();
  auto window = std::make_shared<testing::RecordingWindowSink>();
  auto slot = std::make_shared<PictureSlot>();
  auto player = std::make_shared<SoundPlayerHold>(SoundPlayer::without_decoder());
  auto [to_pipeline, pipeline_events] = make_portal_event_queue(ViewerBounds{}.portal_queue);
  auto [queue_sender, items] = make_portal_window_queue(ViewerBounds{}.window_items);
  auto feeder = start_thread(run_sound_feeder, std::move(link.portal->events()), player, std::move(to_pipeline),
                             link.portal->backlog());
  VideoPipelineParts parts{std::move(pipeline_events), link.portal,     slot, std::move(queue_sender), window,
                           testing::fake_decoder_factory(script), std::make_shared<ManualClock>()};
  auto pipeline = start_thread(run_video_pipeline_thread, std::move(parts));

  ASSERT_TRUE(link.send(CM::TitleBar{link.stream, marker(1)}));
  ASSERT_TRUE(link.send_sound(SoundPacket{link.stream, 1, Bytes{1, 2, 3}}));
  ASSERT_TRUE(link.send_video(packet(link.stream, 1, true)));
  ASSERT_TRUE(link.send(CM::SoundState{link.stream, SoundState::Off{}}));
  ASSERT_TRUE(link.send(CM::TitleBar{link.stream, marker(2)}));
  for (int n : {1, 2}) {
    auto item = items.recv_until(std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(*item, (PortalWindowItem{PortalEvent(PE::TitleBar{marker(n)})})) << "sound events stay with the feeder";
  }
  auto message = link.next_message();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(*message, ControlMessage(CM::FrameAck{link.stream, 1}));
  EXPECT_NE(slot->current(), nullptr);

  link.portal->close();
  feeder.join();
  pipeline.join();
  auto end = items.recv_until(std::chrono::steady_clock::now() + 30s);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error(), RecvError::Closed);
  EXPECT_FALSE((*player)->stopped()) << "the window still holds the player";
  player.reset();
}

}  // namespace
}  // namespace pavrel::video_pipeline_test
