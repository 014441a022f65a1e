// The portals of a Viewing on the real portals' thread under Wine: a portal
// opened while signed in is destroyed, closed on its link and its threads
// joined when signing out drops the Viewing, and again when quitting ends
// the next one.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "pavrel/app/app_sharing.hpp"
#include "pavrel/app/win32/windows_portals.hpp"
#include "pavrel/app/app_viewing.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/testing/app/app_fixture.hpp"

namespace pavrel::app::viewing_portals_test {
namespace {

using namespace std::chrono_literals;

struct Decoders {
  std::atomic<int> made{0};
  std::atomic<int> gone{0};
};

class CountedDecoder final : public H264Decoder {
 public:
  explicit CountedDecoder(std::shared_ptr<Decoders> decoders) : decoders_(std::move(decoders)) { ++decoders_->made; }
  ~CountedDecoder() override { ++decoders_->gone; }
  DecodeResult decode(const VideoPacket&) override { return DecodeNothingYet{}; }
  void take_spare(Bytes) override {}

 private:
  std::shared_ptr<Decoders> decoders_;
};

RemoteWindow notes() {
  RemoteWindow window;
  window.id = 7;
  window.title = "Notes";
  window.appName = "Editor";
  window.frame = Rect{0, 0, 200, 160};
  return window;
}

class ViewingPortalsTest : public testing::AppFixture {
 protected:
  ViewingPortalsTest() {
    win::PortalServices services;
    services.make_decoder = [decoders = decoders_]() -> std::expected<std::unique_ptr<H264Decoder>, std::string> {
      return std::make_unique<CountedDecoder>(decoders);
    };
    services.opened = [sender = opened_.first](HWND window) { sender.send(window); };
    services.files_dropped = [](const std::shared_ptr<LinkCore>&, std::uint64_t,
                                std::vector<std::filesystem::path>) {};
    viewing_parts_.start_portals = [this, services] {
      auto portals = win32::windows_portals(services);
      latest_ = portals ? portals->get() : nullptr;
      return portals;
    };
  }

  // A portal on the latest Viewing's portals; its window once shown.
  HWND open_portal(const std::shared_ptr<ViewerLink>& link) {
    latest_->open_at_cursor(link, notes(), "Studio");
    auto window = opened_.second.recv_until(std::chrono::steady_clock::now() + 20s);
    return window ? *window : nullptr;
  }

  std::shared_ptr<Decoders> decoders_ = std::make_shared<Decoders>();
  std::pair<Sender<HWND>, Receiver<HWND>> opened_ = make_channel<HWND>();
  ViewingPortals* latest_ = nullptr;
};

TEST_F(ViewingPortalsTest, SigningOutAndQuittingCloseThePortalsAndJoinTheirThreads) {
  SetCursorPos(0, 0);  // the shared pointer, away from where the portals open
  auto account = harness_account();
  auto app = make_app(account, Settings{});
  start_viewing(*app);
  ASSERT_NE(latest_, nullptr);
  auto link = ViewerLink::create(Address{"studio", 1}, nullptr, LinkConfig::create());
  const HWND first = open_portal(link);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(IsWindow(first));
  EXPECT_EQ(link->open_window_ids().size(), 1u);

  *app->account_handle.lock() = nullptr;
  start_viewing(*app);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(link->open_window_ids().empty());
  // Its pipeline ended, its decoder with it.
  EXPECT_EQ(decoders_->made.load(), 1);
  EXPECT_EQ(decoders_->gone.load(), 1);

  *app->account_handle.lock() = account;
  start_viewing(*app);
  const HWND second = open_portal(link);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(link->open_window_ids().size(), 1u);
  quit(*app);
  EXPECT_EQ(shell_->wait_exit(), 0);
  app->close();
  EXPECT_FALSE(IsWindow(second));
  EXPECT_TRUE(link->open_window_ids().empty());
  EXPECT_EQ(decoders_->made.load(), 2);
  EXPECT_EQ(decoders_->gone.load(), 2);
}

}  // namespace
}  // namespace pavrel::app::viewing_portals_test
