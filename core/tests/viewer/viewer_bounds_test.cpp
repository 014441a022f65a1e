// What a host's messages make the viewer hold, and the end of a portal's
// threads whatever the host queued. The host is played by handing items to
// the link's own dispatch, as its thread does with what it reads, on a link
// whose session is a writer queue the test reads; the portal's threads are
// the sound feeder and the video pipeline, started as the portals' thread
// starts them, with a fake decoder the test can hold back.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/viewer/link/link_dispatch.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/core/viewer/pipeline/video_pipeline.hpp"
#include "pavrel/core/viewer/sound/sound_feeder.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"
#include "pavrel/testing/fake_h264_decoder.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/recording_window_sink.hpp"

namespace pavrel::viewer_bounds_test {
namespace {

using namespace std::chrono_literals;
using CM = ControlMessage;

VideoPacket video(std::uint32_t stream, std::uint64_t pts, bool key_frame) {
  VideoPacket p;
  p.stream_id = stream;
  p.pts_micros = pts;
  p.width = 64;
  p.height = 48;
  p.key_frame = key_frame;
  p.parameter_sets = {Bytes{0x67, 1, 2}, Bytes{0x68, 3}};
  p.sample = Bytes(100, 0x65);
  return p;
}

// A link with a session whose writer queue the test holds, and one portal
// with its stream open.
class Link {
 public:
  explicit Link(LinkConfig config = LinkConfig::create()) {
    config.clock = clock;
    link = ViewerLink::create(Address{"desk.local", 47900}, nullptr, std::move(config));
    auto [sender, receiver] = make_channel<WriterItem>();
    writer.emplace(std::move(receiver));
    {
      auto state = link->lock_state();
      state->host_name = "Desk";
      state->status = LinkStatus::Connected{};
      state->writer = std::move(sender);
    }
    portal = std::make_shared<PortalHandle>(link->open_portal(10, 1.0));
    stream = *link->lock_state()->portals.begin()->second.stream;
    (void)writer->try_recv();  // the stream's opening
  }

  // What the link's thread does with each item the host sends.
  void from_host(Incoming item) { handle_incoming(*link, std::move(item)); }
  void from_host(ControlMessage message) { from_host(Incoming(Incoming::Control{std::move(message)})); }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ViewerLink> link;
  std::optional<Receiver<WriterItem>> writer;
  std::shared_ptr<PortalHandle> portal;
  std::uint32_t stream = 0;
};

// The portal's threads as the portals' thread starts them, and the window's
// end of its queue. Each thread holds a copy of `alive_`, so the test can
// wait, with a deadline, for both to have ended.
class PortalThreads {
 public:
  explicit PortalThreads(Link& link) : link_(link) {
    auto [to_pipeline, pipeline_events] = make_channel<PortalEvent>();
    auto [item_sender, item_receiver] = make_channel<PortalWindowItem>();
    items.emplace(std::move(item_receiver));
    auto [alive, ends] = make_channel<int>();
    ends_.emplace(std::move(ends));
    feeder_ = start_thread([events = std::move(link.portal->events()), player = player, to_pipeline = std::move(to_pipeline),
                            alive]() mutable {
      run_sound_feeder(std::move(events), std::move(player), std::move(to_pipeline));
      auto gone = std::move(alive);
    });
    VideoPipelineParts parts{std::move(pipeline_events), link.portal,     slot, std::move(item_sender), window,
                             testing::fake_decoder_factory(script), link.clock};
    pipeline_ = start_thread([parts = std::move(parts), alive = std::move(alive)]() mutable {
      run_video_pipeline_thread(std::move(parts));
      auto gone = std::move(alive);
    });
  }
  ~PortalThreads() {
    script->release();
    close();
    if (feeder_.joinable()) feeder_.join();
    if (pipeline_.joinable()) pipeline_.join();
  }
  PortalThreads(const PortalThreads&) = delete;
  PortalThreads& operator=(const PortalThreads&) = delete;

  // What a portal window's end does: the portal closes on its link, then
  // the window's queue goes.
  void close() {
    link_.portal->close();
    items.reset();
  }
  // True once both threads have ended, false when the deadline passes first.
  bool ended(std::chrono::seconds limit = 30s) {
    auto end = ends_->recv_until(std::chrono::steady_clock::now() + limit);
    return !end && end.error() == RecvError::Closed;
  }

  std::shared_ptr<testing::FakeDecoderScript> script = std::make_shared<testing::FakeDecoderScript>();
  std::shared_ptr<SoundPlayerHold> player = std::make_shared<SoundPlayerHold>(SoundPlayer::without_decoder());
  std::shared_ptr<PictureSlot> slot = std::make_shared<PictureSlot>();
  std::shared_ptr<testing::RecordingWindowSink> window = std::make_shared<testing::RecordingWindowSink>();
  std::optional<Receiver<PortalWindowItem>> items;

 private:
  Link& link_;
  std::optional<Receiver<int>> ends_;
  std::thread feeder_;
  std::thread pipeline_;
};

TEST(PortalThreadsEnd, ClosingAPortalLetsItsBacklogGoUndecoded) {
  Link link;
  PortalThreads portal(link);
  portal.script->hold();
  link.from_host(Incoming(Incoming::Video{video(link.stream, 1, true)}));
  ASSERT_TRUE(portal.script->wait_for_decoded(1)) << "the first packet never reached the decoder";
  // Queued behind the packet being decoded: more than the decoder will
  // ever get through.
  for (std::uint64_t pts = 2; pts <= 50; ++pts) link.from_host(Incoming(Incoming::Video{video(link.stream, pts, false)}));
  link.from_host(CM::TitleBar{link.stream, TitleBar{}});

  portal.close();
  portal.script->release();
  ASSERT_TRUE(portal.ended()) << "the portal's threads did not end once it closed";
  EXPECT_EQ(portal.script->seen().decoded, (std::vector<std::uint64_t>{1}))
      << "a closed portal's packets were decoded for nobody";
}

}  // namespace
}  // namespace pavrel::viewer_bounds_test
