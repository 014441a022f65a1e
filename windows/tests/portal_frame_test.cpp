#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/portal_frame.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "pavrel/core/viewer/portal/portal_texts.hpp"

namespace pavrel::win::portal_frame_test {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;
using K = PortalEventKinds;

// Records every window call; answers reads from its fields. Texts measure
// 13 px a line, 30 characters a line at any width the tests use.
class ScriptedDesk : public PortalDesk {
 public:
  void set_timer(std::uint32_t id, std::uint32_t ms) override {
    calls.push_back("set_timer " + std::to_string(id) + " " + std::to_string(ms));
  }
  void kill_timer(std::uint32_t id) override { calls.push_back("kill_timer " + std::to_string(id)); }
  void invalidate() override { calls.push_back("invalidate"); }
  void set_title(const std::string& title) override { calls.push_back("title " + title); }
  void resize(PortalSize size) override {
    calls.push_back("resize " + std::to_string(size.width) + "x" + std::to_string(size.height));
    client = size;
    // The system sends the new size inside the call.
    if (frame) frame->on_size(size.width, size.height, false);
  }
  void move_to(const PortalRect& window) override {
    calls.push_back("move_to " + std::to_string(window.left) + "," + std::to_string(window.top));
    client = PortalSize{window.right - window.left, window.bottom - window.top};
    if (frame) frame->on_size(client.width, client.height, false);
  }
  void destroy() override { calls.push_back("destroy"); }
  void release_input() override { calls.push_back("release_input"); }
  PortalSize client_size() const override { return client; }
  bool maximized() const override { return zoomed; }
  PortalRect work_area() const override { return work; }
  std::int32_t text_height(const std::string& text, std::int32_t) const override {
    const auto lines = static_cast<std::int32_t>((text.size() + 29) / 30);
    return 13 * std::max(lines, 1);
  }

  Calls take() { return std::exchange(calls, {}); }

  Calls calls;
  PortalSize client{400, 300};
  bool zoomed = false;
  PortalRect work{0, 0, 1280, 800};
  PortalFrame* frame = nullptr;
};

class ScriptedLink : public PortalFrameLink {
 public:
  void resize_window(Size size) override {
    calls.push_back("resize_window " + std::to_string(static_cast<int>(size.width)) + "x" +
                    std::to_string(static_cast<int>(size.height)));
  }
  void set_backing_scale(double scale) override { calls.push_back("scale " + std::to_string(scale)); }
  void cancel_transfer() override { calls.push_back("cancel"); }
  Calls take() { return std::exchange(calls, {}); }
  Calls calls;
};

RemoteWindow remote(double width, double height, bool other_space = false) {
  RemoteWindow window;
  window.id = 7;
  window.title = "Notes";
  window.appName = "Editor";
  window.frame = Rect{0, 0, width, height};
  window.isOnOtherSpace = other_space;
  return window;
}

PortalWindowItem item(PortalEvent event) { return PortalWindowItem{std::move(event)}; }

struct Fixture {
  Fixture() {
    desk.frame = &frame;
    frame.shown();
  }
  ManualClock clock;
  ScriptedDesk desk;
  ScriptedLink link;
  PortalFrame frame{desk, link, clock, "Studio", remote(400, 300), 1.0};
};

TEST(PortalFrame, BannerFromConnectingToPictureToLost) {
  Fixture f;
  ASSERT_TRUE(f.frame.status() && f.frame.status()->is<PortalStatusKinds::Connecting>());
  // Opened keeps the first banner until a picture comes.
  EXPECT_TRUE(f.frame.apply(item(K::StreamOpened{remote(400, 300)})));
  EXPECT_TRUE(f.frame.status()->is<PortalStatusKinds::Connecting>());
  EXPECT_EQ(f.desk.take(), (Calls{"title " + portal_window_title(remote(400, 300), "Studio")}));
  f.frame.picture_ready();
  EXPECT_FALSE(f.frame.status());
  EXPECT_EQ(f.desk.take(), (Calls{"invalidate"}));
  f.frame.picture_ready();  // every picture is painted
  EXPECT_EQ(f.desk.take(), (Calls{"invalidate"}));
  // Lost: held input released first, then the banner.
  EXPECT_TRUE(f.frame.apply(item(K::ConnectionLost{})));
  EXPECT_EQ(f.desk.take(), (Calls{"release_input", "invalidate"}));
  EXPECT_TRUE(f.frame.status()->is<PortalStatusKinds::Reconnecting>());
  EXPECT_TRUE(f.frame.apply(item(K::StreamOpened{remote(400, 300)})));
  EXPECT_FALSE(f.frame.status());
  // A failure stays through an Opened.
  EXPECT_TRUE(f.frame.apply(PortalWindowItem{PortalWindowFailure{"no decoder"}}));
  EXPECT_TRUE(f.frame.apply(item(K::StreamOpened{remote(400, 300)})));
  EXPECT_EQ(f.frame.status(), (PortalStatus{PortalStatusKinds::Failed{"no decoder"}}));
}

TEST(PortalFrame, GeometryResizesOnlyOnANewSize) {
  Fixture f;
  f.desk.take();
  EXPECT_TRUE(f.frame.apply(item(K::Geometry{remote(400, 300)})));
  EXPECT_EQ(f.desk.take().size(), 1u);  // the title only
  EXPECT_TRUE(f.frame.apply(item(K::Geometry{remote(400, 300)})));
  EXPECT_EQ(f.desk.take().size(), 1u);
  EXPECT_TRUE(f.frame.apply(item(K::Geometry{remote(500, 250)})));
  const Calls calls = f.desk.take();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1], "resize 500x250");
  // The portal's own resize is not reported back to the host.
  EXPECT_EQ(f.link.take(), Calls{});
  // Too large for the monitor: shrunk to it.
  EXPECT_TRUE(f.frame.apply(item(K::Geometry{remote(2560, 800)})));
  EXPECT_EQ(f.desk.take()[1], "resize 1280x400");
  // Maximized: left as it is.
  f.desk.zoomed = true;
  EXPECT_TRUE(f.frame.apply(item(K::Geometry{remote(300, 300)})));
  EXPECT_EQ(f.desk.take().size(), 1u);
}

TEST(PortalFrame, UserResizeIsThrottledThenSettled) {
  Fixture f;
  f.frame.enter_size_move();
  f.frame.on_size(410, 300, false);
  f.clock.advance(50ms);
  f.frame.on_size(420, 300, false);
  f.clock.advance(60ms);
  f.frame.on_size(430, 300, false);
  EXPECT_EQ(f.link.take(), (Calls{"resize_window 410x300", "resize_window 430x300"}));
  f.desk.client = PortalSize{440, 300};
  f.frame.exit_size_move();
  EXPECT_EQ(f.link.take(), (Calls{"resize_window 440x300"}));
  Calls calls = f.desk.take();
  EXPECT_EQ(calls.back(), "set_timer 1 700");
  // While it settles the host's reported size is not applied.
  EXPECT_TRUE(f.frame.apply(item(K::Geometry{remote(450, 300)})));
  EXPECT_EQ(f.desk.take().size(), 1u);
  // The settle timer: the portal takes the host window's real size.
  EXPECT_TRUE(f.frame.on_timer(kSettleTimer));
  EXPECT_EQ(f.desk.take()[0], "kill_timer 1");
  EXPECT_EQ(f.desk.client, (PortalSize{450, 300}));
  EXPECT_EQ(f.link.take(), Calls{});
  EXPECT_FALSE(f.frame.on_timer(99));
}

TEST(PortalFrame, MinimizedAndOutsideLoopSizes) {
  Fixture f;
  f.frame.on_size(0, 0, true);
  EXPECT_EQ(f.link.take(), Calls{});
  f.frame.on_size(600, 450, false);  // maximize or restore: send and settle
  EXPECT_EQ(f.link.take(), (Calls{"resize_window 600x450"}));
  EXPECT_EQ(f.desk.take().back(), "set_timer 1 700");
}

TEST(PortalFrame, DpiChangeReopensAndIsNotReported) {
  Fixture f;
  f.frame.on_dpi_changed(0x00900090, PortalRect{10, 20, 610, 470});
  EXPECT_EQ(f.frame.scale(), 1.5);
  EXPECT_EQ(f.link.take(), (Calls{"scale 1.500000"}));
  f.frame.on_dpi_changed(0, PortalRect{10, 20, 410, 320});  // a DPI word of 0
  EXPECT_EQ(f.frame.scale(), 1.0);
}

TEST(PortalFrame, NoticesTimeAndLayOut) {
  Fixture f;
  EXPECT_TRUE(f.frame.apply(item(K::InputRefused{InputRefusal::covered})));
  const std::string refusal = input_refusal_text(InputRefusal::covered, "Editor", "Studio");
  EXPECT_EQ(f.frame.notice().text(), refusal);
  EXPECT_EQ(f.desk.take(), (Calls{"set_timer 2 4000", "invalidate"}));
  ASSERT_TRUE(f.frame.notice_layout());
  // A sticky notice with Stop: no timer.
  EXPECT_TRUE(f.frame.apply(item(K::Notice{"Sending 2 files", true, true})));
  EXPECT_EQ(f.desk.take(), (Calls{"kill_timer 2", "invalidate"}));
  EXPECT_TRUE(f.frame.notice_layout()->stop_control);
  // The drop hint does not replace it; leaving does not remove it.
  f.frame.drag_entered(true);
  f.frame.drag_left();
  EXPECT_EQ(f.frame.notice().text(), "Sending 2 files");
  EXPECT_EQ(f.desk.take(), Calls{});
  EXPECT_TRUE(f.frame.apply(item(K::ClearNotice{})));
  EXPECT_FALSE(f.frame.notice_layout());
  // The drop hint alone stays until the drag leaves.
  f.frame.drag_entered(false);
  EXPECT_FALSE(f.frame.notice().text());
  f.frame.drag_entered(true);
  EXPECT_TRUE(f.frame.notice().drag_hint());
  f.desk.take();
  f.frame.drag_left();
  EXPECT_FALSE(f.frame.notice().text());
  EXPECT_EQ(f.desk.take(), (Calls{"kill_timer 2", "invalidate"}));
  // An ordinary notice ends with its timer.
  f.frame.show_notice("Done");
  f.desk.take();
  EXPECT_TRUE(f.frame.on_timer(kNoticeTimer));
  EXPECT_FALSE(f.frame.notice().text());
  EXPECT_FALSE(f.frame.notice_layout());
  EXPECT_EQ(f.desk.take(), (Calls{"kill_timer 2", "invalidate"}));
}

TEST(PortalFrame, NoticeLinesAndBand) {
  struct Case {
    std::size_t characters;
    std::int32_t lines;
  };
  for (const Case& c : std::vector<Case>{{10, 1}, {45, 2}, {80, 3}, {200, 3}}) {
    Fixture f;
    f.frame.show_notice(std::string(c.characters, 'a'));
    ASSERT_TRUE(f.frame.notice_layout());
    EXPECT_EQ(f.frame.notice_layout()->lines, c.lines) << c.characters;
    EXPECT_EQ(f.frame.notice_layout()->band.bottom, 300);
  }
  // A 0-wide client still lays out (text width at least 1).
  Fixture f;
  f.desk.client = PortalSize{0, 300};
  f.frame.show_notice("x");
  ASSERT_TRUE(f.frame.notice_layout());
  EXPECT_EQ(f.frame.notice_layout()->band.right, 0);
  // The layout follows the client size.
  f.desk.client = PortalSize{800, 600};
  f.frame.on_size(800, 600, false);
  EXPECT_EQ(f.frame.notice_layout()->band.bottom, 600);
}

TEST(PortalFrame, OtherSpaceNoticeOnOpened) {
  Fixture f;
  EXPECT_TRUE(f.frame.apply(item(K::StreamOpened{remote(400, 300, true)})));
  EXPECT_EQ(f.frame.notice().text(), other_space_text("Studio"));
}

TEST(PortalFrame, ClosedEndsReadingAndWaitsForADragOut) {
  {
    Fixture f;
    EXPECT_FALSE(f.frame.apply(item(K::Closed{})));
    EXPECT_EQ(f.desk.take(), (Calls{"destroy"}));
  }
  {
    // A close during a drag out: destroyed when the drag returns.
    Fixture f;
    f.frame.set_drag_out(true);
    EXPECT_FALSE(f.frame.apply(item(K::Closed{})));
    EXPECT_TRUE(f.frame.close_pending());
    EXPECT_EQ(f.desk.take(), Calls{});
    EXPECT_TRUE(f.frame.drag_out_ended());
    EXPECT_EQ(f.desk.take(), (Calls{"destroy"}));
  }
  {
    Fixture f;
    f.frame.set_drag_out(true);
    EXPECT_FALSE(f.frame.drag_out_ended());
    f.frame.close();
    EXPECT_EQ(f.desk.take(), (Calls{"destroy"}));
  }
}

TEST(PortalFrame, HostLockedReleasesInput) {
  Fixture f;
  f.frame.picture_ready();
  f.desk.take();
  EXPECT_TRUE(f.frame.apply(item(K::HostLocked{})));
  EXPECT_EQ(f.desk.take(), (Calls{"release_input", "invalidate"}));
  EXPECT_TRUE(f.frame.status()->is<PortalStatusKinds::Locked>());
  f.frame.picture_ready();
  EXPECT_FALSE(f.frame.status());
}

}  // namespace
}  // namespace pavrel::win::portal_frame_test
