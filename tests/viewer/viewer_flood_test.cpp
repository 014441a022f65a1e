// A host on 127.0.0.1 that sends without regard for the flow control, while
// the portal's decoder takes nothing: the link, the portal's threads (as the
// portals' thread starts them) and the link's lists hold no more than their
// bounds, and closing the portal, then the link, ends every thread. The
// portal's bound is one item, so that a queue which takes a packet it
// should have dropped shows at the first packet the feeder is slower to take
// than the host to send, and a packet decoded after the close shows.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <variant>

#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/viewer/pipeline/video_pipeline.hpp"
#include "pavrel/core/viewer/sound/sound_feeder.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"
#include "pavrel/proto/frame.hpp"
#include "pavrel/testing/fake_h264_decoder.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/portal_over_loopback.hpp"
#include "pavrel/testing/recording_window_sink.hpp"

namespace pavrel::viewer_flood_test {
namespace {

using namespace std::chrono_literals;
using CM = ControlMessage;

VideoPacket video(std::uint32_t stream, std::uint64_t pts) {
  VideoPacket p;
  p.stream_id = stream;
  p.pts_micros = pts;
  p.width = 64;
  p.height = 48;
  p.key_frame = pts == 1;
  p.sample = Bytes(1'000, 0x65);
  return p;
}

TEST(ViewerFlood, AHostIgnoringTheFlowControlGrowsNothingPastTheBounds) {
  ViewerBounds bounds;
  bounds.portal_queue = Held{1, 1'000'000};
  bounds.picture_bytes = 100'000;
  testing::PortalOverLoopback host(bounds);
  ASSERT_TRUE(host.peer.has_value());

  // The portal's threads; each holds a copy of `alive`, so the test can
  // wait for both to have ended.
  auto script = std::make_shared<testing::FakeDecoderScript>();
  auto [to_pipeline, pipeline_events] = make_portal_event_queue(host.portal->backlog()->bound());
  auto [item_sender, items] = make_portal_window_queue(bounds.window_items);
  const ChannelGauge pipeline_held = to_pipeline.gauge();
  auto [alive, ends] = make_channel<int>();
  OwnedThreads threads("portal threads");
  threads.start([events = std::move(host.portal->events()), to_pipeline = std::move(to_pipeline),
                 backlog = host.portal->backlog(), alive]() mutable {
    run_sound_feeder(std::move(events), std::make_shared<SoundPlayerHold>(SoundPlayer::without_decoder()),
                     std::move(to_pipeline), std::move(backlog));
    auto gone = std::move(alive);
  });
  threads.start([parts = VideoPipelineParts{std::move(pipeline_events), host.portal, std::make_shared<PictureSlot>(),
                                            std::move(item_sender), std::make_shared<testing::RecordingWindowSink>(),
                                            testing::fake_decoder_factory(script), std::make_shared<ManualClock>()},
                 alive = std::move(alive)]() mutable {
    run_video_pipeline_thread(std::move(parts));
    auto gone = std::move(alive);
  });
  script->hold();
  ASSERT_TRUE(host.send_video(video(host.stream, 1)));
  ASSERT_TRUE(script->wait_for_decoded(1)) << "the first packet never reached the decoder";

  // A second portal, whose events the test reads: what the host sends it
  // last arrives once the link has handled everything before it.
  PortalHandle marker_portal = host.link->open_portal(11, 1.0);
  auto opened = host.next_message();
  ASSERT_TRUE(opened && opened->is<CM::OpenStream>());
  const std::uint32_t marker_stream = opened->get_if<CM::OpenStream>()->streamID;

  std::vector<RemoteWindow> windows(100);
  for (std::uint32_t id = 0; id < windows.size(); ++id) windows[id].id = id + 1;
  ASSERT_TRUE(host.send(CM::WindowList{windows}));
  for (std::uint64_t n = 2; n <= 2'000; ++n) {
    ASSERT_TRUE(host.send_video(video(host.stream, n)));
    ASSERT_TRUE(host.send_sound(SoundPacket{host.stream, static_cast<std::uint32_t>(n), Bytes(200, 1)}));
    if (n <= windows.size()) {
      ASSERT_TRUE(host.send(CM::Thumbnail{static_cast<std::uint32_t>(n), Bytes(10'000, 2)}));
    }
  }
  ASSERT_TRUE(host.send(CM::TitleBar{marker_stream, TitleBar{}}));
  auto marker = marker_portal.events().recv_until(std::chrono::steady_clock::now() + 60s);
  ASSERT_TRUE(marker && marker->is<PortalEvent::TitleBar>()) << "the link never handled the flood";

  EXPECT_LE(pipeline_held.most().items, bounds.portal_queue.items);
  {
    auto state = host.link->lock_state();
    for (const auto& [id, entry] : state->portals) {
      EXPECT_LE(entry.events.gauge().most().items, bounds.portal_queue.items) << "portal " << id;
    }
    EXPECT_LE(state->picture_bytes, bounds.picture_bytes);
    EXPECT_GT(state->thumbnails.size(), 0u);
  }

  // The window's end closes the portal and lets go of its queue: both
  // threads end, the packet in the decoder the last they touch, though the
  // pipeline's queue holds the next.
  host.portal->close();
  { auto gone = std::move(items); }
  script->release();
  auto end = ends.recv_until(std::chrono::steady_clock::now() + 30s);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error(), RecvError::Closed) << "the portal's threads did not end once it closed";
  EXPECT_EQ(script->seen().decoded, (std::vector<std::uint64_t>{1})) << "a closed portal's packets were decoded";
  threads.join();

  // The link ends too, however much the host sent.
  marker_portal.close();
  auto [closed_sender, closed] = make_oneshot<std::monostate>();
  std::thread closing([link = host.link, closed_sender = std::move(closed_sender)]() mutable {
    link->close();
    std::move(closed_sender).send(std::monostate{});
  });
  const bool link_ended = closed.recv_until(std::chrono::steady_clock::now() + 30s).has_value();
  closing.join();
  EXPECT_TRUE(link_ended) << "the link's threads did not end";
}

}  // namespace
}  // namespace pavrel::viewer_flood_test
