// A host connection from the accepted socket to its end, over real TCP on
// 127.0.0.1, with the viewer's own session (or a bare secure channel where a
// viewer must misbehave) as the peer.

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/core/host/host_connection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pavrel/core/channel/session.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/core/channel/admission.hpp"
#include "pavrel/testing/activity_recorder.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/process.hpp"
#include "pavrel/testing/scripted_platform.hpp"

namespace pavrel::host_connection_test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kViewer = 1;
constexpr std::uint8_t kHost = 2;
constexpr std::uint8_t kRoot = 3;

using A = HostActivity;

// Root, host and viewer on one log; the viewer stands on it with the given
// platform text.
AccountLog account_log(const std::string& viewer_platform = "windows") {
  const DeviceIdentity root = testing::identity(kRoot);
  AccountLog log = AccountLog::new_root("account", root, "root", "windows", 1'700'000'000);
  (void)log.apply(log.sign_add(root, Member::from_identity(testing::identity(kHost), "Desk", "windows"), 1'700'000'001));
  (void)log.apply(
      log.sign_add(root, Member::from_identity(testing::identity(kViewer), "Viewer", viewer_platform), 1'700'000'002));
  return log;
}

// One host connection served on a thread of its own, as an accept loop
// would start it.
struct HostSide {
  std::shared_ptr<AccountHandle> account;
  std::shared_ptr<testing::ScriptedPlatform> platform =
      std::make_shared<testing::ScriptedPlatform>(system_clock(), "Desk", "desk-id");
  testing::ActivityRecorder recorder;
  std::shared_ptr<ConnectionRegistry> registry = std::make_shared<ConnectionRegistry>();
  std::shared_ptr<std::atomic<std::uint32_t>> startup = std::make_shared<std::atomic<std::uint32_t>>(0);
  HostOptions options;
  std::optional<testing::Loopback> loopback = testing::listen_on("127.0.0.1");
  std::thread thread;

  explicit HostSide(const AccountLog& log) : account(testing::handle_for(testing::identity(kHost), log)) {
    options.activity = recorder.callback();
  }
  ~HostSide() {
    if (thread.joinable()) thread.join();
  }

  void serve(bool web = false) {
    thread = std::thread([this, web] {
      auto socket = loopback->listener.accept();
      ASSERT_TRUE(socket.has_value());
      auto second = socket->duplicate();
      ASSERT_TRUE(second.has_value());
      std::uint64_t id = 0;
      {
        auto held = registry->lock();
        id = ++held->next_id;
        held->entries.emplace(id, ConnectionEntry{std::nullopt, std::move(*second), std::nullopt});
      }
      startup->fetch_add(1);
      run_connection(ConnectionContext{std::move(*socket), account, platform, options,
                                       std::make_shared<HostShared>(), web, StartupSlot(startup), registry, id});
    });
  }

  // Waits for the connection thread, then checks that it left nothing behind.
  void finish() {
    thread.join();
    EXPECT_TRUE(registry->lock()->entries.empty());
    EXPECT_EQ(startup->load(), 0u) << "the start-up place is given back exactly once";
  }
};

PeerOptions viewer_options() {
  PeerOptions o;
  o.name = "Viewer";
  o.id = "viewer-id";
  o.session_timeout = 30s;
  return o;
}

Hello viewer_hello(std::uint32_t version = kProtocolVersion) {
  return Hello{version, "Viewer", "viewer-id", Platform::windows, {}};
}

// A viewer on the bare secure channel: writes what the test gives, then
// reads control messages until the host ends the connection (or, with
// `until_hello`, until the host's hello).
struct RawViewer {
  std::shared_ptr<AccountHandle> account = testing::handle_for(testing::identity(kViewer), account_log());
  std::optional<NoiseStream> stream;
  Bytes buffer;

  explicit RawViewer(const Address& address, const AccountLog& log = account_log())
      : account(testing::handle_for(testing::identity(kViewer), log)) {
    auto connected = connect_peer(address, *account, 30s);
    EXPECT_TRUE(connected.has_value()) << connected.error().message();
    if (connected) stream.emplace(std::move(*connected));
    if (stream) {
      EXPECT_TRUE(stream->set_read_timeout(60s).has_value());
    }
  }
  void write(const Bytes& bytes) { ASSERT_TRUE(stream->write(bytes).has_value()); }
  std::vector<ControlMessage> read(bool until_hello = false) {
    std::vector<ControlMessage> got;
    for (;;) {
      auto frame = read_frame(*stream, buffer);
      if (!frame) return got;
      auto message = decode_control_message(frame->payload);
      if (!message) continue;
      got.push_back(std::move(*message));
      if (until_hello && got.back().is<ControlMessage::Hello>()) return got;
    }
  }
};

const Hello kDeskHello{kProtocolVersion, "Desk", "desk-id", Platform::windows, {"sound", "clipboard", "files"}};

// Who may come in, and the words for those who may not: a refused viewer
// gets a bye and is not reported as a failed connection.
TEST(HostConnection, AdmitsOrTurnsAwayWithBye) {
  struct Case {
    const char* name;
    std::uint32_t version;
    std::string viewer_platform;
    bool allow_web;
    bool web_listener;
    std::optional<std::string> bye;  // none: admitted
  };
  const Case cases[] = {
      {"protocol 17", 17, "windows", false, false,
       "Pavrel on Desk is a newer version (protocol 18, where this computer has 17)."},
      {"protocol 19", 19, "windows", false, false,
       "Pavrel on Desk is an older version (protocol 18, where this computer has 19)."},
      {"a browser while the web is off", 18, "web", false, false,
       "That computer isn't set to be used from the web. Turn on Allow from the web in Pavrel there."},
      {"a computer on the web listener", 18, "windows", true, true, "Only a web browser comes this way."},
      {"a browser while the web is on", 18, "web", true, false, std::nullopt},
      {"a browser on the web listener", 18, "web", true, true, std::nullopt},
      {"a computer on the peer listener", 18, "windows", true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AccountLog log = account_log(c.viewer_platform);
    HostSide host(log);
    host.options.allow_web = c.allow_web;
    host.serve(c.web_listener);
    {
      RawViewer viewer(host.loopback->address, log);
      viewer.write(control_frame(ControlMessage::Hello{viewer_hello(c.version)}));
      const auto got = viewer.read(/*until_hello=*/true);
      if (c.bye) {
        EXPECT_EQ(got, std::vector<ControlMessage>{ControlMessage::Bye{*c.bye}});
      } else {
        EXPECT_EQ(got, std::vector<ControlMessage>{ControlMessage::Hello{kDeskHello}});
      }
    }  // the viewer leaves
    host.finish();
    std::vector<HostActivity> expected;
    if (!c.bye) expected = {A::Connected{"Viewer", Platform::windows}, A::Left{"Viewer"}};
    EXPECT_EQ(host.recorder.activities(), expected);
  }
}

void remove_viewer(AccountHandle& account) {
  AccountLog log = account.log();
  (void)log.apply(log.sign_remove(testing::identity(kRoot), testing::identity(kViewer).sign_key(), 1'700'000'100));
  account.absorb(log.entries());
}

// With the viewer's own session: greeted, then let go with the reason the
// host had waiting when the session began or was given during it, or
// without a word when the viewer goes or breaks the connection.
TEST(HostConnection, ViewerSessionIsGreetedAndLetGo) {
  struct Case {
    const char* name;
    std::function<void(HostSide&)> before;
    std::function<void(HostSide&, RunningSession&)> during;
    std::optional<std::string> bye;
    bool viewer_goes_first = false;  // otherwise the host ends it
  };
  const auto nothing = [](HostSide&) {};
  const auto leave = [](HostSide&, RunningSession&) {};
  const Case cases[] = {
      {"the viewer leaves", nothing, leave, std::nullopt, true},
      {"the server is stopping",
       [](HostSide& host) { host.registry->lock()->notice = "Pavrel quit on Desk, so sharing was turned off."; },
       leave, "Pavrel quit on Desk, so sharing was turned off."},
      {"removed from the account before the session",
       [](HostSide& host) {
         // The viewer leaves the account while the host builds its hello,
         // after the admission and before the session attaches.
         host.platform->set_on_call([account = host.account](std::string_view op) {
           if (op == "build_hello") remove_viewer(*account);
         });
       },
       leave, std::string(kRemovedFromAccount)},
      {"removed from the account during the session", nothing,
       [](HostSide& host, RunningSession&) { remove_viewer(*host.account); }, std::string(kRemovedFromAccount)},
      {"an over-long frame during the session", nothing,
       [](HostSide&, RunningSession& viewer) {
         viewer.writer.send(WriterItem::Frame{Bytes{0x04, 0x00, 0x00, 0x01, 0x01}});
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSide host(account_log());
    c.before(host);
    host.serve();
    {
      auto account = testing::handle_for(testing::identity(kViewer), account_log());
      auto session = Session::open(host.loopback->address, *account, viewer_options());
      ASSERT_TRUE(session.has_value()) << session.error().message();
      EXPECT_EQ(session->host_hello(), kDeskHello);
      ASSERT_TRUE(session->set_read_timeout(60s).has_value());
      auto running = std::move(*session).start_writer(pavrel::testing::kNoWriterBound);
      ASSERT_TRUE(running.has_value());
      c.during(host, *running);
      if (!c.viewer_goes_first) {
        // Read to the end: the bye when there is one, and nothing else.
        std::vector<ControlMessage> got;
        for (;;) {
          auto frame = read_frame(running->reader, running->buffer);
          if (!frame) break;
          auto message = decode_control_message(frame->payload);
          if (message) got.push_back(std::move(*message));
        }
        std::vector<ControlMessage> expected;
        if (c.bye) expected.push_back(ControlMessage::Bye{*c.bye});
        EXPECT_EQ(got, expected);
      }
      running->writer.send(WriterItem::Close{});
    }
    host.finish();
    const std::vector<HostActivity> expected = {A::Connected{"Viewer", Platform::windows}, A::Left{"Viewer"}};
    EXPECT_EQ(host.recorder.activities(), expected);
  }
}

// A viewer that neither reads nor closes after the host let it go does not
// hold the connection's end: the connection wakes its own reader, blocked on
// that viewer, and joins it.
TEST(HostConnection, ASilentViewerDoesNotHoldTheConnectionsEnd) {
  HostSide host(account_log());
  host.serve();
  auto account = testing::handle_for(testing::identity(kViewer), account_log());
  auto session = Session::open(host.loopback->address, *account, viewer_options());
  ASSERT_TRUE(session.has_value()) << session.error().message();
  remove_viewer(*host.account);
  host.finish();  // with the viewer's connection still open
  const std::vector<HostActivity> expected = {A::Connected{"Viewer", Platform::windows}, A::Left{"Viewer"}};
  EXPECT_EQ(host.recorder.activities(), expected);
}

// A connection that fails before its session is reported once, with the
// error's own text.
TEST(HostConnection, FailureBeforeTheSessionIsReportedOnce) {
  Bytes over_long = {0x04, 0x00, 0x00, 0x01, 0x01};  // a payload of 64 MiB + 1 announced
  const std::string over_long_text = decode_frame(over_long).error().message();
  struct Case {
    const char* name;
    Bytes sent;
    std::string text;
  };
  const Case cases[] = {
      {"a silent viewer", {}, ConnectionError(ConnectionError::TimedOut{}).message()},
      {"an over-long frame before the hello", over_long, over_long_text},
      {"junk, then silence",
       [] {
         Bytes junk = encode_frame(FrameKind::Video, Bytes{1, 2, 3});
         const Bytes bad = encode_frame(FrameKind::Control, Bytes{'{'});
         junk.insert(junk.end(), bad.begin(), bad.end());
         const Bytes list = control_frame(ControlMessage::ListWindows{});
         junk.insert(junk.end(), list.begin(), list.end());
         return junk;
       }(),
       ConnectionError(ConnectionError::TimedOut{}).message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSide host(account_log());
    host.options.handshake_timeout = 1s;
    host.serve();
    RawViewer viewer(host.loopback->address);
    if (!c.sent.empty()) viewer.write(c.sent);
    EXPECT_EQ(viewer.read(), std::vector<ControlMessage>{}) << "nothing reaches a viewer before its hello";
    host.finish();
    EXPECT_EQ(host.recorder.activities(), std::vector<HostActivity>{A::ConnectionFailed{c.text}});
  }
}

// Control frames that came in the same record as the hello are the
// session's first messages.
TEST(HostConnection, FramesBehindTheHelloReachTheSession) {
  RemoteWindow notes;
  notes.id = 4;
  notes.title = "Notes";
  HostSide host(account_log());
  host.platform->set_windows({notes});
  host.serve();
  {
    RawViewer viewer(host.loopback->address);
    Bytes both = control_frame(ControlMessage::Hello{viewer_hello()});
    const Bytes list = control_frame(ControlMessage::ListWindows{});
    both.insert(both.end(), list.begin(), list.end());
    viewer.write(both);  // one write, one record
    EXPECT_EQ(viewer.read(true), std::vector<ControlMessage>{ControlMessage::Hello{kDeskHello}});
    auto frame = read_frame(*viewer.stream, viewer.buffer);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(decode_control_message(frame->payload), ControlMessage(ControlMessage::WindowList{{notes}}));
  }
  host.finish();
}

// The viewer's whole road over the real connection: the window list with
// its pictures, a stream that opens before its video, acknowledgements and
// a key frame on request, and a lock that closes the stream without a
// streamEnded.
TEST(HostConnection, ListsOpensStreamsAndClosesThemOnALock) {
  RemoteWindow notes;
  notes.id = 4;
  notes.title = "Notes";
  notes.bundleID = "notes.exe";
  notes.frame = {0, 0, 640, 360};
  HostSide host(account_log());
  host.platform->set_windows({notes});
  host.platform->set_icon("notes.exe", Bytes{0x89, 'P', 'N', 'G'});
  host.platform->set_thumbnail(4, Bytes{0xff, 0xd8, 0xff});
  auto capture = host.platform->enable_capture();
  auto encoder = host.platform->enable_encoder();
  host.serve();
  {
    RawViewer viewer(host.loopback->address);
    viewer.write(control_frame(ControlMessage::Hello{viewer_hello()}));
    ASSERT_EQ(viewer.read(true).size(), 1u);
    // The next frame, control or video.
    const auto next = [&]() -> std::variant<ControlMessage, VideoPacket> {
      for (;;) {
        auto frame = read_frame(*viewer.stream, viewer.buffer);
        EXPECT_TRUE(frame.has_value());
        if (!frame) return ControlMessage::Bye{};
        if (frame->kind == static_cast<std::uint8_t>(FrameKind::Video)) return VideoPacket::parse(frame->payload).value();
        // The stream's sound state comes whenever its thread reports; this
        // test follows the pictures.
        if (auto message = decode_control_message(frame->payload); message && !message->is<ControlMessage::SoundState>()) {
          return *message;
        }
      }
    };
    const auto message = [&] { return std::get<ControlMessage>(next()); };
    const auto video = [&] { return std::get<VideoPacket>(next()); };

    viewer.write(control_frame(ControlMessage::ListWindows{}));
    EXPECT_EQ(message(), ControlMessage(ControlMessage::WindowList{{notes}}));
    EXPECT_EQ(message(), ControlMessage(ControlMessage::DisplayList{}));
    EXPECT_EQ(message(), ControlMessage(ControlMessage::AppIcon{"notes.exe", Bytes{0x89, 'P', 'N', 'G'}}));
    EXPECT_EQ(message(), ControlMessage(ControlMessage::Thumbnail{4, Bytes{0xff, 0xd8, 0xff}}));

    capture->push_picture(641, 361);
    viewer.write(control_frame(ControlMessage::OpenStream{1, 4, 1.0}));
    EXPECT_EQ(message(), ControlMessage(ControlMessage::StreamOpened{1, notes}));
    const VideoPacket first = video();
    EXPECT_EQ(first.width, 640u);
    EXPECT_TRUE(first.key_frame);
    // Before the first acknowledgement nothing more goes; a request makes
    // the next picture a key frame.
    viewer.write(control_frame(ControlMessage::FrameAck{1, first.pts_micros}));
    capture->push_picture(640, 360);
    const VideoPacket second = video();
    EXPECT_FALSE(second.key_frame);
    EXPECT_GT(second.pts_micros, first.pts_micros);
    viewer.write(control_frame(ControlMessage::RequestKeyframe{1}));
    viewer.write(control_frame(ControlMessage::FrameAck{1, second.pts_micros}));
    // Once the host answers what came after them, both were taken.
    viewer.write(control_frame(ControlMessage::OpenStream{2, 99, 1.0}));
    EXPECT_EQ(message(), ControlMessage(ControlMessage::StreamFailed{2, "That window has closed."}));
    capture->push_picture(640, 360);
    EXPECT_TRUE(video().key_frame);

    host.platform->set_locked(true);
    EXPECT_EQ(message(), ControlMessage(ControlMessage::HostLock{true}));
    // The stream ended without a word to the viewer: the next answer is the
    // lock again, for a list asked while locked.
    viewer.write(control_frame(ControlMessage::ListWindows{}));
    EXPECT_EQ(message(), ControlMessage(ControlMessage::HostLock{true}));
  }
  host.finish();
  bool ended = false;
  for (const auto& a : host.recorder.activities()) {
    if (const auto* e = a.get_if<A::StreamEnded>()) ended = e->reason == std::optional<std::string>("This computer locked.");
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace pavrel::host_connection_test

namespace pavrel::host_connection_test {
namespace {

// Every thread a connection starts is joined by it: 100 viewers come and go.
TEST(HostConnection, EveryThreadEndsWithItsConnection) {
  auto cycle = [] {
    HostSide host(account_log());
    host.serve();
    {
      auto account = testing::handle_for(testing::identity(kViewer), account_log());
      auto session = Session::open(host.loopback->address, *account, viewer_options());
      ASSERT_TRUE(session.has_value()) << session.error().message();
    }
    host.finish();
  };
  cycle();  // anything started once per process is started now
  const auto before = testing::live_thread_count();
  if (!before) GTEST_SKIP() << "this system does not tell how many threads a process has";
  constexpr int kCycles = 100;
  for (int i = 0; i < kCycles; ++i) cycle();
  // Each cycle's connection thread has been joined, and it joins every thread
  // it started before it ends. The system may list a thread for a moment
  // after its join (it is still leaving), so the count may be a few over;
  // a thread left running by each connection would put it 100 over.
  const auto now = testing::live_thread_count();
  ASSERT_TRUE(now.has_value());
  EXPECT_LT(*now, *before + kCycles / 2) << "before " << *before;
}

}  // namespace
}  // namespace pavrel::host_connection_test
