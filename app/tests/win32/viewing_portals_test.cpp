// The portals of a Viewing on the real portals' thread under Wine: a portal
// opened while signed in is destroyed, closed on its link and its threads
// joined when signing out drops the Viewing, and again when quitting ends
// the next one; portals whose hidden window the system refuses are told in
// the picker and made again by the next open.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "pavrel/app/app_sharing.hpp"
#include "pavrel/app/win32/windows_portals.hpp"
#include "pavrel/app/account_refresh.hpp"
#include "pavrel/app/app_viewing.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/testing/app/app_fixture.hpp"
#include "pavrel/windows/win32/message_window.hpp"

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

constexpr const char* kRefusedWindow = "Not enough memory resources are available to process this command.";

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
    services.make_hidden_window = [refused = hidden_window_refused_](
                                      const wchar_t* class_name, WNDPROC procedure) -> std::expected<HWND, std::string> {
      if (*refused) return std::unexpected(std::string(kRefusedWindow));
      return win::create_message_window(class_name, procedure);
    };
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

  // While set, the system refuses the portals' hidden window.
  std::shared_ptr<std::atomic<bool>> hidden_window_refused_ = std::make_shared<std::atomic<bool>>(false);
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

// Viewing that starts while the system refuses the portals' hidden window:
// the picker says so in the system's words, and opening a window from it
// makes the portals again and opens the portal.
TEST_F(ViewingPortalsTest, AHiddenWindowTheSystemRefusesIsToldInThePickerAndTheNextOpenMakesIt) {
  SetCursorPos(0, 0);
  pavrel::testing::HostHarness desk;
  desk.platform->set_windows({notes()});
  desk.start();
  auto account = pavrel::testing::handle_for(pavrel::testing::identity(pavrel::testing::kFirstViewer),
                                             pavrel::testing::harness_log());
  auto app = make_app(account, Settings{});
  *hidden_window_refused_ = true;
  start_viewing(*app);
  EXPECT_EQ(latest_, nullptr);
  const std::string key = key_text(pavrel::testing::identity(pavrel::testing::kHostComputer).noise_public_key());
  refresh_viewing(*app, account->account_tag(), {{key, "Desk", {desk.address()}}}, {});
  app->viewing_refreshes.join();
  // Until the link has the host's list; bounded, since a broken run never has it.
  PickerState listed = build_picker_state(*app);
  for (const auto give_up = std::chrono::steady_clock::now() + pavrel::testing::kPatience;
       (listed.hosts.size() != 1 || listed.hosts[0].windows.size() != 1) && std::chrono::steady_clock::now() < give_up;
       listed = build_picker_state(*app)) {
    std::this_thread::yield();
  }
  ASSERT_EQ(listed.hosts.size(), 1u);
  ASSERT_EQ(listed.hosts[0].windows.size(), 1u);
  EXPECT_EQ(listed.message, kRefusedWindow);

  *hidden_window_refused_ = false;
  open_computer_window(*app, "key:" + key, 7);
  ASSERT_NE(latest_, nullptr);
  const auto window = opened_.second.recv_until(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(window.has_value());
  EXPECT_TRUE(IsWindow(*window));
  EXPECT_EQ(build_picker_state(*app).message, std::nullopt);
  stop_viewing(*app);
  EXPECT_FALSE(IsWindow(*window));
  app->close();
}

}  // namespace
}  // namespace pavrel::app::viewing_portals_test
