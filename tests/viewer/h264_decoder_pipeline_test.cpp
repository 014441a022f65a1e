// A portal's video pipeline with the real H.264 decoder over a scripted
// media transform, behind a real link over 127.0.0.1: the decoder's trouble
// makes the pipeline ask the host for a key frame, at most every 500 ms, and
// its pictures reach the slot. The script is set before the pipeline starts
// and only read by the pipeline thread.

#include <gtest/gtest.h>

#include <thread>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/viewer/pipeline/video_pipeline.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/portal_over_loopback.hpp"
#include "pavrel/testing/recording_window_sink.hpp"
#include "pavrel/testing/scripted_transform.hpp"
#include "pavrel/windows/media_foundation_h264_decoder.hpp"

namespace pavrel::h264_decoder_pipeline_test {
namespace {

using namespace std::chrono_literals;
using CM = ControlMessage;
using PE = PortalEvent;

VideoPacket packet(std::uint32_t stream, std::uint64_t pts, bool key, bool whole = true) {
  VideoPacket p;
  p.stream_id = stream;
  p.pts_micros = pts;
  p.width = 16;
  p.height = 8;
  p.key_frame = key;
  if (key) p.parameter_sets = {Bytes{0x67, 1, 2}, Bytes{0x68, 3}};
  // A unit whose length prefix runs past the sample's end is a failure.
  p.sample = whole ? Bytes{0, 0, 0, 2, 0x65, 0x88} : Bytes{0, 0, 0, 9, 0x65};
  return p;
}

TitleBar marker(std::int32_t n) { return TitleBar{Rect{static_cast<double>(n), 0, 1, 1}, {}}; }

H264DecoderFactory scripted_decoder(std::shared_ptr<win::testing::TransformScript> script) {
  return [script]() -> std::expected<std::unique_ptr<H264Decoder>, std::string> {
    const win::DecoderParts parts{[]() -> PlatformResult<void> { return {}; },
                                  win::testing::scripted_transform_maker(script)};
    auto made = win::MediaFoundationH264Decoder::create(parts);
    if (!made) return std::unexpected(made.error());
    return std::unique_ptr<H264Decoder>(std::move(*made));
  };
}

TEST(H264DecoderPipeline, TroubleAsksForAKeyFrameAtMostEvery500Ms) {
  testing::PortalOverLoopback link;
  auto script = std::make_shared<win::testing::TransformScript>();
  script->offered = {{win::VideoFormat::nv12, 16, 8, 16}};
  // The one picture the transform gives, for the first key frame.
  script->outputs = {win::testing::TransformAnswer::sample(Bytes(16 * 8 * 3 / 2, 0x80))};
  auto slot = std::make_shared<PictureSlot>();
  auto window = std::make_shared<testing::RecordingWindowSink>();
  auto clock = std::make_shared<ManualClock>();
  auto [queue_sender, items] = make_portal_window_queue(ViewerBounds{}.window_items);
  VideoPipelineParts parts{std::move(link.portal->events()), link.portal, slot,
                           std::move(queue_sender), window,
                           scripted_decoder(script), clock};
  auto thread = start_thread(run_video_pipeline_thread, std::move(parts));
  const auto next = [&link] {
    auto message = link.next_message();
    EXPECT_TRUE(message.has_value());
    return message ? *message : ControlMessage(CM::Bye{"none"});
  };
  // Every packet sent before has been decoded once the marker comes out.
  std::int32_t marks = 0;
  const auto barrier = [&] {
    const auto mark = marker(++marks);
    ASSERT_TRUE(link.send(CM::TitleBar{link.stream, mark}));
    auto item = items.recv_until(std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(*item, (PortalWindowItem{PortalEvent(PE::TitleBar{mark})}));
  };
  const std::uint32_t s = link.stream;

  // Before any key frame: trouble, one request.
  ASSERT_TRUE(link.send_video(packet(s, 1, false)));
  ASSERT_TRUE(link.send_video(packet(s, 2, false)));
  barrier();
  auto replies = link.video_replies();
  ASSERT_FALSE(replies.acks.empty());
  EXPECT_EQ(replies.acks.back(), 2u);
  EXPECT_EQ(replies.keyframe_requests, 1u);

  // The key frame's picture reaches the slot.
  ASSERT_TRUE(link.send_video(packet(s, 3, true)));
  EXPECT_EQ(next(), ControlMessage(CM::FrameAck{s, 3}));
  ASSERT_TRUE(window->wait_for_picture_posts(1));
  auto shown = slot->current();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->width, 16u);
  EXPECT_EQ(shown->height, 8u);

  // A sample cut short 499 ms after the request: trouble, no request yet;
  // the packets after it wait for a key frame and ask once 500 ms are up.
  clock->advance(499ms);
  ASSERT_TRUE(link.send_video(packet(s, 4, false, false)));
  EXPECT_EQ(next(), ControlMessage(CM::FrameAck{s, 4}));
  barrier();
  clock->advance(1ms);
  ASSERT_TRUE(link.send_video(packet(s, 5, false)));
  ASSERT_TRUE(link.send_video(packet(s, 6, false)));
  barrier();
  replies = link.video_replies();
  ASSERT_FALSE(replies.acks.empty());
  EXPECT_EQ(replies.acks.back(), 6u);
  EXPECT_EQ(replies.keyframe_requests, 1u);
  EXPECT_EQ(window->picture_posts(), 1u);

  link.portal->close();
  thread.join();
}

}  // namespace
}  // namespace pavrel::h264_decoder_pipeline_test
