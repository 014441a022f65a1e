// The portals' thread under Wine: portals opened through the opener show
// the pictures their pipelines decode (read back from the window), and
// quitting destroys every portal, closes each on its link, joins every
// thread and refuses later opens. A portal, or the portals' thread, that
// the system has no thread for, and portals whose hidden window it refuses,
// are told and the rest runs on.

#include "pavrel/windows/win32/portals.hpp"

#include "pavrel/windows/win32/portal_window_proc.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pavrel/base/queue.hpp"
#include "pavrel/core/viewer/link/portal_event.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/testing/win32/window_shot.hpp"
#include "pavrel/windows/win32/sound_output.hpp"

namespace pavrel::win::portals_test {
namespace {

using namespace std::chrono_literals;

struct Decoders {
  explicit Decoders(Sender<std::uint64_t> decoded) : decoded(std::move(decoded)) {}
  std::atomic<int> made{0};
  std::atomic<int> gone{0};
  Sender<std::uint64_t> decoded;
};

// Pictures coded by position: red is the column, green the row.
class CodedDecoder final : public H264Decoder {
 public:
  explicit CodedDecoder(std::shared_ptr<Decoders> decoders) : decoders_(std::move(decoders)) { ++decoders_->made; }
  ~CodedDecoder() override { ++decoders_->gone; }
  DecodeResult decode(const VideoPacket& packet) override {
    Picture picture{Bytes(static_cast<std::size_t>(packet.width) * packet.height * 4), packet.width, packet.height};
    for (std::uint32_t y = 0; y < packet.height; ++y) {
      for (std::uint32_t x = 0; x < packet.width; ++x) {
        std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * packet.width + x) * 4;
        p[1] = static_cast<std::uint8_t>(y);
        p[2] = static_cast<std::uint8_t>(x);
        p[3] = 255;
      }
    }
    decoders_->decoded.send(packet.pts_micros);
    return picture;
  }
  void take_spare(Bytes) override {}

 private:
  std::shared_ptr<Decoders> decoders_;
};

// How many client pixels do not show picture pixel (x/2, y/2).
int wrong_pixels(HWND window, int width, int height) {
  // Painting happens on the portals' thread: this asks for it now and waits.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const testing::WindowShot shot(window, width, height);
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (shot.red(x, y) != x / 2 || shot.green(x, y) != y / 2) ++wrong;
    }
  }
  return wrong;
}

RemoteWindow remote(std::uint32_t id, double width, double height) {
  RemoteWindow window;
  window.id = id;
  window.title = "Notes";
  window.appName = "Editor";
  window.frame = Rect{0, 0, width, height};
  return window;
}

VideoPacket packet(std::uint64_t pts, std::uint32_t width, std::uint32_t height) {
  VideoPacket p;
  p.pts_micros = pts;
  p.width = width;
  p.height = height;
  p.key_frame = true;
  p.sample = {0, 0, 0, 2, 0x65, 0x88};
  return p;
}

// Services whose decoders tell each picture's number, and whose portals
// tell the window once it is shown.
PortalServices counting_services(std::shared_ptr<Decoders> decoders, Sender<HWND> opened) {
  PortalServices services;
  services.make_decoder = [decoders]() -> std::expected<std::unique_ptr<H264Decoder>, std::string> {
    return std::make_unique<CodedDecoder>(decoders);
  };
  services.opened = [opened = std::move(opened)](HWND window) { opened.send(window); };
  return services;
}

TEST(Portals, TwoPortalsShowTheirPicturesAndQuitEndsEverything) {
  SetCursorPos(0, 0);  // the shared pointer, away from where the portals open
  auto [decoded_sender, decoded] = make_channel<std::uint64_t>();
  auto decoders = std::make_shared<Decoders>(std::move(decoded_sender));
  auto [opened_sender, opened] = make_channel<HWND>();
  PortalServices services = counting_services(decoders, opened_sender);
  services.files_dropped = [](const std::shared_ptr<LinkCore>&, std::uint64_t, std::vector<std::filesystem::path>) {};
  auto started = Portals::start(services);
  ASSERT_TRUE(started.has_value()) << started.error().message();
  Portals portals = std::move(*started);
  ASSERT_NE(portals.thread_id(), 0u);

  auto link = ViewerLink::create(Address{"studio", 1}, nullptr, LinkConfig::create());
  const PortalRect work{0, 0, 1280, 800};
  portals.open(link, remote(7, 200, 160), "Studio", 1.0, work);
  portals.open(link, remote(8, 120, 90), "Studio", 1.0, work);
  // Each open goes through the portals' thread; the opener says when.
  const auto first = opened.recv_until(std::chrono::steady_clock::now() + 20s);
  const auto second = opened.recv_until(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(first && second);
  const std::vector<HWND> windows = portals.windows();
  ASSERT_EQ(windows, (std::vector<HWND>{*first, *second}));
  EXPECT_EQ(link->open_window_ids().size(), 2u);

  RECT client{};
  GetClientRect(*first, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 160);
  RECT placed{};
  GetWindowRect(*first, &placed);
  EXPECT_EQ(placed.left, (1280 - 200) / 2);
  EXPECT_EQ(placed.top, (800 - 160) / 2);

  // The host's picture for the first portal (its id is the link's first).
  link->lock_state()->send_to_portal(1, PortalEvent{PortalEventKinds::Video{packet(5, 100, 80)}});
  ASSERT_EQ(decoded.recv_until(std::chrono::steady_clock::now() + 20s), 5u);
  // The picture reaches the slot and the banner ends on the portals' thread
  // after the decode, and that thread tells no one when it has painted; what
  // the window shows is read back through Wine's window manager, which paints
  // in its own time. A wait for the window manager, bounded: the window is
  // read every 10 ms until it shows the picture, for at most 20 s.
  int wrong = -1;
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    wrong = wrong_pixels(*first, 200, 160);
    if (wrong == 0) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(wrong, 0);

  // The system menu ends with the mute item (a host before its hello offers
  // everything).
  HMENU menu = GetSystemMenu(*first, FALSE);
  ASSERT_NE(menu, nullptr);
  const int count = GetMenuItemCount(menu);
  ASSERT_GT(count, 0);
  EXPECT_EQ(GetMenuItemID(menu, count - 1), kMuteCommand);
  // Choosing it mutes the portal on its link and checks the item; again
  // undoes both.
  const auto muted = [&] { return link->lock_state()->portals.at(1).muted; };
  SendMessageW(*first, WM_SYSCOMMAND, kMuteCommand, 0);
  EXPECT_TRUE(muted());
  EXPECT_NE(GetMenuState(menu, kMuteCommand, MF_BYCOMMAND) & MF_CHECKED, 0u);
  SendMessageW(*first, WM_SYSCOMMAND, kMuteCommand, 0);
  EXPECT_FALSE(muted());
  EXPECT_EQ(GetMenuState(menu, kMuteCommand, MF_BYCOMMAND) & MF_CHECKED, 0u);

  // At the pointer: centred on the work area of the pointer's monitor, at
  // its scale (96 DPI under the test's display).
  portals.open_at_cursor(link, remote(10, 300, 200), "Studio");
  const auto third = opened.recv_until(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(third);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONEAREST), &monitor));
  RECT at_cursor{};
  GetWindowRect(*third, &at_cursor);
  const RECT& area = monitor.rcWork;
  EXPECT_EQ(at_cursor.right - at_cursor.left, 300);
  EXPECT_EQ(at_cursor.bottom - at_cursor.top, 200);
  EXPECT_EQ(at_cursor.left, area.left + (area.right - area.left - 300) / 2);
  EXPECT_EQ(at_cursor.top, area.top + (area.bottom - area.top - 200) / 2);
  EXPECT_EQ(link->open_window_ids().size(), 3u);

  portals.quit();
  EXPECT_FALSE(IsWindow(*first));
  EXPECT_FALSE(IsWindow(*third));
  EXPECT_FALSE(IsWindow(*second));
  EXPECT_TRUE(portals.windows().empty());
  EXPECT_TRUE(link->open_window_ids().empty());
  // Every pipeline ended, its decoder with it.
  EXPECT_EQ(decoders->made.load(), 3);
  EXPECT_EQ(decoders->gone.load(), 3);

  portals.open(link, remote(9, 100, 100), "Studio", 1.0, work);
  EXPECT_TRUE(link->open_window_ids().empty());
  EXPECT_FALSE(opened.try_recv().has_value());
}

// Viewing starts with this computer's user on the account: without a
// thread there are no portals, and the system's reason says why.
TEST(Portals, AStartWithoutAThreadGivesTheSystemsReason) {
  pavrel::testing::ScriptedThreadStarts starts(pavrel::testing::ScriptedThreadStarts::Starters::this_thread);
  starts.refuse_next();
  auto refused = Portals::start(PortalServices{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), pavrel::testing::ScriptedThreadStarts::refusal());
  EXPECT_EQ(starts.running(), 0u);
}

// The portals' hidden window is made as viewing starts, with the thread:
// when the system refuses it, the start gives the system's words, as one
// without a thread does, and the thread has ended; the next start makes it
// and opens portals.
TEST(Portals, AHiddenWindowTheSystemRefusesGivesItsWordsAndTheNextStartOpens) {
  SetCursorPos(0, 0);
  auto [decoded_sender, decoded] = make_channel<std::uint64_t>();
  auto decoders = std::make_shared<Decoders>(std::move(decoded_sender));
  auto [opened_sender, opened] = make_channel<HWND>();
  PortalServices services = counting_services(decoders, opened_sender);
  const std::string words = "Not enough memory resources are available to process this command.";
  PortalServices refusing = services;
  refusing.make_hidden_window = [words](const wchar_t*, WNDPROC) -> std::expected<HWND, std::string> {
    return std::unexpected(words);
  };
  pavrel::testing::ScriptedThreadStarts starts(pavrel::testing::ScriptedThreadStarts::Starters::this_thread);
  auto refused = Portals::start(refusing);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), words);
  EXPECT_EQ(starts.starts(), 1u);
  EXPECT_EQ(starts.running(), 0u) << "the portals' thread has ended";

  auto started = Portals::start(services);
  ASSERT_TRUE(started.has_value()) << started.error().message();
  Portals portals = std::move(*started);
  auto link = ViewerLink::create(Address{"studio", 1}, nullptr, LinkConfig::create());
  portals.open(link, remote(7, 200, 160), "Studio", 1.0, PortalRect{0, 0, 1280, 800});
  const auto window = opened.recv_until(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(portals.windows(), std::vector<HWND>{*window});
  EXPECT_EQ(link->open_window_ids(), std::vector<std::uint32_t>{7});
  link->lock_state()->send_to_portal(1, PortalEvent{PortalEventKinds::Video{packet(5, 100, 80)}});
  EXPECT_EQ(decoded.recv_until(std::chrono::steady_clock::now() + 20s), 5u);
  portals.quit();
  EXPECT_TRUE(link->open_window_ids().empty());
  EXPECT_TRUE(starts.wait_running(0));
}

// Opening a portal is this computer's user's act: when the system has no
// thread for its sound, its sound feeder or its video pipeline, that portal
// shows the system's words and is closed on its link, whatever of it did
// start ends, and the next portal opens and shows its pictures.
TEST(Portals, APortalWithoutAThreadShowsTheSystemsWordsAndTheNextOpens) {
  SetCursorPos(0, 0);
  auto [decoded_sender, decoded] = make_channel<std::uint64_t>();
  auto decoders = std::make_shared<Decoders>(std::move(decoded_sender));
  struct Shown {
    HWND window = nullptr;
    std::optional<PortalStatus> status;
  };
  auto [shown_sender, shown] = make_channel<Shown>();
  PortalServices services;
  services.make_decoder = [decoders]() -> std::expected<std::unique_ptr<H264Decoder>, std::string> {
    return std::make_unique<CodedDecoder>(decoders);
  };
  services.start_sound = [](OwnedThreads& owner) { return start_sound_output(owner); };
  // On the portals' thread, as the portal is shown.
  services.opened = [sender = shown_sender](HWND window) {
    const PortalWindowState* state = portal_state_of(window);
    sender.send(Shown{window, state != nullptr ? state->frame.status() : std::nullopt});
  };
  // Looks at the starts of the portals' thread (its own start is the
  // test's): a portal's sound, then its sound feeder, then its pipeline.
  pavrel::testing::ScriptedThreadStarts starts;
  auto started = Portals::start(services);
  ASSERT_TRUE(started.has_value()) << started.error().message();
  Portals portals = std::move(*started);
  auto link = ViewerLink::create(Address{"studio", 1}, nullptr, LinkConfig::create());
  const PortalRect work{0, 0, 1280, 800};
  const PortalStatus failed{PortalStatusKinds::Failed{pavrel::testing::ScriptedThreadStarts::refusal().message()}};
  const char* const refused_threads[] = {"sound", "sound feeder", "video pipeline"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(refused_threads[i]);
    starts.refuse_next(i);
    portals.open(link, remote(static_cast<std::uint32_t>(7 + i), 200, 160), "Studio", 1.0, work);
    const auto opened = shown.recv_until(std::chrono::steady_clock::now() + 20s);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->status, failed);
    EXPECT_TRUE(IsWindow(opened->window));
    EXPECT_TRUE(link->open_window_ids().empty()) << "closed on its link";
  }
  EXPECT_EQ(starts.refused(), 3u);
  // Only the portals' thread runs on.
  EXPECT_TRUE(starts.wait_running(1));
  EXPECT_EQ(portals.windows().size(), 3u);

  portals.open(link, remote(10, 100, 80), "Studio", 1.0, work);
  const auto opened = shown.recv_until(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->status, PortalStatus{PortalStatusKinds::Connecting{}});
  EXPECT_EQ(link->open_window_ids(), std::vector<std::uint32_t>{10});
  // The fourth portal the link opened.
  link->lock_state()->send_to_portal(4, PortalEvent{PortalEventKinds::Video{packet(5, 100, 80)}});
  EXPECT_EQ(decoded.recv_until(std::chrono::steady_clock::now() + 20s), 5u);

  portals.quit();
  EXPECT_TRUE(portals.windows().empty());
  EXPECT_TRUE(starts.wait_running(0));
  EXPECT_EQ(decoders->made.load(), decoders->gone.load());
}

}  // namespace
}  // namespace pavrel::win::portals_test
