// The tray: its icon states, tooltip and menu as tables, the refresh over a
// recording shell (the picture only when its state changes), what menu
// entries and icon events do, and the three pictures themselves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pavrel/app/app.hpp"
#include "pavrel/app/shell.hpp"
#include "pavrel/app/status_notifier.hpp"
#include "pavrel/app/tray.hpp"
#include "pavrel/app/tray_events.hpp"
#include "pavrel/testing/app/fake_shell.hpp"
#include "pavrel/testing/app/test_app.hpp"
#include "pavrel/testing/temp_folder.hpp"
#include "pavrel/windows/clipboard_image.hpp"
#include "pavrel/windows/utf16.hpp"

namespace pavrel::app::tray_test {
namespace {

using Kind = TrayMenuItem::Kind;
const std::string kEllipsis = "\xE2\x80\xA6";

HostStatus status_of(HostState state, std::vector<std::string> viewers = {}, std::size_t open = 0) {
  HostStatus s;
  s.state = std::move(state);
  s.viewers = std::move(viewers);
  s.open_windows = open;
  return s;
}

HostState on() { return HostState::On{"10.0.0.2", 47900}; }

JoinRequest request(std::string id, std::string name, std::optional<std::string> code) {
  JoinRequest r;
  r.id = std::move(id);
  r.newcomer.name = std::move(name);
  r.code = std::move(code);
  return r;
}

TrayMenuItem item(std::string id, std::string text, bool enabled = true) {
  return {Kind::item, std::move(id), std::move(text), false, enabled};
}
TrayMenuItem separator() { return {Kind::separator, "", "", false, false}; }

std::vector<TrayMenuItem> tail() {
  return {item("windows", "Show Windows" + kEllipsis), item("settings", "Settings" + kEllipsis),
          item("help", "Pavrel Help" + kEllipsis), item("quit", "Quit Pavrel")};
}

TEST(TrayTest, IconStateAndTooltipByStatus) {
  struct Row {
    HostStatus status;
    TrayIconState icon;
    std::string tooltip;
  };
  const std::vector<Row> rows = {
      {status_of(HostState::SignedOut{}), 1, "Pavrel: sign in to share and see your computers"},
      {status_of(HostState::Off{}), 1, "Pavrel: not sharing"},
      {status_of(HostState::Failed{"Port in use."}), 1, "Pavrel: can't share (Port in use.)"},
      {status_of(on()), 0, "Pavrel: sharing"},
      {status_of(on(), {}, 3), 2, "Pavrel: sharing"},
      {status_of(on(), {"Laptop"}, 1), 2, "Pavrel: sharing, Laptop connected"},
      {status_of(on(), {"Mac", "Laptop", "Mac"}), 0, "Pavrel: sharing, Laptop and Mac connected"},
      {status_of(on(), {"C", "A", "B"}), 0, "Pavrel: sharing, A, B and C connected"},
      {status_of(on(), {"Tom & Jerry"}), 0, "Pavrel: sharing, Tom & Jerry connected"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tray_icon_state(row.status), row.icon) << row.tooltip;
    EXPECT_EQ(tray_tooltip(row.status), row.tooltip);
  }
}

TEST(TrayTest, LongTooltipsAreCutAtWholeCharactersWithinTheLimit) {
  const std::string prefix = "Pavrel: sharing, ";
  const std::string suffix = " connected";
  const std::string astral = "\xF0\x9F\x98\x80";  // two units
  struct Row {
    std::string name;
    std::string tooltip;
  };
  const std::size_t room = 127 - prefix.size() - suffix.size();  // 100 units for the name
  // 98 + 2 units: 127 in all, kept whole.
  const std::string fits = std::string(room - 2, 'a') + astral;
  // One unit more: 128, cut to 126 units and the ellipsis.
  const std::string over_by_one = std::string(room - 1, 'a') + astral;
  // An astral character on units 125 and 126: the cut would halve it, so
  // it goes whole; on units 124 and 125 it is kept.
  const std::string halved = std::string(125 - prefix.size(), 'a') + astral + std::string(20, 'b');
  const std::string whole = std::string(124 - prefix.size(), 'a') + astral + std::string(20, 'b');
  const std::vector<Row> rows = {
      {fits, prefix + fits + suffix},
      {over_by_one, prefix + over_by_one + " connect" + kEllipsis},
      {halved, prefix + std::string(125 - prefix.size(), 'a') + kEllipsis},
      {whole, prefix + std::string(124 - prefix.size(), 'a') + astral + kEllipsis},
  };
  for (const Row& row : rows) {
    const std::string tip = tray_tooltip(status_of(on(), {row.name}));
    EXPECT_EQ(tip, row.tooltip);
    EXPECT_LE(win::utf8_to_utf16(tip).size(), 127U);
  }
  const std::string long_failure(10'000, 'x');
  const std::string tip = tray_tooltip(status_of(HostState::Failed{long_failure}));
  EXPECT_EQ(tip, "Pavrel: can't share (" + std::string(126 - 21, 'x') + kEllipsis);
  EXPECT_EQ(win::utf8_to_utf16(tip).size(), 127U);
  // Astral characters all the way: an even cut, no half pair left.
  std::string astral_failure;
  for (int i = 0; i < 5'000; ++i) astral_failure += astral;
  const std::u16string units = win::utf8_to_utf16(tray_tooltip(status_of(HostState::Failed{astral_failure})));
  EXPECT_EQ(units.size(), 21U + 104U + 1U);
  EXPECT_EQ(win::utf16_repaired(units), units);
}

TEST(TrayTest, MenuByStatus) {
  const TrayMenuItem share_on{Kind::check, "share", "Share This Computer", true, true};
  const TrayMenuItem share_off{Kind::check, "share", "Share This Computer", false, true};
  const TrayMenuItem share_signed_out{Kind::check, "share", "Share This Computer", false, false};
  const TrayMenuItem header{Kind::header, "header", "Connected Now", false, false};
  auto with = [](std::vector<TrayMenuItem> head) {
    for (const auto& i : tail()) head.push_back(i);
    return head;
  };
  struct Row {
    HostStatus status;
    std::vector<TrayMenuItem> menu;
  };
  const std::vector<Row> rows = {
      {status_of(HostState::SignedOut{}), with({share_signed_out, separator()})},
      {status_of(HostState::Off{}), with({share_off, separator()})},
      {status_of(HostState::Failed{"x"}), with({share_on, separator()})},
      {status_of(on()), with({share_on, separator()})},
      {status_of(on(), {"Laptop"}, 1),
       with({share_on, separator(), header, item("viewer", "Laptop", false), separator()})},
      {status_of(on(), {"Mac", "Tom & Jerry", "Mac"}),
       with({share_on, separator(), header, item("viewer", "Mac", false), item("viewer", "Tom && Jerry", false),
             separator()})},
  };
  for (const Row& row : rows) EXPECT_EQ(tray_menu_items(row.status, true, false), row.menu) << tray_tooltip(row.status);
  // A platform that chooses its windows, and one that does not share.
  EXPECT_EQ(tray_menu_items(status_of(HostState::Off{}), true, true),
            with({share_off, item("choose", "Choose Windows to Share" + kEllipsis), separator()}));
  EXPECT_EQ(tray_menu_items(status_of(HostState::Off{}), false, false), tail());
}

TEST(TrayTest, JoinEntryForTheFirstRequestWhoseCodeIsShown) {
  const std::vector<TrayMenuItem> base = tail();
  const std::string rlo = "\xE2\x80\xAE";
  const std::string fsi = "\xE2\x81\xA8";
  const std::string pdi = "\xE2\x81\xA9";
  struct Row {
    std::vector<JoinRequest> requests;
    std::optional<std::string> text;
  };
  const std::vector<Row> rows = {
      {{}, std::nullopt},
      {{request("1", "Desk", std::nullopt)}, std::nullopt},
      {{request("1", "Desk", std::nullopt), request("2", "Laptop", "123456")}, "Laptop Wants to Join" + kEllipsis},
      {{request("1", "Desk", "1"), request("2", "Laptop", "2")}, "Desk Wants to Join" + kEllipsis},
      {{request("1", "R&D", "1")}, "R&&D Wants to Join" + kEllipsis},
      {{request("1", "a" + rlo + "b", "1")}, fsi + "a" + rlo + "b" + pdi + " Wants to Join" + kEllipsis},
  };
  for (const Row& row : rows) {
    std::vector<TrayMenuItem> expected = base;
    if (row.text) expected.insert(expected.begin(), {item("join", *row.text), separator()});
    EXPECT_EQ(add_join_menu_item(base, row.requests), expected) << row.text.value_or("none");
  }
}

TEST(TrayTest, RefreshSetsThePictureOnlyWhenItsStateChanges) {
  testing::FakeShell shell;
  Guarded<TrayIconState> last{"tray icon", kNoTrayIcon};
  // No icon yet: nothing is set and the last state stays.
  refresh_tray(shell, last, status_of(on()), {});
  EXPECT_TRUE(shell.tray_calls().empty());
  EXPECT_EQ(*last.lock(), kNoTrayIcon);

  ASSERT_TRUE(shell.create_tray(status_of(HostState::Off{}), {}));
  struct Row {
    HostStatus status;
    std::vector<std::string> calls;
  };
  const std::string off_tip = "tooltip Pavrel: not sharing";
  const std::vector<Row> rows = {
      {status_of(HostState::Off{}), {"image 1", off_tip, "menu"}},
      {status_of(HostState::Off{}), {off_tip, "menu"}},
      {status_of(HostState::SignedOut{}), {"tooltip Pavrel: sign in to share and see your computers", "menu"}},
      {status_of(on(), {"Laptop"}, 1), {"image 2", "tooltip Pavrel: sharing, Laptop connected", "menu"}},
      {status_of(on(), {"Laptop"}, 2), {"tooltip Pavrel: sharing, Laptop connected", "menu"}},
      {status_of(on()), {"image 0", "tooltip Pavrel: sharing", "menu"}},
  };
  std::size_t seen = 0;
  for (const Row& row : rows) {
    refresh_tray(shell, last, row.status, {request("7", "Desk", "42")});
    const auto calls = shell.tray_calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(seen), calls.end()), row.calls);
    seen = calls.size();
    EXPECT_EQ(*last.lock(), tray_icon_state(row.status));
    EXPECT_EQ(shell.tray_menu(), tray_menu(row.status, {request("7", "Desk", "42")}));
  }
  // Failed steps change nothing that was set; the picture is not tried
  // again for the same state.
  shell.fail_tray_steps(true);
  refresh_tray(shell, last, status_of(HostState::Off{}), {});
  shell.fail_tray_steps(false);
  refresh_tray(shell, last, status_of(HostState::Off{}), {});
  const auto calls = shell.tray_calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 5, calls.end()),
            (std::vector<std::string>{"image 1", off_tip, "menu", off_tip, "menu"}));
}

TEST(TrayTest, SetupStateAndPostedRefreshesOverTheApp) {
  pavrel::testing::TempFolder folder;
  auto made = testing::make_test_app(folder.path());
  auto& shell = *made.shell;
  // As the setup hook does: the icon made, its state remembered, so the
  // first refresh with the same state leaves the picture alone.
  const HostStatus first = status_of(HostState::Off{});
  ASSERT_TRUE(shell.create_tray(first, {}));
  *shell.tray_icon().lock() = tray_icon_state(first);
  made.app->host_status->with([&](HostStatus& s) { s = first; });
  StatusNotifier(made.app->shell, made.app->host_status)();
  EXPECT_EQ(shell.tray_calls(), (std::vector<std::string>{"tooltip Pavrel: not sharing", "menu"}));
  made.app->host_status->with([&](HostStatus& s) { s = status_of(on(), {"Laptop"}, 1); });
  StatusNotifier(made.app->shell, made.app->host_status)();
  EXPECT_EQ(shell.tray_calls().at(2), "image 2");
}

TEST(TrayTest, MenuAndIconEvents) {
  struct MenuRow {
    std::string id;
    TrayEffect effect;
  };
  const std::vector<MenuRow> menu = {
      {"share", TrayEffect::toggle_sharing}, {"windows", TrayEffect::show_picker},
      {"settings", TrayEffect::show_settings}, {"help", TrayEffect::show_help},
      {"join", TrayEffect::show_join},       {"quit", TrayEffect::quit},
      {"choose", TrayEffect::none},          {"viewer", TrayEffect::none},
      {"header", TrayEffect::none},          {"", TrayEffect::none},
      {"Share", TrayEffect::none},
  };
  for (const MenuRow& row : menu) EXPECT_EQ(tray_menu_effect(row.id), row.effect) << row.id;
  for (const TrayIconEvent event :
       {TrayIconEvent::left_down, TrayIconEvent::left_double, TrayIconEvent::right_down, TrayIconEvent::right_up,
        TrayIconEvent::right_double, TrayIconEvent::middle_up, TrayIconEvent::enter, TrayIconEvent::move,
        TrayIconEvent::leave}) {
    EXPECT_EQ(tray_icon_effect(event), TrayEffect::none) << static_cast<int>(event);
  }
  EXPECT_EQ(tray_icon_effect(TrayIconEvent::left_up), TrayEffect::show_settings);

  // The callback's events, as Windows numbers them: only the context-menu
  // event opens the menu (a right click, or the menu key), so a left click
  // never does; the selection after a left release and keyboard selection
  // are no second click.
  struct CallbackRow {
    std::uint32_t event;
    TrayCallback callback;
  };
  const std::vector<CallbackRow> callbacks = {
      {0x007B, {true, std::nullopt}},                    // WM_CONTEXTMENU
      {0x0200, {false, TrayIconEvent::move}},            // WM_MOUSEMOVE
      {0x0201, {false, TrayIconEvent::left_down}},       // WM_LBUTTONDOWN
      {0x0202, {false, TrayIconEvent::left_up}},         // WM_LBUTTONUP
      {0x0203, {false, TrayIconEvent::left_double}},     // WM_LBUTTONDBLCLK
      {0x0204, {false, TrayIconEvent::right_down}},      // WM_RBUTTONDOWN
      {0x0205, {false, TrayIconEvent::right_up}},        // WM_RBUTTONUP
      {0x0206, {false, TrayIconEvent::right_double}},    // WM_RBUTTONDBLCLK
      {0x0207, {}},                                      // WM_MBUTTONDOWN
      {0x0208, {false, TrayIconEvent::middle_up}},       // WM_MBUTTONUP
      {0x0400, {}},                                      // NIN_SELECT
      {0x0401, {}},                                      // NIN_KEYSELECT
      {0x0402, {}},                                      // NIN_BALLOONSHOW
      {0x0406, {false, TrayIconEvent::enter}},           // NIN_POPUPOPEN
      {0x0407, {false, TrayIconEvent::leave}},           // NIN_POPUPCLOSE
      {0x0000, {}},
      {0x10202, {}},  // a left release's number in the high word is no event
  };
  for (const CallbackRow& row : callbacks) EXPECT_EQ(tray_callback(row.event), row.callback) << row.event;

  pavrel::testing::TempFolder folder;
  auto made = testing::make_test_app(folder.path());
  on_tray_icon_event(*made.app, TrayIconEvent::right_up);
  EXPECT_TRUE(made.shell->windows().empty());
  on_tray_icon_event(*made.app, TrayIconEvent::left_up);
  on_tray_menu_event(*made.app, "windows");
  on_tray_menu_event(*made.app, "viewer");
  on_tray_menu_event(*made.app, "help");
  on_tray_menu_event(*made.app, "join");
  on_tray_menu_event(*made.app, "choose");
  EXPECT_EQ(made.shell->windows(), (std::vector<std::string>{"settings", "picker", "help", "join"}));

  // "share" turns the saved choice around, each time from what is saved.
  auto sharing = [&] { return made.app->settings.with([](Settings& s) { return s.sharing; }); };
  ASSERT_TRUE(sharing());
  on_tray_menu_event(*made.app, "share");
  EXPECT_FALSE(sharing());
  on_tray_menu_event(*made.app, "share");
  EXPECT_TRUE(sharing());
  EXPECT_TRUE(made.shell->exits().empty());
  on_tray_menu_event(*made.app, "quit");
  EXPECT_TRUE(made.shell->wait_exit().has_value());
  made.app->close();
}

// Straight-alpha BGRA, bottom row first, after the 40-byte header.
struct Picture {
  Bytes dib;
  [[nodiscard]] const std::uint8_t* at(int x, int y) const { return dib.data() + 40 + 4 * ((63 - y) * 64 + x); }
};

Picture decoded(TrayIconState state) {
  const auto dib = win::png_to_dib(tray_image_png(state), 64 * 64);
  EXPECT_TRUE(dib.has_value());
  EXPECT_EQ(dib.value_or(Bytes{}).size(), 40U + 64U * 64U * 4U);
  return {dib.value_or(Bytes(40 + 64 * 64 * 4, 0))};
}

TEST(TrayTest, ThePicturesDifferAsTheirStatesSay) {
  const Picture full = decoded(0);
  const Picture grey = decoded(1);
  const Picture dot = decoded(2);
  int differ_outside = 0;
  int differ_inside = 0;
  double full_alpha = 0;
  double grey_alpha = 0;
  bool grey_is_grey = true;
  bool full_has_colour = false;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool corner = x >= 32 && y >= 32;
      const bool same = std::equal(full.at(x, y), full.at(x, y) + 4, dot.at(x, y));
      (corner ? differ_inside : differ_outside) += same ? 0 : 1;
      full_alpha += full.at(x, y)[3];
      grey_alpha += grey.at(x, y)[3];
      const std::uint8_t* g = grey.at(x, y);
      if (g[3] != 0 && (g[0] != g[1] || g[1] != g[2])) grey_is_grey = false;
      const std::uint8_t* f = full.at(x, y);
      if (f[3] == 255 && f[0] != f[2]) full_has_colour = true;
    }
  }
  EXPECT_EQ(differ_outside, 0);
  EXPECT_GT(differ_inside, 100);
  EXPECT_TRUE(grey_is_grey);
  EXPECT_TRUE(full_has_colour);
  EXPECT_NEAR(grey_alpha / full_alpha, 0.5, 0.02);
  // The mark is opaque in the middle and clear in the corners.
  EXPECT_EQ(full.at(32, 10)[3], 255);
  EXPECT_EQ(full.at(0, 0)[3], 0);
  EXPECT_NEAR(grey.at(32, 10)[3], 128, 1);
  // The dot is green.
  const std::uint8_t* green = dot.at(52, 52);
  EXPECT_GT(green[1], green[0]);
  EXPECT_GT(green[1], green[2]);
}

}  // namespace
}  // namespace pavrel::app::tray_test
