// The viewer link over real TCP on 127.0.0.1 against a scripted host built
// from the secure channel: what each item the host sends does to the link's
// state, its portals and what it sends back; the end of a session; the
// back-off between attempts on a manual clock; reads split across the read
// time-out; and the app and portals calling in while the host streams.

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "pavrel/core/viewer/link/link_thread.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/testing/fake_viewer_platform.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/scripted_host.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"

namespace pavrel::viewer_link_test {
namespace {

using namespace std::chrono_literals;
using CM = ControlMessage;
using PE = PortalEvent;

constexpr std::uint8_t kViewer = 1;
constexpr std::uint8_t kHost = 2;

AccountLog shared_log() { return testing::LogBuilder(testing::identity(kViewer), "account").add(testing::identity(kHost)).log(); }

RemoteWindow window(std::uint32_t id, std::string title = "Notes", std::string bundle = "notes") {
  RemoteWindow w;
  w.id = id;
  w.title = std::move(title);
  w.appName = "Notes";
  w.bundleID = std::move(bundle);
  w.frame = Rect{10, 20, 800, 600};
  w.isOnScreen = true;
  return w;
}

VideoPacket picture(std::uint32_t stream, std::uint64_t pts = 1) {
  VideoPacket packet;
  packet.stream_id = stream;
  packet.pts_micros = pts;
  packet.width = 64;
  packet.height = 48;
  packet.key_frame = true;
  packet.parameter_sets = {Bytes{0x67, 1, 2}, Bytes{0x68, 3}};
  packet.sample = {0, 0, 0, 2, 0x65, 0x88};
  return packet;
}

SoundPacket noise(std::uint32_t stream) { return SoundPacket{stream, 9, {0xFC, 0xFF, 0xFE}}; }

Bytes control(const ControlMessage& message) { return encode_frame(FrameKind::Control, encode_control_message(message)); }
Bytes video(std::uint32_t stream) { return encode_frame(FrameKind::Video, *picture(stream).serialize()); }
Bytes sound(std::uint32_t stream) { return encode_frame(FrameKind::Sound, noise(stream).serialize()); }

const TitleBar kMarker{Rect{1, 2, 3, 4}, {}};

InputEvent click() { return InputEvent::MouseDown{}; }

// A link connected to the scripted host, with three portals: A on window 10
// (stream 1), B on window 20 (stream 2, muted) and the barrier on window 99
// (stream 3), whose events tell the test that the link has handled
// everything the host sent before.
class Connected {
 public:
  explicit Connected(Held writer_bound = ViewerBounds{}.writer) : host(kHost, shared_log()) {
    LinkConfig config = LinkConfig::create();
    config.bounds.writer = writer_bound;
    config.peer_options.name = "Viewer";
    config.label = "Desk (listed)";
    config.first_delay = 10ms;
    config.platform = platform;
    config.clock = clock;
    // Waits pass on the manual clock, at once.
    config.sleep = [clock = clock](std::chrono::nanoseconds d) { clock->advance(d); };
    link = ViewerLink::start(host.address(), account, std::move(config));
    accept_session();
    a.emplace(link->open_portal(10, 1.0));
    b.emplace(link->open_portal(20, 1.0));
    barrier.emplace(link->open_portal(99, 1.0));
    b->set_sound(false);
    for (int i = 0; i < 3; ++i) read_open_stream();
  }

  ~Connected() {
    std::weak_ptr<ViewerLink> weak = link;
    link->stop();
    a.reset();
    b.reset();
    barrier.reset();
    link->close();
    link.reset();
    EXPECT_TRUE(weak.expired()) << "the link thread has let the link go";
  }

  void accept_session() {
    auto accepted = host.accept();
    ASSERT_TRUE(accepted.has_value()) << accepted.error().message();
    peer.emplace(std::move(*accepted));
    auto first = peer->next_message();
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(*first, ControlMessage(CM::ListWindows{})) << "a session starts with a window list request";
  }

  void read_open_stream() {
    auto message = peer->next_message();
    ASSERT_TRUE(message.has_value()) << message.error().message();
    const auto* open = message->get_if<CM::OpenStream>();
    ASSERT_NE(open, nullptr) << message->name();
    streams[open->windowID] = open->streamID;
  }

  // The host drops the session; the link dials again and gives every portal a new stream.
  void reconnect() {
    peer->close();
    accept_session();
    for (int i = 0; i < 3; ++i) read_open_stream();
  }

  // Reads the viewer's messages up to its answer to a window list request.
  std::vector<ControlMessage> sends_until_window_list_request() {
    link->request_window_list();
    std::vector<ControlMessage> messages;
    for (;;) {
      auto message = peer->next_message();
      if (!message) {
        ADD_FAILURE() << message.error().message();
        return messages;
      }
      if (message->is<CM::ListWindows>()) return messages;
      if (const auto* open = message->get_if<CM::OpenStream>()) streams[open->windowID] = open->streamID;
      messages.push_back(std::move(*message));
    }
  }

  // Waits for the event that a barrier marker or a broadcast gives the barrier portal.
  void wait_for_barrier(bool by_broadcast) {
    if (!by_broadcast) {
      ASSERT_TRUE(peer->send(CM::TitleBar{streams.at(99), kMarker}));
    }
    for (;;) {
      auto event = barrier->events().recv_until(std::chrono::steady_clock::now() + 30s);
      ASSERT_TRUE(event.has_value()) << "the barrier never came";
      if (by_broadcast && (event->is<PE::HostLocked>() || event->is<PE::ConnectionLost>())) return;
      if (!by_broadcast && *event == PortalEvent(PE::TitleBar{kMarker})) return;
    }
  }

  testing::ScriptedHost host;
  std::shared_ptr<AccountHandle> account = testing::handle_for(testing::identity(kViewer), shared_log());
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<testing::FakeViewerPlatform> platform = std::make_shared<testing::FakeViewerPlatform>();
  std::shared_ptr<ViewerLink> link;
  std::optional<testing::HostPeer> peer;
  std::optional<PortalHandle> a, b, barrier;
  std::map<std::uint32_t, std::uint32_t> streams;  // window id to its portal's stream
};

std::vector<PortalEvent> drain(PortalHandle& portal) {
  std::vector<PortalEvent> events;
  while (auto event = portal.events().try_recv()) events.push_back(std::move(*event));
  return events;
}

struct Row {
  const char* name;
  std::function<void(Connected&)> before;  // its sends are not the row's
  std::vector<Bytes> items;
  std::vector<PortalEvent> a_events;
  std::vector<PortalEvent> b_events;
  std::vector<ControlMessage> sends;
  bool closes_every_stream = false;  // then the barrier is the broadcast itself
  std::function<void(Connected&)> check;
};

ClipboardPayload text(std::string t) { return ClipboardPayload{std::move(t), std::nullopt, std::nullopt, std::nullopt}; }

void input_then_wait(Connected& c, std::chrono::seconds wait) {
  c.a->send_input(click());
  c.clock->advance(wait);
}

TEST(ViewerLink, EachIncomingItemGivesItsStateEventsAndSends) {
  const Row rows[] = {
      {"window list, thumbnails and icons",
       nullptr,
       {control(CM::WindowList{{window(10), window(11)}}), control(CM::Thumbnail{11, {2}}),
        control(CM::Thumbnail{10, {1}}), control(CM::AppIcon{"notes", {4}}), control(CM::AppIcon{"notes", {5}}),
        control(CM::Thumbnail{11, {3}})},
       {},
       {},
       {},
       false,
       [](Connected& c) {
         const LinkSnapshot s = c.link->snapshot();
         EXPECT_EQ(s.windows, (std::vector<RemoteWindow>{window(10), window(11)}));
         EXPECT_EQ(s.thumbnails, (std::map<std::uint32_t, Bytes>{{10, {1}}, {11, {3}}}));
         EXPECT_EQ(s.app_icons, (std::map<std::string, Bytes>{{"notes", {5}}}));
         EXPECT_EQ(s.status, LinkStatus(LinkStatus::Connected{}));
         EXPECT_EQ(s.host_name, "Desk") << "the hello's name replaces the label";
         EXPECT_EQ(s.host_machine_id, "desk-id");
         EXPECT_EQ(s.capabilities, (std::vector<std::string>{"sound", "clipboard", "files"}));
         EXPECT_EQ(s.host_platform, Platform::windows);
         EXPECT_EQ(s.host_key, testing::identity(kHost).noise_public_key());
       }},
      {"thumbnails and icons of what the host hasn't listed are not kept",
       nullptr,
       {control(CM::Thumbnail{10, {1}}), control(CM::AppIcon{"notes", {1}}), control(CM::WindowList{{window(10)}}),
        control(CM::Thumbnail{12, {3}}), control(CM::AppIcon{"mail", {4}}), control(CM::Thumbnail{10, {2}}),
        control(CM::AppIcon{"notes", {5}})},
       {},
       {},
       {},
       false,
       [](Connected& c) {
         const LinkSnapshot s = c.link->snapshot();
         EXPECT_EQ(s.thumbnails, (std::map<std::uint32_t, Bytes>{{10, {2}}}));
         EXPECT_EQ(s.app_icons, (std::map<std::string, Bytes>{{"notes", {5}}}));
       }},
      {"a new list drops the thumbnails and icons of what it no longer lists",
       nullptr,
       {control(CM::WindowList{{window(10), window(11, "Inbox", "mail"), window(12)}}),
        control(CM::AppIcon{"notes", {1}}), control(CM::AppIcon{"mail", {2}}), control(CM::Thumbnail{10, {3}}),
        control(CM::Thumbnail{11, {4}}), control(CM::Thumbnail{12, {5}}), control(CM::WindowList{{window(12)}}),
        control(CM::Thumbnail{11, {6}}), control(CM::AppIcon{"mail", {7}})},
       {},
       {},
       {},
       false,
       [](Connected& c) {
         const LinkSnapshot s = c.link->snapshot();
         EXPECT_EQ(s.windows, (std::vector<RemoteWindow>{window(12)}));
         EXPECT_EQ(s.thumbnails, (std::map<std::uint32_t, Bytes>{{12, {5}}}));
         EXPECT_EQ(s.app_icons, (std::map<std::string, Bytes>{{"notes", {1}}}));
       }},
      {"the session's end drops its list, thumbnails and icons",
       [](Connected& c) {
         for (const Bytes& item : {control(CM::WindowList{{window(10)}}), control(CM::Thumbnail{10, {1}}),
                                   control(CM::AppIcon{"notes", {2}})}) {
           ASSERT_TRUE(c.peer->write(item));
         }
         c.wait_for_barrier(false);
         c.reconnect();
       },
       {},
       {PE::ConnectionLost{}},
       {PE::ConnectionLost{}},
       {},
       false,
       [](Connected& c) {
         const LinkSnapshot s = c.link->snapshot();
         EXPECT_TRUE(s.windows.empty());
         EXPECT_TRUE(s.thumbnails.empty());
         EXPECT_TRUE(s.app_icons.empty()) << "the next session's host sends its icons again";
       }},
      {"stream messages and packets reach only their stream's portal",
       nullptr,
       {control(CM::StreamOpened{1, window(10)}), control(CM::StreamGeometry{2, window(20, "Moved")}),
        control(CM::TitleBar{1, TitleBar{Rect{0, 0, 800, 30}, {Rect{770, 0, 30, 30}}}}),
        control(CM::InputRefused{2, InputRefusal::elevated}),
        control(CM::DragAnswer{1, DragAnswer::NotFiles{}}), video(1), sound(2),
        control(CM::StreamOpened{77, window(77)}), video(77), sound(0)},
       {PE::StreamOpened{window(10)}, PE::TitleBar{TitleBar{Rect{0, 0, 800, 30}, {Rect{770, 0, 30, 30}}}},
        PE::DragAnswer{DragAnswer::NotFiles{}}, PE::Video{picture(1)}},
       {PE::Geometry{window(20, "Moved")}, PE::InputRefused{InputRefusal::elevated}, PE::Sound{noise(2)}},
       {},
       false,
       nullptr},
      {"an ended or failed stream closes its portal's stream and nothing follows",
       nullptr,
       {control(CM::StreamEnded{1, "The window closed"}), video(1), control(CM::StreamFailed{2, "No capture"}),
        sound(2), control(CM::StreamOpened{1, window(10)})},
       {PE::Closed{}},
       {PE::Closed{}},
       {},
       false,
       nullptr},
      {"stale stream id after a scale change",
       [](Connected& c) { c.a->set_backing_scale(2.0); },
       {control(CM::StreamOpened{1, window(10)}), video(1), control(CM::StreamOpened{4, window(10)})},
       {PE::StreamOpened{window(10)}},
       {},
       {},
       false,
       nullptr},
      {"stale stream ids after a reconnect",
       [](Connected& c) { c.reconnect(); },
       {video(1), sound(2), control(CM::StreamOpened{1, window(10)}), control(CM::StreamOpened{4, window(10)}),
        sound(5)},
       {PE::ConnectionLost{}, PE::StreamOpened{window(10)}},
       {PE::ConnectionLost{}, PE::Sound{noise(5)}},
       {},
       false,
       nullptr},
      {"a muted portal's setSound once per stream",
       nullptr,
       {control(CM::SoundState{2, SoundState::Playing{}}), control(CM::SoundState{2, SoundState::Elsewhere{}}),
        control(CM::SoundState{1, SoundState::Playing{}})},
       {PE::SoundState{SoundState::Playing{}}},
       {PE::SoundState{SoundState::Playing{}}, PE::SoundState{SoundState::Elsewhere{}}},
       {CM::SetSound{2, false}},
       false,
       nullptr},
      {"a muted portal's new stream tells the host again",
       [](Connected& c) { c.b->set_backing_scale(2.0); },
       {control(CM::SoundState{2, SoundState::Playing{}}), control(CM::SoundState{4, SoundState::Off{}})},
       {},
       {PE::SoundState{SoundState::Off{}}},
       {CM::SetSound{4, false}},
       false,
       nullptr},
      {"hostLock false while connected does nothing",
       nullptr,
       {control(CM::HostLock{false})},
       {},
       {},
       {},
       false,
       [](Connected& c) { EXPECT_EQ(c.link->status(), LinkStatus(LinkStatus::Connected{})); }},
      {"hostLock true closes every stream and empties the lists",
       nullptr,
       {control(CM::WindowList{{window(10)}}), control(CM::Thumbnail{10, {1}}), control(CM::HostLock{true}),
        video(1), control(CM::StreamOpened{2, window(20)})},
       {PE::HostLocked{}},
       {PE::HostLocked{}},
       {},
       true,
       [](Connected& c) {
         const LinkSnapshot s = c.link->snapshot();
         EXPECT_EQ(s.status, LinkStatus(LinkStatus::Locked{}));
         EXPECT_TRUE(s.windows.empty());
         EXPECT_TRUE(s.thumbnails.empty());
         auto late = c.link->open_portal(30, 1.0);
         EXPECT_TRUE(c.sends_until_window_list_request().empty()) << "no stream opens while locked";
       }},
      {"hostLock true then false gives every portal a new stream",
       nullptr,
       {control(CM::WindowList{{window(10)}}), control(CM::HostLock{true}), control(CM::HostLock{true}),
        control(CM::HostLock{false}), video(1), control(CM::StreamOpened{4, window(10)})},
       {PE::HostLocked{}, PE::HostLocked{}, PE::StreamOpened{window(10)}},
       {PE::HostLocked{}, PE::HostLocked{}},
       {CM::ListWindows{}, CM::OpenStream{4, 10, 1.0}, CM::OpenStream{5, 20, 1.0}, CM::OpenStream{6, 99, 1.0}},
       false,
       [](Connected& c) {
         EXPECT_EQ(c.link->status(), LinkStatus(LinkStatus::Connected{}));
         EXPECT_TRUE(c.link->snapshot().windows.empty()) << "until the host answers the new request";
       }},
      {"the host's clipboard 2 s after the last input is taken, trimmed",
       [](Connected& c) { input_then_wait(c, 2s); },
       {control(CM::Clipboard{ClipboardPayload{"copied", Bytes{}, std::nullopt, Bytes{}}})},
       {},
       {},
       {},
       false,
       [](Connected& c) { EXPECT_EQ(c.platform->clipboard_writes(), std::vector<ClipboardPayload>{text("copied")}); }},
      {"the host's clipboard 6 s after the last input is dropped",
       [](Connected& c) { input_then_wait(c, 6s); },
       {control(CM::Clipboard{text("copied")})},
       {},
       {},
       {},
       false,
       [](Connected& c) { EXPECT_TRUE(c.platform->clipboard_writes().empty()); }},
      {"the host's clipboard without any input is dropped",
       nullptr,
       {control(CM::Clipboard{text("copied")})},
       {},
       {},
       {},
       false,
       [](Connected& c) { EXPECT_TRUE(c.platform->clipboard_writes().empty()); }},
      {"the host's clipboard with nothing left after trimming is not written",
       [](Connected& c) { input_then_wait(c, 1s); },
       {control(CM::Clipboard{text("")}),
        control(CM::Clipboard{ClipboardPayload{std::nullopt, Bytes{}, Bytes{}, Bytes{}}})},
       {},
       {},
       {},
       false,
       [](Connected& c) { EXPECT_TRUE(c.platform->clipboard_writes().empty()); }},
      {"what a link ignores ends nothing",
       [](Connected& c) { input_then_wait(c, 1s); },
       {encode_frame(FrameKind::FileData, Bytes{1, 2, 3}), encode_frame(9, Bytes{1}), encode_frame(0, Bytes{}),
        encode_frame(FrameKind::Control, Bytes{'{', '}'}), encode_frame(FrameKind::Video, Bytes{1, 2}),
        encode_frame(FrameKind::Control, Bytes{'{', '"', 'm', '"', ':', '{', '}', '}'}),
        control(CM::Hello{testing::ScriptedHost::default_hello()}), control(CM::ListWindows{}),
        control(CM::OpenStream{1, 10, 1.0}), control(CM::CloseStream{1}), control(CM::FrameAck{1, 1}),
        control(CM::Input{1, click()}), control(CM::SetSound{1, true}), control(CM::RequestKeyframe{1}),
        control(CM::FileFailed{"x"}),
        control(CM::ClipboardFiles{"token", FileOffer{{{"a.txt", 3}}, FileDestination::clipboard}})},
       {},
       {},
       {},
       false,
       [](Connected& c) {
         EXPECT_EQ(c.link->status(), LinkStatus(LinkStatus::Connected{}));
         EXPECT_TRUE(c.platform->clipboard_writes().empty());
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Connected c;
    if (::testing::Test::HasFatalFailure()) return;
    if (row.before) {
      row.before(c);
      (void)c.sends_until_window_list_request();
    }
    for (const Bytes& item : row.items) ASSERT_TRUE(c.peer->write(item));
    std::vector<ControlMessage> sends;
    for (std::size_t i = 0; i < row.sends.size(); ++i) {
      auto message = c.peer->next_message();
      ASSERT_TRUE(message.has_value()) << message.error().message();
      if (const auto* open = message->get_if<CM::OpenStream>()) c.streams[open->windowID] = open->streamID;
      sends.push_back(std::move(*message));
    }
    EXPECT_EQ(sends, row.sends);
    c.wait_for_barrier(row.closes_every_stream);
    EXPECT_EQ(drain(*c.a), row.a_events);
    EXPECT_EQ(drain(*c.b), row.b_events);
    EXPECT_TRUE(c.sends_until_window_list_request().empty()) << "nothing more was sent";
    if (row.check) row.check(c);
  }
}

TEST(ViewerLink, SessionEndsWithTheHostsByeAndItsReasonAsItCame) {
  for (const std::string reason : {"", "Pavrel quit on Desk, so sharing was turned off."}) {
    Connected c;
    ASSERT_TRUE(c.peer->send(CM::Bye{reason}));
    auto lost = c.a->events().recv_until(std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(*lost, PortalEvent(PE::ConnectionLost{}));
    EXPECT_EQ(c.link->status(), LinkStatus(LinkStatus::Failed{reason}));
    EXPECT_TRUE(c.link->snapshot().windows.empty());
    EXPECT_EQ(c.link->host_machine_id(), "desk-id") << "kept from the last hello";
    // The link dials again at once (after 10 ms here) and reopens every stream.
    c.accept_session();
    c.read_open_stream();
    EXPECT_EQ(c.streams.at(10), 4u);
  }
}

TEST(ViewerLink, HostRemovedFromTheAccountIsDroppedAndRefusedAfterwards) {
  Connected c;
  testing::LogBuilder builder(testing::identity(kViewer), "account");
  builder.add(testing::identity(kHost)).remove(testing::identity(kHost));
  ASSERT_GT(c.account->absorb(builder.log().entries()), 0u);

  for (PortalHandle* portal : {&*c.a, &*c.b, &*c.barrier}) {
    auto lost = portal->events().recv_until(std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(*lost, PortalEvent(PE::ConnectionLost{}));
  }
  EXPECT_EQ(c.link->status(), LinkStatus(LinkStatus::Failed{"That computer isn't on your account"}));
  // The next attempt fails in the viewer's admission of the host.
  auto again = c.host.accept();
  EXPECT_FALSE(again.has_value());
  EXPECT_EQ(c.link->status(), LinkStatus(LinkStatus::Failed{"That computer isn't on your account"}));
}

TEST(ViewerLink, StopSaysByeAndKeepsTheStatus) {
  Connected c;
  c.link->stop();
  auto bye = c.peer->next_message();
  ASSERT_TRUE(bye.has_value()) << bye.error().message();
  EXPECT_EQ(*bye, ControlMessage(CM::Bye{""}));
  EXPECT_FALSE(c.peer->next_message().has_value()) << "the viewer closed the connection";
  EXPECT_EQ(c.link->status(), LinkStatus(LinkStatus::Connected{}));
  EXPECT_EQ(c.a->events().try_recv().error(), RecvError::Empty) << "a stop tells the portals nothing";
}

// The user copied more than the socket buffers take while the host read
// nothing, so that most of it still waits in the writer's queue when the
// link stops: the bye goes ahead of it, and what waits is never written.
TEST(ViewerLink, StopSaysByeAheadOfWhatTheWriterStillHolds) {
  Connected c;
  constexpr int kCopies = 48;
  for (int i = 0; i < kCopies; ++i) c.a->send_clipboard(text(std::string(kClipboardTextLimit, 'x')));
  c.link->stop();
  // The host reads only now.
  int copies_before_bye = 0;
  for (;;) {
    auto frame = c.peer->next_frame();
    ASSERT_TRUE(frame.has_value()) << "no bye after " << copies_before_bye << " copies: " << frame.error().message();
    if (frame->kind != static_cast<std::uint8_t>(FrameKind::Control)) continue;
    if (frame->payload.size() > 1'000) {
      ++copies_before_bye;
      continue;
    }
    if (decode_control_message(frame->payload) == ControlMessage(CM::Bye{""})) break;
  }
  // What the socket buffers took before the stop, and the copy being
  // written as it came, go before the bye; the rest of the queue does not.
  EXPECT_LT(copies_before_bye, kCopies / 2) << "the bye waited behind the writer's queue";
  auto end = c.peer->next_frame();
  ASSERT_FALSE(end.has_value()) << "the viewer wrote after its bye";
}

// A host that flips its lock as fast as the connection takes it and reads
// nothing makes the link ask again for its windows and every portal's
// stream at each unlock: the link's writer queue fills up to its bound and
// then holds no more than one list request and one stream request per
// portal beside it, however long the host goes on.
TEST(ViewerLink, LockFlipsFromAHostThatReadsNothingKeepTheWritersQueueWithinItsBound) {
  const Held bound{64, 1'000'000};
  Connected c(bound);
  const ChannelGauge gauge = c.link->lock_state()->writer->gauge();
  Bytes burst;
  for (int i = 0; i < 64; ++i) {
    for (const bool locked : {true, false}) {
      const Bytes flip = control(CM::HostLock{locked});
      burst.insert(burst.end(), flip.begin(), flip.end());
    }
  }
  // Each burst waits for the link to have handled the one before (every
  // lock tells each portal), so that the host is never far ahead of it.
  const auto flood = [&] {
    ASSERT_TRUE(c.peer->write(burst));
    for (int locks = 0; locks < 64;) {
      auto event = c.barrier->events().recv_until(std::chrono::steady_clock::now() + 30s);
      ASSERT_TRUE(event.has_value()) << "the link never handled the flips";
      if (event->is<PE::HostLocked>()) ++locks;
    }
  };
  // The viewer's asks fill the socket buffers first, however large the
  // system makes them, and then the queue; past that, the host goes on for
  // some two thousand flips more.
  constexpr int kMostBursts = 2'000;
  for (int bursts = 0; gauge.held().items < bound.items && bursts < kMostBursts; ++bursts) {
    ASSERT_NO_FATAL_FAILURE(flood());
  }
  for (int i = 0; i < 32; ++i) ASSERT_NO_FATAL_FAILURE(flood());
  // The link handles the host's messages in order: its session has seen
  // every flip once it ends on the bye, and the writer ends once it has
  // written what is left, which the host now reads.
  ASSERT_TRUE(c.peer->send(CM::Bye{"Flooded."}));
  while (c.peer->next_frame()) {
  }
  const Held most = gauge.most();
  EXPECT_GE(most.items, bound.items) << "the flood never filled the queue";
  EXPECT_LE(most.items, bound.items + 1 + 3) << "a list request and a stream request per portal beside the bound";
  // The link dials again; the host answers, so that the link has a session to close.
  c.accept_session();
  for (int i = 0; i < 3; ++i) c.read_open_stream();
}

TEST(ViewerLink, StopWhileTheSessionOpensLeavesTheStatusAlone) {
  testing::ScriptedHost host(kHost, shared_log());
  auto account = testing::handle_for(testing::identity(kViewer), shared_log());
  auto link = ViewerLink::start(host.address(), account, LinkConfig::create());
  std::weak_ptr<ViewerLink> weak = link;
  auto peer = host.accept(testing::ScriptedHost::default_hello(), [&] { link->stop(); });
  ASSERT_TRUE(peer.has_value()) << peer.error().message();
  auto bye = peer->next_message();
  ASSERT_TRUE(bye.has_value()) << bye.error().message();
  EXPECT_EQ(*bye, ControlMessage(CM::Bye{""}));
  EXPECT_EQ(link->status(), LinkStatus(LinkStatus::Connecting{}));
  EXPECT_EQ(link->host_machine_id(), std::nullopt) << "the session never showed";
  link->close();
  link.reset();
  EXPECT_TRUE(weak.expired()) << "the link thread has let the link go";
}

TEST(ViewerLink, UnreachableHostFailsWithItsAddress) {
  // Port 0 can be listened on by nobody, so no test running beside this one
  // can answer there, as one could on a port freed a moment ago.
  const Address closed{"127.0.0.1", 0};
  auto account = testing::handle_for(testing::identity(kViewer), shared_log());
  LinkConfig config = LinkConfig::create();
  config.label = "Desk";
  // The portal is there before the link dials: a link started at once could
  // fail its dial before the portal registered, which then heard nothing.
  auto link = ViewerLink::create(closed, account, config);
  auto portal = link->open_portal(10, 1.0);
  std::thread dialling([&link] { run_link(*link, 3600s, 3600s); });  // one attempt
  auto lost = portal.events().recv_until(std::chrono::steady_clock::now() + 30s);
  ASSERT_TRUE(lost.has_value());
  EXPECT_EQ(*lost, PortalEvent(PE::ConnectionLost{}));
  EXPECT_EQ(link->status(), LinkStatus(LinkStatus::Failed{"Can't reach 127.0.0.1:" + std::to_string(closed.port)}));
  EXPECT_EQ(link->snapshot().host_name, "Desk");
  link->stop();
  dialling.join();
}

// A session whose writer the system has no thread for fails that attempt
// with the system's words, as a connection that broke does; the link dials
// again and its next session runs.
TEST(ViewerLink, ASessionWithoutItsWriterFailsThatAttemptAndTheLinkDialsAgain) {
  testing::ScriptedHost host(kHost, shared_log());
  auto account = testing::handle_for(testing::identity(kViewer), shared_log());
  auto clock = std::make_shared<ManualClock>();
  LinkConfig config = LinkConfig::create();
  config.clock = clock;
  config.sleep = [clock](std::chrono::nanoseconds d) { clock->advance(d); };
  auto link = ViewerLink::create(host.address(), account, config);
  auto portal = link->open_portal(10, 1.0);
  testing::ScriptedThreadStarts starts;
  starts.refuse_next();
  std::thread dialling([&link] { run_link(*link, 10ms, 10ms); });
  {
    auto refused = host.accept();
    ASSERT_TRUE(refused.has_value()) << refused.error().message();
    EXPECT_FALSE(refused->next_message().has_value()) << "the refused session said nothing";
  }
  for (;;) {
    auto event = portal.events().recv_until(std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(event.has_value());
    if (event->is<PE::ConnectionLost>()) break;
  }
  // Until the next session opens, which waits for this host.
  EXPECT_EQ(link->status(), LinkStatus(LinkStatus::Failed{testing::ScriptedThreadStarts::refusal().message()}));
  auto peer = host.accept();
  ASSERT_TRUE(peer.has_value()) << peer.error().message();
  EXPECT_EQ(peer->next_message(), ControlMessage(CM::ListWindows{}));
  auto open = peer->next_message();
  ASSERT_TRUE(open.has_value()) << open.error().message();
  EXPECT_TRUE(open->is<CM::OpenStream>()) << "the portal's stream is asked for";
  EXPECT_EQ(link->status(), LinkStatus(LinkStatus::Connected{}));
  EXPECT_EQ(starts.refused(), 1u);
  link->stop();
  dialling.join();
}

// A slow link between the viewer and the host: the first piece the host
// sends once `split` is set is passed on in two halves, the second only after
// the viewer's reads ran out twice (each read that runs out looks at the
// link's clock).
class SplittingRelay {
 public:
  SplittingRelay(Address host, std::shared_ptr<const ManualClock> clock)
      : host_(std::move(host)), clock_(std::move(clock)) {
    auto loopback = testing::listen_on("127.0.0.1");
    if (!loopback) std::abort();
    address = loopback->address;
    listener_.emplace(std::move(loopback->listener));
    accept_ = std::thread([this] { run(); });
  }
  ~SplittingRelay() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      for (os::Socket& socket : to_shut_) (void)socket.shutdown_both();
    }
    accept_.join();
    if (down_.joinable()) down_.join();
  }

  Address address;
  std::atomic<bool> split{false};

 private:
  void run() {
    auto viewer = listener_->accept();
    if (!viewer) return;
    auto resolved = os::resolve(host_.host, host_.port);
    if (!resolved || resolved->empty()) return;
    auto upstream = os::Socket::connect(resolved->front(), 10s);
    if (!upstream) return;
    auto viewer_writer = viewer->duplicate();
    auto upstream_writer = upstream->duplicate();
    if (!viewer_writer || !upstream_writer) return;
    {
      std::lock_guard lock(mutex_);
      auto viewer_handle = viewer->duplicate();
      auto upstream_handle = upstream->duplicate();
      if (ending_ || !viewer_handle || !upstream_handle) return;
      to_shut_.push_back(std::move(*viewer_handle));
      to_shut_.push_back(std::move(*upstream_handle));
    }
    viewer_.emplace(std::move(*viewer));
    upstream_.emplace(std::move(*upstream));
    down_ = std::thread([this, writer = std::move(*viewer_writer)]() mutable {
      Bytes buffer(65'536);
      for (;;) {
        auto got = upstream_->read(buffer);
        if (!got || *got == 0) break;
        std::span<const std::uint8_t> piece(buffer.data(), *got);
        if (piece.size() > 1 && split.exchange(false)) {
          if (!writer.write_all(piece.first(piece.size() / 2))) break;
          clock_->wait_for_reads(clock_->reads() + 2);
          piece = piece.subspan(piece.size() / 2);
        }
        if (!writer.write_all(piece)) break;
      }
      (void)writer.shutdown_both();
    });
    Bytes buffer(65'536);
    for (;;) {
      auto got = viewer_->read(buffer);
      if (!got || *got == 0) break;
      if (!upstream_writer->write_all(std::span<const std::uint8_t>(buffer.data(), *got))) break;
    }
    (void)upstream_writer->shutdown_both();
  }

  Address host_;
  std::shared_ptr<const ManualClock> clock_;
  std::optional<os::Listener> listener_;
  std::mutex mutex_;  // over the handles by which the relay is ended
  std::vector<os::Socket> to_shut_;
  bool ending_ = false;
  std::optional<os::Socket> viewer_;
  std::optional<os::Socket> upstream_;
  std::thread accept_;
  std::thread down_;
};

TEST(ViewerLink, RecordsAndFramesSplitAcrossTheReadTimeOutArriveIntact) {
  testing::ScriptedHost host(kHost, shared_log());
  auto clock = std::make_shared<ManualClock>();
  SplittingRelay relay(host.address(), clock);
  auto account = testing::handle_for(testing::identity(kViewer), shared_log());
  LinkConfig config = LinkConfig::create();
  config.clock = clock;
  auto link = ViewerLink::start(relay.address, account, config);
  auto accepted = host.accept();
  ASSERT_TRUE(accepted.has_value()) << accepted.error().message();
  testing::HostPeer& peer = *accepted;
  auto portal = link->open_portal(10, 1.0);
  for (;;) {
    auto message = peer.next_message();
    ASSERT_TRUE(message.has_value()) << message.error().message();
    if (message->is<CM::OpenStream>()) break;
  }

  // One frame in two records, the second once the viewer's reads ran out
  // twice after the first was sent.
  const Bytes frame = video(1);
  const auto reads = clock->reads();
  ASSERT_TRUE(peer.write(std::span<const std::uint8_t>(frame).first(3)));
  clock->wait_for_reads(reads + 2);
  ASSERT_TRUE(peer.write(std::span<const std::uint8_t>(frame).subspan(3)));
  auto first = portal.events().recv_until(std::chrono::steady_clock::now() + 30s);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, PortalEvent(PE::Video{picture(1)}));

  // One record cut in two on the way.
  relay.split = true;
  ASSERT_TRUE(peer.send(CM::StreamOpened{1, window(10, "Split")}));
  auto second = portal.events().recv_until(std::chrono::steady_clock::now() + 30s);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, PortalEvent(PE::StreamOpened{window(10, "Split")}));
  EXPECT_EQ(link->status(), LinkStatus(LinkStatus::Connected{}));
  link->stop();
}

TEST(ViewerLink, AppAndPortalThreadsCallInWhileTheHostStreams) {
  Connected c;
  constexpr std::uint64_t kPictures = 300;
  std::atomic<bool> done{false};

  // The host streams pictures for A and reads nothing until the end, like a
  // host slow to read: what the viewer sends meanwhile waits in the socket
  // buffers, and the viewer's bye is written behind it when the link stops,
  // perhaps with the host's last window list still unread by the viewer.
  std::thread host_writer([&] {
    for (std::uint64_t pts = 1; pts <= kPictures; ++pts) {
      if (!c.peer->write(encode_frame(FrameKind::Video, *picture(1, pts).serialize()))) return;
      if (pts % 50 == 0) (void)c.peer->send(CM::WindowList{{window(10), window(static_cast<std::uint32_t>(pts))}});
    }
  });
  std::thread portal_input([&] {
    while (!done) {
      c.a->send_input(click());
      c.a->resize_window(640, 480);
      c.a->ack_frame(1, 1);
      c.b->set_sound(true);
      (void)c.a->host_can("clipboard");
      c.a->send_clipboard(text("copied"));
    }
  });
  std::thread app([&] {
    double scale = 1.0;
    while (!done) {
      (void)c.link->snapshot();
      (void)c.link->status();
      (void)c.link->open_window_ids();
      c.link->request_window_list();
      c.b->set_backing_scale(scale += 0.5);
    }
  });

  std::uint64_t expected = 1;
  while (expected <= kPictures) {
    auto event = c.a->events().recv_until(std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(event.has_value()) << "picture " << expected << " never came";
    const auto* got = event->get_if<PE::Video>();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->packet.pts_micros, expected++) << "in order and none lost";
  }
  done = true;
  host_writer.join();
  portal_input.join();
  app.join();
  c.link->stop();
  // The host reads until the viewer's bye, which the end of the connection
  // must not overtake.
  for (;;) {
    auto message = c.peer->next_message();
    ASSERT_TRUE(message.has_value()) << message.error().message();
    if (message->is<CM::Bye>()) break;
  }
}

}  // namespace
}  // namespace pavrel::viewer_link_test
