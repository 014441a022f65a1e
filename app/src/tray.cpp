#include "pavrel/app/tray.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "pavrel/app/join_prompt.hpp"
#include "pavrel/app/shell.hpp"
#include "pavrel/windows/clipboard_image.hpp"
#include "pavrel/windows/utf16.hpp"

namespace pavrel::app {
namespace {

// A Windows tooltip holds 128 units with its terminator.
constexpr std::size_t kTooltipUnits = 127;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

constexpr int kSide = 64;

struct Rgba {
  double r, g, b, a;
};

Rgba over(Rgba top, Rgba under) {
  const double a = top.a + under.a * (1 - top.a);
  if (a <= 0) return {0, 0, 0, 0};
  auto mix = [&](double t, double u) { return (t * top.a + u * under.a * (1 - top.a)) / a; };
  return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

// Coverage of a rounded rectangle at the pixel's centre, a little soft at
// the edge.
double rounded(double x, double y, double left, double top, double right, double bottom, double radius) {
  const double cx = std::clamp(x, left + radius, right - radius);
  const double cy = std::clamp(y, top + radius, bottom - radius);
  const double d = std::hypot(x - cx, y - cy) - radius;
  return std::clamp(0.5 - d, 0.0, 1.0);
}

double disc(double x, double y, double cx, double cy, double radius) {
  return std::clamp(radius + 0.5 - std::hypot(x - cx, y - cy), 0.0, 1.0);
}

// The program's mark: a rounded square shading from indigo to violet-blue,
// paler windows behind a white application window with its title bar and
// dots. The green dot of an open window sits in the lower right corner.
Rgba mark_pixel(int px, int py, bool dot) {
  const double x = px + 0.5;
  const double y = py + 0.5;
  const double t = (x + y) / (2.0 * kSide);
  Rgba c{0, 0, 0, 0};
  const Rgba back{(0x3F + t * (0x5B - 0x3F)) / 255.0, (0x2A + t * (0x6B - 0x2A)) / 255.0,
                  (0xB8 + t * (0xF5 - 0xB8)) / 255.0, rounded(x, y, 2, 2, 62, 62, 12)};
  c = over(back, c);
  // The windows behind, paler and further up.
  c = over({1, 1, 1, 0.30 * rounded(x, y, 20, 10, 50, 34, 3)}, c);
  c = over({1, 1, 1, 0.50 * rounded(x, y, 15, 15, 47, 40, 3)}, c);
  // The application window in front, its title bar tinted, three dots on it.
  c = over({1, 1, 1, rounded(x, y, 10, 21, 44, 52, 3)}, c);
  c = over({0xC9 / 255.0, 0xCC / 255.0, 0xF5 / 255.0, rounded(x, y, 10, 21, 44, 28, 2)}, c);
  for (const double cx : {14.0, 18.5, 23.0}) {
    c = over({0x5B / 255.0, 0x55 / 255.0, 0xD6 / 255.0, disc(x, y, cx, 24.5, 1.5)}, c);
  }
  if (dot) {
    c = over({1, 1, 1, disc(x, y, 52, 52, 10)}, c);
    c = over({0x22 / 255.0, 0xC5 / 255.0, 0x5E / 255.0, disc(x, y, 52, 52, 8)}, c);
  }
  return c;
}

Rgba state_pixel(TrayIconState state, int x, int y) {
  Rgba c = mark_pixel(x, y, state == 2);
  if (state == 1) {
    const double grey = 0.30 * c.r + 0.59 * c.g + 0.11 * c.b;
    c = {grey, grey, grey, c.a * 0.5};
  }
  return c;
}

std::uint8_t byte_of(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

void put_u32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Drawn as a bottom-up 32-bit bitmap with straight alpha, then written as
// PNG by the clipboard's conversion.
Bytes draw_png(TrayIconState state) {
  Bytes dib(40 + 4 * kSide * kSide, 0);
  put_u32(dib, 0, 40);
  put_u32(dib, 4, kSide);
  put_u32(dib, 8, kSide);
  dib[12] = 1;   // planes
  dib[14] = 32;  // bits per pixel; BI_RGB
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const Rgba c = state_pixel(state, x, y);
      const std::size_t at = 40 + 4 * (static_cast<std::size_t>(kSide - 1 - y) * kSide + x);
      dib[at] = byte_of(c.b);
      dib[at + 1] = byte_of(c.g);
      dib[at + 2] = byte_of(c.r);
      dib[at + 3] = byte_of(c.a);
    }
  }
  return win::dib_to_png(dib, kSide * kSide).value_or(Bytes{});
}

TrayMenuItem separator() { return {TrayMenuItem::Kind::separator, "", "", false, false}; }
TrayMenuItem item(std::string id, std::string text, bool enabled) {
  return {TrayMenuItem::Kind::item, std::move(id), std::move(text), false, enabled};
}

}  // namespace

TrayIconState tray_icon_state(const HostStatus& snapshot) {
  if (!snapshot.state.is<HostState::On>()) return 1;
  return snapshot.open_windows != 0 ? 2 : 0;
}

const Bytes& tray_image_png(TrayIconState state) {
  static const std::array<Bytes, 3> images = {draw_png(0), draw_png(1), draw_png(2)};
  return images.at(std::min<std::size_t>(state, 2));
}

std::string tray_tooltip(const HostStatus& snapshot) {
  std::string text;
  if (snapshot.state.is<HostState::SignedOut>()) {
    text = "Pavrel: sign in to share and see your computers";
  } else if (snapshot.state.is<HostState::Off>()) {
    text = "Pavrel: not sharing";
  } else if (const auto* failed = snapshot.state.get_if<HostState::Failed>()) {
    text = "Pavrel: can't share (" + failed->message + ")";
  } else {
    const std::vector<std::string> names = viewer_names(snapshot.viewers);
    if (names.empty()) {
      text = "Pavrel: sharing";
    } else if (names.size() == 1) {
      text = "Pavrel: sharing, " + names.front() + " connected";
    } else {
      std::string first;
      for (std::size_t i = 0; i + 1 < names.size(); ++i) first += (i == 0 ? "" : ", ") + names[i];
      text = "Pavrel: sharing, " + first + " and " + names.back() + " connected";
    }
  }
  const std::u16string units = win::utf8_to_utf16(text);
  if (units.size() <= kTooltipUnits) return text;
  std::size_t keep = kTooltipUnits - 1;
  // A pair of surrogates is one character: never keep half of it.
  if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
  return win::utf16_to_utf8(std::u16string_view(units).substr(0, keep)) + std::string(kEllipsis);
}

std::string menu_text(std::string_view name) {
  std::string out;
  for (const char c : name) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

std::vector<TrayMenuItem> tray_menu_items(const HostStatus& snapshot, bool shares, bool chooses) {
  std::vector<TrayMenuItem> items;
  if (shares) {
    const bool on = snapshot.state.is<HostState::On>() || snapshot.state.is<HostState::Failed>();
    items.push_back({TrayMenuItem::Kind::check, "share", "Share This Computer", on,
                     !snapshot.state.is<HostState::SignedOut>()});
    if (chooses) items.push_back(item("choose", "Choose Windows to Share\xE2\x80\xA6", true));
    items.push_back(separator());
  }
  if (!snapshot.viewers.empty()) {
    items.push_back({TrayMenuItem::Kind::header, "header", "Connected Now", false, false});
    for (const std::string& name : viewer_names(snapshot.viewers)) {
      items.push_back(item("viewer", menu_text(name), false));
    }
    items.push_back(separator());
  }
  items.push_back(item("windows", "Show Windows\xE2\x80\xA6", true));
  items.push_back(item("settings", "Settings\xE2\x80\xA6", true));
  items.push_back(item("help", "Pavrel Help\xE2\x80\xA6", true));
  items.push_back(item("quit", "Quit Pavrel", true));
  return items;
}

std::vector<TrayMenuItem> add_join_menu_item(std::vector<TrayMenuItem> items,
                                             const std::vector<JoinRequest>& requests) {
  const auto shown =
      std::find_if(requests.begin(), requests.end(), [](const JoinRequest& r) { return r.code.has_value(); });
  if (shown == requests.end()) return items;
  // The name kept apart as the join page's line keeps it, so that its
  // directional marks cannot turn the words after it around.
  const std::string text = menu_text(isolated_name(shown->newcomer.name)) + " Wants to Join\xE2\x80\xA6";
  items.insert(items.begin(), {item("join", text, true), separator()});
  return items;
}

std::vector<TrayMenuItem> tray_menu(const HostStatus& snapshot, const std::vector<JoinRequest>& requests) {
  return add_join_menu_item(tray_menu_items(snapshot, true, false), requests);
}

void refresh_tray(Shell& shell, Guarded<TrayIconState>& last, const HostStatus& snapshot,
                  const std::vector<JoinRequest>& requests) {
  if (!shell.has_tray()) return;
  const TrayIconState state = tray_icon_state(snapshot);
  const TrayIconState before = last.with([&](TrayIconState& held) { return std::exchange(held, state); });
  if (before != state) static_cast<void>(shell.set_tray_image(tray_image_png(state)));
  static_cast<void>(shell.set_tray_tooltip(tray_tooltip(snapshot)));
  static_cast<void>(shell.set_tray_menu(tray_menu(snapshot, requests)));
}

TrayEffect tray_menu_effect(std::string_view id) {
  struct Row {
    std::string_view id;
    TrayEffect effect;
  };
  static constexpr std::array<Row, 6> kRows = {{{"share", TrayEffect::toggle_sharing},
                                                {"windows", TrayEffect::show_picker},
                                                {"settings", TrayEffect::show_settings},
                                                {"help", TrayEffect::show_help},
                                                {"join", TrayEffect::show_join},
                                                {"quit", TrayEffect::quit}}};
  for (const Row& row : kRows) {
    if (row.id == id) return row.effect;
  }
  return TrayEffect::none;
}

TrayEffect tray_icon_effect(TrayIconEvent event) {
  // Only the left button's release opens Settings; the menu is the right
  // button's, and opens on its own.
  return event == TrayIconEvent::left_up ? TrayEffect::show_settings : TrayEffect::none;
}

TrayCallback tray_callback(std::uint32_t event) {
  // Windows' message numbers, which the callback carries as they are.
  struct Row {
    std::uint32_t event;
    TrayIconEvent icon;
  };
  static constexpr std::array<Row, 10> kRows = {{{0x0200, TrayIconEvent::move},
                                                {0x0201, TrayIconEvent::left_down},
                                                {0x0202, TrayIconEvent::left_up},
                                                {0x0203, TrayIconEvent::left_double},
                                                {0x0204, TrayIconEvent::right_down},
                                                {0x0205, TrayIconEvent::right_up},
                                                {0x0206, TrayIconEvent::right_double},
                                                {0x0208, TrayIconEvent::middle_up},
                                                // The pointer resting on and leaving the icon.
                                                {0x0406, TrayIconEvent::enter},
                                                {0x0407, TrayIconEvent::leave}}};
  constexpr std::uint32_t kContextMenu = 0x007B;
  if (event == kContextMenu) return {true, std::nullopt};
  for (const Row& row : kRows) {
    if (row.event == event) return {false, row.icon};
  }
  return {};
}

}  // namespace pavrel::app
