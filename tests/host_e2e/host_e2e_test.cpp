// The host from the outside: a real server on 127.0.0.1, the scripted
// platform, and the viewer's own sessions as its viewers.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/host_harness.hpp"

namespace pavrel {
namespace {

using testing::HostHarness;
using testing::TestViewer;
using A = HostActivity;

const Hello kDeskHello{kProtocolVersion, "Desk", "desk-id", Platform::windows, {"sound", "clipboard", "files"}};

std::unique_ptr<TestViewer> connect(const HostHarness& host, std::uint8_t computer = testing::kFirstViewer) {
  auto viewer = TestViewer::connect(host.address(), computer);
  EXPECT_TRUE(viewer.has_value()) << viewer.error().message();
  return viewer ? std::move(*viewer) : nullptr;
}

TEST(HostEndToEnd, ViewerIsGreetedAndAnswered) {
  HostHarness host;
  RemoteWindow notes;
  notes.id = 7;
  notes.title = "Notes";
  host.platform->set_windows({notes});
  host.start();
  auto viewer = connect(host);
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
  auto viewer = connect(host);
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
    auto first = connect(host, testing::kFirstViewer);
    auto second = connect(host, testing::kSecondViewer);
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
  // On a clock that never moves, the stop waits for the session itself.
  auto clock = std::make_shared<ManualClock>();
  HostHarness host(clock);
  std::mutex mutex;
  std::condition_variable changed;
  bool greeting = false;
  bool go_on = false;
  host.platform->set_on_call([&](std::string_view operation) {
    if (operation != "build_hello") return;
    std::unique_lock held(mutex);
    greeting = true;
    changed.notify_all();
    changed.wait(held, [&] { return go_on; });
  });
  host.start();

  ConnResult<std::unique_ptr<TestViewer>> viewer = std::unexpected(ConnectionError::Closed{});
  std::thread connecting([&] { viewer = TestViewer::connect(host.address()); });
  {
    std::unique_lock held(mutex);
    changed.wait(held, [&] { return greeting; });
  }
  std::thread stopping([&] { host.server->stop("Sharing was turned off."); });
  // Once the notice is kept, the held greeting may go on.
  while (!host.server->registry()->stopping()) std::this_thread::yield();
  {
    std::lock_guard held(mutex);
    go_on = true;
  }
  changed.notify_all();
  connecting.join();
  stopping.join();
  ASSERT_TRUE(viewer.has_value()) << viewer.error().message();
  EXPECT_EQ((*viewer)->wait_for<ControlMessage::Bye>(), ControlMessage::Bye{"Sharing was turned off."});
}

}  // namespace
}  // namespace pavrel
