// A portal's frame state fed by its real threads over a link on 127.0.0.1:
// the sound feeder and the video pipeline (fake decoder) deliver what a
// scripted host sends, and the frame shows the connection's banner until
// the first picture, the reconnection's banner when the session goes, and
// ends the window when the host's window ends.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/viewer/pipeline/video_pipeline.hpp"
#include "pavrel/core/viewer/sound/sound_feeder.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"
#include "pavrel/windows/portal_frame.hpp"
#include "pavrel/testing/fake_h264_decoder.hpp"
#include "pavrel/testing/portal_over_loopback.hpp"
#include "pavrel/testing/recording_window_sink.hpp"

namespace pavrel::portal_loopback_test {
namespace {

using namespace std::chrono_literals;
using CM = ControlMessage;

// Only the calls that matter here are recorded; reads answer a fixed window.
class Desk final : public win::PortalDesk {
 public:
  void set_timer(std::uint32_t, std::uint32_t) override {}
  void kill_timer(std::uint32_t) override {}
  void invalidate() override {}
  void set_title(const std::string&) override {}
  void resize(win::PortalSize) override {}
  void move_to(const win::PortalRect&) override {}
  void destroy() override { calls.push_back("destroy"); }
  void release_input() override { calls.push_back("release_input"); }
  [[nodiscard]] win::PortalSize client_size() const override { return {400, 300}; }
  [[nodiscard]] bool maximized() const override { return false; }
  [[nodiscard]] win::PortalRect work_area() const override { return {0, 0, 1280, 800}; }
  [[nodiscard]] std::int32_t text_height(const std::string&, std::int32_t) const override { return 13; }
  std::vector<std::string> calls;
};

class Link final : public win::PortalFrameLink {
 public:
  void resize_window(Size) override {}
  void set_backing_scale(double) override {}
  void cancel_transfer() override {}
};

VideoPacket key_frame(std::uint32_t stream, std::uint64_t pts) {
  VideoPacket p;
  p.stream_id = stream;
  p.pts_micros = pts;
  p.width = 64;
  p.height = 48;
  p.key_frame = true;
  p.parameter_sets = {Bytes{0x67, 1, 2}, Bytes{0x68, 3}};
  p.sample = {0, 0, 0, 2, 0x65, 0x88};
  return p;
}

TEST(PortalOverLoopback, BannerUntilThePictureReconnectingThenTheEnd) {
  testing::PortalOverLoopback host;
  ASSERT_TRUE(host.peer.has_value());
  auto slot = std::make_shared<PictureSlot>();
  auto window = std::make_shared<testing::RecordingWindowSink>();
  auto [item_sender, items] = make_portal_window_queue(ViewerBounds{}.window_items);
  auto [pipeline_sender, pipeline_receiver] = make_portal_event_queue(host.portal->backlog()->bound());
  OwnedThreads threads("portal threads");
  threads.start(run_sound_feeder, std::move(host.portal->events()),
                std::make_shared<SoundPlayerHold>(SoundPlayer::without_decoder()), std::move(pipeline_sender),
                host.portal->backlog());
  threads.start(run_video_pipeline_thread,
                VideoPipelineParts{std::move(pipeline_receiver), host.portal, slot, std::move(item_sender), window,
                                   testing::fake_decoder_factory(std::make_shared<testing::FakeDecoderScript>()),
                                   std::make_shared<ManualClock>()});

  Desk desk;
  Link link;
  ManualClock clock;
  RemoteWindow remote;
  remote.id = 10;
  remote.frame = Rect{0, 0, 400, 300};
  win::PortalFrame frame(desk, link, clock, "Desk", remote, 1.0);
  frame.shown();
  // What the window does on each posted item.
  const auto apply_next = [&]() -> bool {
    auto item = items.recv_until(std::chrono::steady_clock::now() + 30s);
    EXPECT_TRUE(item.has_value()) << "the window's queue got nothing";
    return item && frame.apply(*item);
  };

  ASSERT_TRUE(frame.status());
  EXPECT_TRUE(frame.status()->is<PortalStatusKinds::Connecting>());
  ASSERT_TRUE(host.send(CM::StreamOpened{host.stream, remote}));
  ASSERT_TRUE(apply_next());
  ASSERT_TRUE(frame.status()) << "the first connection's banner waits for a picture";
  EXPECT_TRUE(frame.status()->is<PortalStatusKinds::Connecting>());

  ASSERT_TRUE(host.send_video(key_frame(host.stream, 1)));
  ASSERT_TRUE(window->wait_for_picture_posts(1));
  ASSERT_NE(slot->current(), nullptr);
  frame.picture_ready();
  EXPECT_FALSE(frame.status());

  // The session goes: the banner says so and held input is let go.
  host.peer.reset();
  ASSERT_TRUE(apply_next());
  ASSERT_TRUE(frame.status());
  EXPECT_TRUE(frame.status()->is<PortalStatusKinds::Reconnecting>());
  EXPECT_EQ(desk.calls, (std::vector<std::string>{"release_input"}));

  // The link comes back and asks for the stream again; the host's window
  // then ends, and so does the portal.
  auto again = host.host.accept();
  ASSERT_TRUE(again.has_value()) << again.error().message();
  host.peer.emplace(std::move(*again));
  std::uint32_t stream = 0;
  for (int i = 0; i < 10 && stream == 0; ++i) {
    auto message = host.next_message();
    ASSERT_TRUE(message.has_value());
    if (const auto* open = message->get_if<CM::OpenStream>()) stream = open->streamID;
  }
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(host.send(CM::StreamOpened{stream, remote}));
  ASSERT_TRUE(apply_next());
  EXPECT_FALSE(frame.status()) << "the reopened stream ends the reconnection's banner";
  ASSERT_TRUE(host.send(CM::StreamEnded{stream, "closed"}));
  EXPECT_FALSE(apply_next()) << "nothing is read after the end";
  EXPECT_EQ(desk.calls, (std::vector<std::string>{"release_input", "destroy"}));

  // The window's end closes the portal on its link, which ends its threads.
  host.portal->close();
  threads.join();
  EXPECT_EQ(items.recv_until(std::chrono::steady_clock::now() + 30s).error(), RecvError::Closed);
}

}  // namespace
}  // namespace pavrel::portal_loopback_test
