// The host from the outside: a real server on 127.0.0.1, the scripted
// platform, and the viewer's own sessions as its viewers.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/host/stream_flow.hpp"
#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/patience.hpp"
#include "pavrel/testing/platform_hold.hpp"

namespace pavrel::host_e2e_test {
namespace {

using testing::HostHarness;
using testing::TestViewer;
using A = HostActivity;

const Hello kDeskHello{kProtocolVersion, "Desk", "desk-id", Platform::windows, {"sound", "clipboard", "files"}};

TEST(HostEndToEnd, ViewerIsGreetedAndAnswered) {
  HostHarness host;
  RemoteWindow notes;
  notes.id = 7;
  notes.title = "Notes";
  host.platform->set_windows({notes});
  host.start();
  auto viewer = testing::connect_viewer(host);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->host_hello(), kDeskHello);
  ASSERT_TRUE(viewer->send(ControlMessage::ListWindows{}));
  const auto list = viewer->wait_for<ControlMessage::WindowList>();
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->windows.size(), 1u);
  EXPECT_EQ(list->windows[0].title, "Notes");
  ASSERT_TRUE(host.recorder.wait_for(1));
  EXPECT_EQ(host.recorder.activities()[0], (A::Connected{"Viewer", Platform::windows}));
}

TEST(HostEndToEnd, ViewerIsToldWhenThisComputerLocksAndUnlocks) {
  HostHarness host;
  host.start();
  auto viewer = testing::connect_viewer(host);
  ASSERT_NE(viewer, nullptr);
  host.platform->set_locked(true);
  EXPECT_EQ(viewer->wait_for<ControlMessage::HostLock>(), ControlMessage::HostLock{true});
  host.platform->set_locked(false);
  EXPECT_EQ(viewer->wait_for<ControlMessage::HostLock>(), ControlMessage::HostLock{false});
}

// How sharing ends, as every connected viewer hears it: once, with the
// reason the app gave, or "Sharing stopped." when the server is dropped.
TEST(HostEndToEnd, EveryViewerHearsOnceWhySharingEnded) {
  struct Case {
    const char* name;
    std::optional<std::string> shut_down_with;  // none: the server is dropped
    std::string bye;
  };
  const Case cases[] = {
      {"dropped", std::nullopt, "Sharing stopped."},
      {"shut down", "Pavrel quit on Desk, so sharing was turned off.",
       "Pavrel quit on Desk, so sharing was turned off."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostHarness host;
    host.start();
    auto first = testing::connect_viewer(host, testing::kFirstViewer);
    auto second = testing::connect_viewer(host, testing::kSecondViewer);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    if (c.shut_down_with) {
      std::move(*host.server).shut_down(*c.shut_down_with);
    }
    host.server.reset();  // the drop after a shut-down says nothing more
    for (TestViewer* viewer : {first.get(), second.get()}) {
      ASSERT_TRUE(viewer->wait_closed());
      std::vector<ControlMessage> byes;
      for (const auto& message : viewer->received()) {
        if (message.is<ControlMessage::Bye>()) byes.push_back(message);
      }
      EXPECT_EQ(byes, std::vector<ControlMessage>{ControlMessage::Bye{c.bye}});
    }
  }
}

// A viewer whose connection was accepted before the stop but greeted after
// it hears the notice as soon as its session starts.
TEST(HostEndToEnd, ViewerConnectingDuringTheStopHearsTheNotice) {
  // The greeting is held up in the platform until the stop has begun.
  testing::PlatformHold hold("build_hello");
  // On a clock that never moves, the stop waits for the session itself.
  auto clock = std::make_shared<ManualClock>();
  HostHarness host(clock);
  host.platform->set_on_call(hold.hook());
  host.start();

  ConnResult<std::unique_ptr<TestViewer>> viewer = std::unexpected(ConnectionError::Closed{});
  // Joined only once the hold is let go: the greeting waits in it, and the
  // stop for the session.
  std::jthread connecting([&] { viewer = TestViewer::connect(host.address()); });
  std::jthread stopping;
  const testing::PlatformHold::Guard release{hold};
  ASSERT_TRUE(hold.held_up());
  stopping = std::jthread([&] { host.server->stop("Sharing was turned off."); });
  // Once the notice is kept, the held greeting may go on.
  ASSERT_TRUE(testing::eventually([&] { return host.server->registry()->stopping(); }, "the stop to keep its notice"));
  hold.let_go();
  connecting.join();
  stopping.join();
  ASSERT_TRUE(viewer.has_value()) << viewer.error().message();
  EXPECT_EQ((*viewer)->wait_for<ControlMessage::Bye>(), ControlMessage::Bye{"Sharing was turned off."});
}

// The viewer's acknowledgements reach the stream's flow control through the
// real server and move the encoder's rate: with its first picture's
// acknowledgement held for a second, 300,000-byte pictures allow 75,000
// bytes in flight, so every picture behind an unacknowledged one is held
// back. After two congested seconds the rate follows what the viewer
// acknowledged in the second; a quiet second then raises it by a tenth.
TEST(HostEndToEnd, AcknowledgementsSteerTheEncodersRate) {
  using namespace std::chrono_literals;
  auto clock = std::make_shared<ManualClock>();
  HostHarness host(clock);
  RemoteWindow notes;
  notes.id = 7;
  notes.title = "Notes";
  notes.frame = {0, 0, 640, 360};
  host.platform->set_windows({notes});
  auto capture = host.platform->enable_capture();
  auto encoder = host.platform->enable_encoder();
  encoder->set_sizes(300'000, 300'000);
  host.start();
  auto viewer = testing::connect_viewer(host);
  ASSERT_NE(viewer, nullptr);
  viewer->hold_acks();
  ASSERT_TRUE(viewer->send(ControlMessage::OpenStream{1, notes.id, 1.0}));
  ASSERT_TRUE(viewer->wait_for<ControlMessage::StreamOpened>().has_value());

  // Every pass reads the clock, so the video thread makes a pass only when
  // the test gives it a picture or "nothing new", and the test moves the
  // clock only once that pass has ended and the acknowledgements it released
  // were taken in: no pass slips between a move and an acknowledgement.
  capture->pass_on_demand();
  struct RunFreely {
    std::shared_ptr<testing::ScriptedCapture> capture;
    ~RunFreely() { capture->run_freely(); }  // the stream's stop is seen
  } run_freely{capture};
  const auto feed = [&] {
    capture->push_picture(640, 360);  // ceiling 3,000,000
    return capture->wait_idle();
  };
  const auto tick = [&] {
    capture->push_nothing();
    return capture->wait_idle();
  };
  // The session answers in order, so once it refused a stream asked for
  // after the acknowledgements, it has taken them in.
  std::uint32_t probe = 100;
  const auto release_acks = [&] {
    viewer->release_acks();
    const std::uint32_t id = ++probe;
    if (!viewer->send(ControlMessage::OpenStream{id, 9999, 1.0})) return false;
    return viewer
        ->wait_for([id](const ControlMessage& m) {
          const auto* failed = m.get_if<ControlMessage::StreamFailed>();
          return failed != nullptr && failed->streamID == id;
        })
        .has_value();
  };
  ASSERT_TRUE(feed());
  ASSERT_TRUE(viewer->wait_video(1));
  clock->advance(1s);
  ASSERT_TRUE(release_acks());  // 300,000 bytes acknowledged after 1 s
  ASSERT_TRUE(feed());
  ASSERT_TRUE(viewer->wait_video(2));
  ASSERT_TRUE(feed());  // held back: congested
  clock->advance(1s);
  ASSERT_TRUE(feed());  // the first congested second left the rate; held again
  EXPECT_TRUE(encoder->rates().empty());
  ASSERT_TRUE(release_acks());  // the second picture, acknowledged within the second
  ASSERT_TRUE(tick());
  ASSERT_TRUE(viewer->wait_video(3));
  clock->advance(1s);
  ASSERT_TRUE(tick());
  ASSERT_EQ(encoder->rates().size(), 1u);
  const double acknowledged_bits = static_cast<double>(viewer->video()[1].bytes) * 8.0;
  const std::uint32_t followed = saturate_u32(0.85 * acknowledged_bits);
  EXPECT_GT(followed, 1'500'000u);  // above the halving floor: the acknowledgements decide
  EXPECT_EQ(encoder->rates()[0], followed);
  ASSERT_TRUE(release_acks());
  clock->advance(1s);
  ASSERT_TRUE(tick());
  ASSERT_EQ(encoder->rates().size(), 2u);
  EXPECT_EQ(encoder->rates()[1], saturate_u32(1.1 * followed));
  EXPECT_EQ(viewer->video().size(), 3u);
}

}  // namespace
}  // namespace pavrel::host_e2e_test
