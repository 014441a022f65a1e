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

#include "pavrel/testing/writer_queues.hpp"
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

LinkConfig bounded(Held portal_queue, std::uint64_t picture_bytes = 67'108'864, std::size_t window_items = 256) {
  LinkConfig config = LinkConfig::create();
  config.bounds.portal_queue = portal_queue;
  config.bounds.picture_bytes = picture_bytes;
  config.bounds.window_items = window_items;
  return config;
}

// A link with a session whose writer queue the test holds, and one portal
// with its stream open.
class Link {
 public:
  explicit Link(LinkConfig config = LinkConfig::create()) {
    config.clock = clock;
    link = ViewerLink::create(Address{"desk.local", 47900}, nullptr, std::move(config));
    auto [sender, receiver] = pavrel::testing::unbounded_writer_queue();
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
  void video_from_host(std::uint64_t pts, bool key_frame = false) {
    from_host(Incoming(Incoming::Video{video(stream, pts, key_frame)}));
  }

  // True once the portal's sound feeder has taken everything the host sent
  // before. The link's queue to the portal empties, though the newest
  // notices may still wait beside it; a sound packet, which the feeder
  // keeps and the empty queue takes, moves them into the queue ahead of it,
  // and the queue is waited on to empty once more. False when the deadline
  // passes first.
  bool feeder_took_all(std::chrono::seconds limit = 30s) {
    if (!portal_queue_emptied(limit)) return false;
    from_host(Incoming(Incoming::Sound{SoundPacket{stream, 0, Bytes(1, 1)}}));
    return portal_queue_emptied(limit);
  }
  bool portal_queue_emptied(std::chrono::seconds limit) {
    auto [emptied, empty] = make_channel<int>();
    link->lock_state()->portals.begin()->second.events.gauge().notify_within(
        Held{}, [emptied = std::move(emptied)] { (void)emptied.send(1); });
    return empty.recv_until(std::chrono::steady_clock::now() + limit).has_value();
  }

  // The most the link's queue to the portal ever held.
  Held portal_queue_most() { return link->lock_state()->portals.begin()->second.events.gauge().most(); }
  // What the transfers tell the portal along its bottom, as they tell it.
  void notice(const std::string& text, bool sticky) {
    link->lock_state()->notice_to_portal(portal->portal_id(), text, sticky, false);
  }
  void clear_notice() { link->lock_state()->send_to_portal(portal->portal_id(), PortalEvent::ClearNotice{}); }
  // Everything the portal has been sent and not yet taken, in the order it
  // takes it.
  std::vector<PortalEvent> portal_takes() {
    std::vector<PortalEvent> taken;
    while (auto event = portal->events().try_recv()) taken.push_back(std::move(*event));
    return taken;
  }
  ChannelGauge writer_gauge() { return link->lock_state()->writer->gauge(); }

  // The next control message the link queued for the host, made as the
  // writer makes it; none when nothing comes before the deadline.
  std::optional<ControlMessage> written(std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto item = writer->recv_until(deadline);
      if (!item) return std::nullopt;
      if (auto* latest = item->get_if<WriterItem::Latest>()) {
        auto made = latest->make();
        if (!made) continue;
        *item = WriterItem::Frame{std::move(*made)};
      }
      if (auto message = testing::control_message_of(*item)) return std::move(*message);
    }
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ViewerLink> link;
  std::optional<WriterReceiver> writer;
  std::shared_ptr<PortalHandle> portal;
  std::uint32_t stream = 0;
};

// The portal's threads as the portals' thread starts them, and the window's
// end of its queue. Each thread holds a copy of `alive_`, so the test can
// wait, with a deadline, for both to have ended.
class PortalThreads {
 public:
  explicit PortalThreads(Link& link) : link_(link) {
    auto [to_pipeline, pipeline_events] = make_portal_event_queue(link.portal->backlog()->bound());
    pipeline_gauge.emplace(to_pipeline.gauge());
    auto [item_sender, item_receiver] = make_portal_window_queue(link.link->bounds().window_items);
    window_gauge.emplace(item_sender.gauge());
    items.emplace(std::move(item_receiver));
    auto [alive, ends] = make_channel<int>();
    ends_.emplace(std::move(ends));
    feeder_ = start_thread([events = std::move(link.portal->events()), player = player,
                            to_pipeline = std::move(to_pipeline), backlog = link.portal->backlog(), alive]() mutable {
      run_sound_feeder(std::move(events), std::move(player), std::move(to_pipeline), std::move(backlog));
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
  std::optional<PortalWindowReceiver> items;
  // What the feeder's channel to the pipeline holds, and the window's queue.
  std::optional<ChannelGauge> pipeline_gauge;
  std::optional<ChannelGauge> window_gauge;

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

// Sound the host sent before the portal closed, still queued for the sound
// feeder when it takes its next event: none of it is decoded for nobody.
TEST(PortalThreadsEnd, ClosingAPortalLetsItsQueuedSoundGoUndecoded) {
  Link link;
  for (std::uint32_t n = 1; n <= 50; ++n) {
    link.from_host(Incoming(Incoming::Sound{SoundPacket{link.stream, n, Bytes(100, 1)}}));
  }
  auto player = SoundPlayer::create();
  ASSERT_TRUE(player.has_value()) << player.error();
  auto [to_pipeline, pipeline_events] = make_portal_event_queue(link.portal->backlog()->bound());
  link.portal->close();

  // The feeder comes to its queue only now, as one held up behind the close.
  std::thread feeder = start_thread(run_sound_feeder, std::move(link.portal->events()),
                                    std::make_shared<SoundPlayerHold>(*player), std::move(to_pipeline),
                                    link.portal->backlog());
  // It ends by letting go of its end of the pipeline's queue.
  auto end = pipeline_events.recv_until(std::chrono::steady_clock::now() + 30s);
  EXPECT_TRUE(!end && end.error() == RecvError::Closed) << "the feeder did not end once the portal closed";
  feeder.join();
  EXPECT_EQ((*player)->buffered_frames(), 0u) << "sound queued before the close was decoded";
}

// A host that sends its stream's packets with no regard for the
// acknowledgements, while nothing of the portal takes them: each kind stays
// within the portal's bound, counted in items or in bytes, and a dropped
// picture is remembered for the key frame.
TEST(PortalBound, PacketsPastTheBoundAreDroppedAtTheLink) {
  struct Case {
    const char* name;
    Held bound;
    bool video;
  };
  // Video packets carry 105 bytes here, sound packets 100.
  const Case cases[] = {
      {"video by items", Held{8, 1'000'000}, true},
      {"video by bytes", Held{1'000, 1'000}, true},
      {"sound by items", Held{8, 1'000'000}, false},
      {"sound by bytes", Held{1'000, 1'000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Link link(bounded(c.bound));
    for (std::uint32_t n = 1; n <= 500; ++n) {
      if (c.video) {
        link.video_from_host(n, n == 1);
      } else {
        link.from_host(Incoming(Incoming::Sound{SoundPacket{link.stream, n, Bytes(100, 1)}}));
      }
    }
    // A notice is never dropped for the packets' sake.
    link.from_host(CM::TitleBar{link.stream, TitleBar{}});
    const Held most = link.portal_queue_most();
    EXPECT_LE(most.items, c.bound.items + 1) << "the packets and the notice";
    EXPECT_LT(most.bytes, c.bound.bytes + 105);
    EXPECT_EQ(link.portal->backlog()->take_video_dropped(), c.video);
    std::optional<PortalEvent> last;
    while (auto event = link.portal->events().try_recv()) last = std::move(*event);
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(last->is<PortalEvent::TitleBar>());
  }
}

// The same host against the portal's own threads, its decoder far slower
// than the host: the feeder's channel to the pipeline stays within the bound
// too, the pipeline asks for a key frame once it has caught up, and closing
// the portal ends both threads.
TEST(PortalBound, ASlowDecoderHoldsNoMoreThanTheBoundAndAsksForAKeyFrameOnceCaughtUp) {
  const Held bound{8, 1'000'000};
  Link link(bounded(bound));
  PortalThreads portal(link);
  portal.script->hold();
  link.video_from_host(1, true);
  ASSERT_TRUE(portal.script->wait_for_decoded(1)) << "the first packet never reached the decoder";
  for (std::uint64_t pts = 2; pts <= 2'000; ++pts) link.video_from_host(pts);
  EXPECT_LE(link.portal_queue_most().items, bound.items);
  EXPECT_LE(portal.pipeline_gauge->most().items, bound.items);

  portal.script->release();
  bool asked = false;
  while (auto message = link.written()) {
    if (message->is<CM::RequestKeyframe>()) {
      asked = true;
      break;
    }
  }
  EXPECT_TRUE(asked) << "no key frame was asked for after the dropped pictures";
  // The one being decoded, a bound's worth in each of the two queues, and
  // the one the feeder held between them.
  EXPECT_LE(portal.script->seen().decoded.size(), 2 + 2 * bound.items);
  portal.close();
  EXPECT_TRUE(portal.ended()) << "the portal's threads did not end once it closed";
}

// A host that reads slowly while the decoder keeps up: the acknowledgements
// of the stream wait in the writer's queue as one item, which the writer
// makes into the newest.
TEST(PortalBound, AcknowledgementsOfAStreamWaitAsOne) {
  Link link;
  PortalThreads portal(link);
  link.video_from_host(1, true);
  for (std::uint64_t pts = 2; pts <= 500; ++pts) link.video_from_host(pts);
  // Once the marker reaches the window, the pipeline has handled every
  // packet before it.
  link.from_host(CM::TitleBar{link.stream, TitleBar{}});
  auto marker = portal.items->recv_until(std::chrono::steady_clock::now() + 30s);
  ASSERT_TRUE(marker.has_value()) << "the window's queue got nothing";
  ASSERT_EQ(portal.script->seen().decoded.size(), 500u);

  EXPECT_EQ(link.writer_gauge().most().items, 1u) << "one acknowledgement waits, not one a packet";
  EXPECT_EQ(link.written(), ControlMessage(CM::FrameAck{link.stream, 500}));
  // Once written, the next one is queued again.
  link.video_from_host(501);
  EXPECT_EQ(link.written(), ControlMessage(CM::FrameAck{link.stream, 501}));
}

// The host's nth title bar and geometry of window 10, told apart by n.
TitleBar bar(int n) { return TitleBar{Rect{static_cast<double>(n), 0, 1, 1}, {}}; }
RemoteWindow geometry(int n) {
  RemoteWindow window;
  window.id = 10;
  window.frame = Rect{0, 0, static_cast<double>(n), 1};
  return window;
}

// A host sending its stream's title bar and geometry as fast as it can
// while the window applies nothing: past the window queue's bound only the
// newest of each kind waits, and the stream's end still comes after them.
TEST(WindowBound, NoticesOfAKindKeepOnlyTheNewestWhileTheWindowIsBehind) {
  Link link(bounded(Held{1'024, 16'777'216}, 67'108'864, 4));
  PortalThreads portal(link);
  for (int n = 1; n <= 500; ++n) {
    link.from_host(CM::TitleBar{link.stream, bar(n)});
    link.from_host(CM::StreamGeometry{link.stream, geometry(n)});
  }
  link.from_host(CM::StreamEnded{link.stream, "gone"});
  ASSERT_TRUE(portal.window->wait_for_item_posts(1'001)) << "the pipeline did not pass every notice on";

  EXPECT_LE(portal.window_gauge->most().items, 4u + 3u) << "the bound, the newest of each kind and the end";
  const std::vector<PortalWindowItem> expected = {
      {PortalEvent(PortalEvent::TitleBar{bar(1)})},       {PortalEvent(PortalEvent::Geometry{geometry(1)})},
      {PortalEvent(PortalEvent::TitleBar{bar(2)})},       {PortalEvent(PortalEvent::Geometry{geometry(2)})},
      {PortalEvent(PortalEvent::TitleBar{bar(500)})},     {PortalEvent(PortalEvent::Geometry{geometry(500)})},
      {PortalEvent(PortalEvent::Closed{})},
  };
  std::vector<PortalWindowItem> applied;
  while (auto item = portal.items->try_next()) applied.push_back(std::move(*item));
  EXPECT_EQ(applied, expected);
}

// A host that sends, again and again and as fast as it can, everything that
// reaches a portal: each state of its stream, the stream's end, the lock
// that ends it and the unlock that opens it again, and waiting messages
// that the transfers show on the portal, while nothing of the portal takes
// anything. The link's queue to the portal holds no more than the bound,
// and beside it waits no more than the newest of each kind, each the last
// the host sent.
TEST(PortalBound, EverythingAHostSendsAPortalStaysWithinTheBoundAndOneOfEachKind) {
  const Held bound{8, 1'000'000};
  Link link(bounded(bound));
  // Opened, geometry, title bar, sound playing and not, refused, the notice
  // line, drag answer, host locked, stream closed.
  constexpr std::size_t kKinds = 10;
  for (int n = 1; n <= 2'000; ++n) {
    RemoteWindow window = geometry(n);
    link.from_host(CM::StreamOpened{link.stream, window});
    link.from_host(CM::StreamGeometry{link.stream, window});
    link.from_host(CM::TitleBar{link.stream, bar(n)});
    link.from_host(CM::SoundState{link.stream, SoundState::Playing{}});
    link.from_host(CM::SoundState{link.stream, SoundState::Off{}});
    link.from_host(CM::InputRefused{link.stream, InputRefusal::elevated});
    link.from_host(CM::DragAnswer{link.stream, DragAnswer::Refused{"busy " + std::to_string(n)}});
    link.notice("Waiting " + std::to_string(n), true);
    link.from_host(CM::StreamEnded{link.stream, "gone"});
    link.from_host(CM::HostLock{true});
    link.from_host(CM::HostLock{false});
    const std::optional<std::uint32_t> reopened = link.link->lock_state()->portals.begin()->second.stream;
    ASSERT_TRUE(reopened.has_value()) << "the unlock did not open the portal's stream again";
    link.stream = *reopened;
  }
  EXPECT_LE(link.portal_queue_most().items, bound.items);
  const std::vector<PortalEvent> taken = link.portal_takes();
  ASSERT_LE(taken.size(), bound.items + kKinds);
  // The newest of each kind, in the order the host last sent them.
  const std::vector<PortalEvent> newest = {
      PortalEvent::StreamOpened{geometry(2'000)},
      PortalEvent::Geometry{geometry(2'000)},
      PortalEvent::TitleBar{bar(2'000)},
      PortalEvent::SoundState{SoundState::Playing{}},
      PortalEvent::SoundState{SoundState::Off{}},
      PortalEvent::InputRefused{InputRefusal::elevated},
      PortalEvent::DragAnswer{DragAnswer::Refused{"busy 2000"}},
      PortalEvent::Notice{"Waiting 2000", true, false},
      PortalEvent::Closed{},
      PortalEvent::HostLocked{},
  };
  ASSERT_GE(taken.size(), newest.size());
  EXPECT_EQ(std::vector<PortalEvent>(taken.end() - static_cast<std::ptrdiff_t>(newest.size()), taken.end()), newest);
}

// What the portal shows along its bottom past the bound: the newest text or
// its clearing, whichever came last, and a refusal of input in its order
// with them.
TEST(PortalBound, TheNoticeLineKeepsTheNewestPastTheBound) {
  using PE = PortalEvent;
  const PE progress = PE::Notice{"Bringing 3 files from Desk\u2026 40%", true, false};
  const PE done = PE::Notice{"Copied 3 files from Desk.", false, false};
  const PE refused = PE::InputRefused{InputRefusal::covered};
  struct Row {
    const char* name;
    std::vector<PE> sent;
    std::vector<PE> shown;
  };
  const Row rows[] = {
      {"a sticky notice, then its clearing", {progress, PE::ClearNotice{}}, {PE::ClearNotice{}}},
      {"cleared, then a result", {progress, PE::ClearNotice{}, done}, {done}},
      {"a refusal after the notice", {progress, refused}, {progress, refused}},
      {"a refusal between a notice and its clearing", {refused, progress, refused, PE::ClearNotice{}}, {refused, PE::ClearNotice{}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One packet fills the queue: everything after it is past the bound.
    Link link(bounded(Held{1, 1'000'000}));
    const SoundPacket packet{link.stream, 1, Bytes(10, 1)};
    link.from_host(Incoming(Incoming::Sound{packet}));
    for (const PE& event : row.sent) {
      if (const auto* notice = event.get_if<PE::Notice>()) {
        link.notice(notice->text, notice->sticky);
      } else if (event.is<PE::ClearNotice>()) {
        link.clear_notice();
      } else {
        link.from_host(CM::InputRefused{link.stream, event.get_if<PE::InputRefused>()->reason});
      }
    }
    std::vector<PE> expected = {PE::Sound{packet}};
    expected.insert(expected.end(), row.shown.begin(), row.shown.end());
    EXPECT_EQ(link.portal_takes(), expected);
  }
}

// The same host while the decoder is held on a packet: in front of the
// pipeline too, past the portal's bound only the newest notice of each kind
// waits. Those reach the window once the pipeline catches up, though nothing
// follows them, and a video packet sent after them is decoded only after
// they have passed on.
TEST(PortalBound, NoticesOfAKindKeepOnlyTheNewestWhileTheDecoderIsBehind) {
  struct Case {
    const char* name;
    bool video_after;
  };
  const Case cases[] = {{"nothing follows", false}, {"a video packet follows", true}};
  const Held bound{8, 1'000'000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Link link(bounded(bound));
    PortalThreads portal(link);
    portal.script->hold();
    link.video_from_host(1, true);
    ASSERT_TRUE(portal.script->wait_for_decoded(1)) << "the first packet never reached the decoder";
    // Queued in front of the pipeline, ahead of the notices.
    link.video_from_host(2, true);
    for (int n = 1; n <= 500; ++n) {
      link.from_host(CM::TitleBar{link.stream, bar(n)});
      link.from_host(CM::StreamGeometry{link.stream, geometry(n)});
    }
    ASSERT_TRUE(link.feeder_took_all()) << "the feeder did not take the host's notices";
    EXPECT_LE(portal.pipeline_gauge->most().items, bound.items);

    // The packet, the seven notices queued with it, then the newest of each
    // kind: nothing between them was kept.
    const std::vector<PortalWindowItem> expected = {
        {PortalEvent(PortalEvent::TitleBar{bar(1)})},   {PortalEvent(PortalEvent::Geometry{geometry(1)})},
        {PortalEvent(PortalEvent::TitleBar{bar(2)})},   {PortalEvent(PortalEvent::Geometry{geometry(2)})},
        {PortalEvent(PortalEvent::TitleBar{bar(3)})},   {PortalEvent(PortalEvent::Geometry{geometry(3)})},
        {PortalEvent(PortalEvent::TitleBar{bar(4)})},   {PortalEvent(PortalEvent::TitleBar{bar(500)})},
        {PortalEvent(PortalEvent::Geometry{geometry(500)})},
    };
    if (c.video_after) {
      // The pipeline takes the second packet and is held on it: the queue
      // has room again while the newest notices still wait beside it.
      portal.script->release_one();
      ASSERT_TRUE(portal.script->wait_for_decoded(2)) << "the second packet never reached the decoder";
      link.video_from_host(3, true);
      ASSERT_TRUE(link.feeder_took_all()) << "the feeder did not take the packet";
      portal.script->release_one();
      ASSERT_TRUE(portal.script->wait_for_decoded(3)) << "the packet sent after the notices was dropped";
    } else {
      portal.script->release();
      ASSERT_TRUE(portal.window->wait_for_item_posts(expected.size()))
          << "the newest notices never reached the window";
    }
    std::vector<PortalWindowItem> applied;
    while (auto item = portal.items->try_next()) applied.push_back(std::move(*item));
    EXPECT_EQ(applied, expected);
    const std::vector<std::uint64_t> decoded =
        c.video_after ? std::vector<std::uint64_t>{1, 2, 3} : std::vector<std::uint64_t>{1, 2};
    EXPECT_EQ(portal.script->seen().decoded, decoded);
    portal.close();
    portal.script->release();
    EXPECT_TRUE(portal.ended()) << "the portal's threads did not end once it closed";
  }
}

// A host listing many windows with large thumbnails and icons: what the
// link keeps of them together stays within the bound, a picture past it is
// dropped (an earlier one of the same window stays), and what a new list
// lets go of makes room again.
TEST(PictureBound, ThumbnailsAndIconsTogetherStayWithinTheBound) {
  Link link(bounded(Held{1'024, 16'777'216}, 10'000));
  std::vector<RemoteWindow> windows;
  for (std::uint32_t id = 1; id <= 50; ++id) {
    RemoteWindow window;
    window.id = id;
    window.bundleID = "app" + std::to_string(id);
    windows.push_back(window);
  }
  link.from_host(CM::WindowList{windows});
  link.from_host(CM::AppIcon{"app1", Bytes(2'000, 1)});
  for (std::uint32_t id = 1; id <= 50; ++id) link.from_host(CM::Thumbnail{id, Bytes(1'000, 2)});
  const auto held = [&] {
    const LinkSnapshot snapshot = link.link->snapshot();
    std::uint64_t bytes = 0;
    for (const auto& [id, jpeg] : snapshot.thumbnails) bytes += jpeg.size();
    for (const auto& [id, png] : snapshot.app_icons) bytes += png.size();
    return std::pair{snapshot.thumbnails.size(), bytes};
  };
  EXPECT_EQ(held(), (std::pair<std::size_t, std::uint64_t>{8, 10'000}));

  // A larger picture of a kept window is past the bound: the earlier stays.
  link.from_host(CM::Thumbnail{1, Bytes(1'001, 3)});
  EXPECT_EQ(link.link->snapshot().thumbnails.at(1), Bytes(1'000, 2));
  link.from_host(CM::Thumbnail{1, Bytes(500, 3)});
  EXPECT_EQ(link.link->snapshot().thumbnails.at(1), Bytes(500, 3));

  // The host lists only windows 40 to 50: the others' pictures go.
  windows.erase(windows.begin(), windows.begin() + 39);
  link.from_host(CM::WindowList{windows});
  EXPECT_EQ(held(), (std::pair<std::size_t, std::uint64_t>{0, 0}));
  for (std::uint32_t id = 40; id <= 50; ++id) link.from_host(CM::Thumbnail{id, Bytes(1'000, 2)});
  EXPECT_EQ(held(), (std::pair<std::size_t, std::uint64_t>{10, 10'000}));
  // The session ends: everything it listed goes, and so does its count.
  link.link->lock_state()->drop_host_lists();
  link.from_host(CM::WindowList{windows});
  for (std::uint32_t id = 40; id <= 50; ++id) link.from_host(CM::Thumbnail{id, Bytes(1'000, 2)});
  EXPECT_EQ(held(), (std::pair<std::size_t, std::uint64_t>{10, 10'000}));
}

}  // namespace
}  // namespace pavrel::viewer_bounds_test
