// The banner, the notice slot and the window's own texts.

#include "pavrel/core/viewer/portal/portal_texts.hpp"

#include <gtest/gtest.h>

#include "pavrel/core/viewer/portal/portal_notice.hpp"
#include "pavrel/core/viewer/portal/portal_status.hpp"

namespace pavrel::portal_texts_test {
namespace {

using namespace std::chrono_literals;

TEST(PortalStatus, BannerTexts) {
  const std::pair<PortalStatus, std::string> cases[] = {
      {PortalStatus::Connecting{}, "Connecting to Studio\u2026"},
      {PortalStatus::Reconnecting{}, "Connection to Studio lost. Reconnecting\u2026"},
      {PortalStatus::Locked{}, "Studio is locked. This window will come back when it's unlocked."},
      {PortalStatus::Failed{"Windows' H.264 decoder isn't available: gone"},
       "Windows' H.264 decoder isn't available: gone"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(status.banner_text("Studio"), text);
  // The ellipsis is one character, U+2026.
  EXPECT_EQ(PortalStatus(PortalStatus::Connecting{}).banner_text("A"), "Connecting to A\xE2\x80\xA6");
}

TEST(PortalNotice, SetGivesTheDisplayTimeAndClearsTheHint) {
  PortalNotice notice;
  EXPECT_EQ(notice.set("Copied 2 files", false, false), std::optional(4000ms));
  EXPECT_EQ(notice.text(), std::optional<std::string>("Copied 2 files"));
  EXPECT_EQ(notice.set("Sending 1 of 3\u2026", true, true), std::nullopt);
  EXPECT_TRUE(notice.sticky());
  EXPECT_TRUE(notice.stop_control());
  notice.clear();
  EXPECT_FALSE(notice.text().has_value());
  EXPECT_FALSE(notice.stop_control());
}

TEST(PortalNotice, DragHint) {
  PortalNotice notice;
  EXPECT_FALSE(notice.take());  // nothing shown

  EXPECT_EQ(notice.set_formatted("Studio"), PortalNotice::Hint::Shown);
  EXPECT_EQ(notice.text(), std::optional<std::string>("Drop to save in Downloads on Studio"));
  EXPECT_TRUE(notice.sticky());
  EXPECT_FALSE(notice.stop_control());
  EXPECT_TRUE(notice.drag_hint());
  EXPECT_EQ(notice.set_formatted("Studio"), PortalNotice::Hint::Unchanged);
  EXPECT_TRUE(notice.take());
  EXPECT_FALSE(notice.text().has_value());
  EXPECT_FALSE(notice.take());

  // A notice that expires gives way to the hint.
  notice.set("Copied", false, false);
  EXPECT_EQ(notice.set_formatted("Studio"), PortalNotice::Hint::Shown);

  // A sticky transfer notice stays, and take leaves it.
  notice.set("Sending 1 of 3\u2026", true, true);
  EXPECT_EQ(notice.set_formatted("Studio"), PortalNotice::Hint::Unchanged);
  EXPECT_FALSE(notice.take());
  EXPECT_EQ(notice.text(), std::optional<std::string>("Sending 1 of 3\u2026"));

  // Replacing the hint makes it an ordinary notice.
  notice.clear();
  notice.set_formatted("Studio");
  notice.set("Let go too soon", false, false);
  EXPECT_FALSE(notice.drag_hint());
  EXPECT_FALSE(notice.take());
}

TEST(PortalTexts, WindowTitle) {
  RemoteWindow window;
  window.appName = "Notes";
  EXPECT_EQ(portal_window_title(window, "Studio"), "Notes \u2014 Studio");
  window.title = "Groceries";
  EXPECT_EQ(portal_window_title(window, "Studio"), "Groceries \xE2\x80\x94 Studio");
}

TEST(PortalTexts, InputRefusals) {
  const std::pair<InputRefusal, std::string> cases[] = {
      {InputRefusal::covered, "Something else on Studio is in front, so that didn't go through."},
      {InputRefusal::onOtherSpace,
       "Studio stayed on its Space, since Notes has a window there too, so that didn't go through."},
      {InputRefusal::elevated,
       "Notes is running as administrator on Studio, so Windows won't let Pavrel click or type in it."},
  };
  for (const auto& [refusal, text] : cases) EXPECT_EQ(input_refusal_text(refusal, "Notes", "Studio"), text);
}

TEST(PortalTexts, OtherSpace) {
  EXPECT_EQ(other_space_text("Studio"),
            "This window is on another Space on Studio. Clicking or typing here switches Studio to it.");
}

}  // namespace
}  // namespace pavrel::portal_texts_test
