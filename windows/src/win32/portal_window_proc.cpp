#include "pavrel/windows/win32/portal_window_proc.hpp"

#include <chrono>
#include <filesystem>
#include <variant>
#include <vector>
#include <utility>

#include "pavrel/core/viewer/portal/portal_hit_test.hpp"
#include "pavrel/windows/portal_paint.hpp"
#include "pavrel/windows/portal_placement.hpp"
#include "pavrel/windows/portal_window_decisions.hpp"
#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/drag_out.hpp"
#include "pavrel/windows/win32/portal_painter.hpp"

namespace pavrel::win {
namespace {

RECT client_rect(HWND window) {
  RECT rect{};
  if (!GetClientRect(window, &rect)) rect = RECT{};
  return rect;
}

// Both forms of the message get the same answer: the window rectangle is
// the client, inset by the frame when maximized. At creation only the short
// form comes, and the default there would leave a frame around the picture
// until the first resize.
void calc_client(HWND window, RECT& rect) {
  const UINT dpi = GetDpiForWindow(window);
  const PortalRect client =
      portal_client_rect(PortalRect{rect.left, rect.top, rect.right, rect.bottom}, IsZoomed(window) != FALSE,
                         GetSystemMetricsForDpi(SM_CXFRAME, dpi), GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi));
  rect = RECT{client.left, client.top, client.right, client.bottom};
}

LRESULT hit_test(HWND window, PortalWindowState& state, LPARAM lparam) {
  const PackedPoint packed = unpack_point(lparam);
  POINT point{packed.x, packed.y};
  ScreenToClient(window, &point);
  const RECT client = client_rect(window);
  PortalHitInput in;
  in.x = point.x;
  in.y = point.y;
  in.width = client.right;
  in.height = client.bottom;
  in.scale = state.frame.scale();
  in.maximized = IsZoomed(window) != FALSE;
  in.notice = state.frame.notice_layout();
  in.remote_width = state.frame.window().frame.width;
  in.remote_height = state.frame.window().frame.height;
  in.title_bar = state.frame.title_bar();
  return portal_hit_code(portal_hit_test(in));
}

void paint(HWND window, PortalWindowState& state) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  if (dc == nullptr) return;
  const RECT client = client_rect(window);
  // The lock is held only to take the reference; drawing holds none.
  const std::shared_ptr<const Picture> picture = state.slot ? state.slot->current() : nullptr;
  PortalPaintInput in;
  in.client_width = client.right;
  in.client_height = client.bottom;
  if (picture) {
    in.picture_width = static_cast<std::int32_t>(picture->width);
    in.picture_height = static_cast<std::int32_t>(picture->height);
  }
  in.status = state.frame.status().has_value();
  if (state.frame.notice().text()) in.notice = state.frame.notice_layout();
  in.scale = state.frame.scale();
  PortalPaintTexts texts;
  if (state.frame.status()) texts.banner = state.frame.status()->banner_text(state.computer_name);
  if (state.frame.notice().text()) texts.notice = *state.frame.notice().text();
  paint_portal_plan(dc, plan_portal_paint(in), picture.get(), texts, state.desk.font);
  EndPaint(window, &ps);
}

Modifiers current_modifiers() {
  std::uint32_t bits = 0;
  if (GetKeyState(VK_SHIFT) < 0) bits |= Modifiers::Shift;
  if (GetKeyState(VK_CONTROL) < 0) bits |= Modifiers::Control;
  if (GetKeyState(VK_MENU) < 0) bits |= Modifiers::Alt;
  if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) bits |= Modifiers::Command;
  if ((GetKeyState(VK_CAPITAL) & 1) != 0) bits |= Modifiers::CapsLock;
  return Modifiers{bits};
}

Point remote_point(HWND window, const PortalWindowState& state, std::int32_t x, std::int32_t y) {
  const RECT client = client_rect(window);
  return to_remote_point(x, y, client.right, client.bottom, state.frame.window().frame.width,
                         state.frame.window().frame.height);
}

// The portal's own system menu at the client's top-left corner; a chosen
// command comes back as the system's command message.
void show_portal_menu(HWND window, PortalWindowState& state) {
  state.desk.release_input();
  HMENU menu = GetSystemMenu(window, FALSE);
  if (menu == nullptr) return;
  const bool zoomed = IsZoomed(window) != FALSE;
  const UINT when_zoomed = MF_BYCOMMAND | (zoomed ? MF_GRAYED : MF_ENABLED);
  EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | (zoomed ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(menu, SC_MOVE, when_zoomed);
  EnableMenuItem(menu, SC_SIZE, when_zoomed);
  EnableMenuItem(menu, SC_MAXIMIZE, when_zoomed);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const BOOL command = TrackPopupMenu(menu, TPM_RETURNCMD, origin.x, origin.y, 0, window, nullptr);
  if (command != 0) PostMessageW(window, WM_SYSCOMMAND, static_cast<WPARAM>(command), 0);
}

// A portal without a clipboard seam: a paste key finds nothing.
class NoPaste final : public PasteDesk {
 public:
  PasteContent read_clipboard(bool) override { return {}; }
  void send_pasted_files(std::vector<std::filesystem::path>) override {}
};

void key_message(HWND window, PortalWindowState& state, UINT message, WPARAM wparam, LPARAM lparam) {
  const KeyDecision decision = decide_key_message(message, wparam, lparam, current_modifiers());
  switch (decision.route) {
    case KeyRoute::Ignore: return;
    case KeyRoute::ShowMenu: show_portal_menu(window, state); return;
    case KeyRoute::Close: PostMessageW(window, WM_CLOSE, 0, 0); return;
    case KeyRoute::Send: break;
  }
  if (state.paste != nullptr) {
    portal_key_event(*state.input, decision.key, state.link, *state.paste);
    return;
  }
  NoPaste none;
  portal_key_event(*state.input, decision.key, state.link, none);
}

void on_held_action(HWND window, PortalWindowState& state, const PortalInputAction& action) {
  if (const auto* notice = action.get_if<PortalInputActionKinds::Notice>()) {
    state.frame.show_notice(notice->text);
  } else if (action.is<PortalInputActionKinds::StartDragOut>()) {
    PostMessageW(window, kStartDragOutMessage, 0, 0);
  }
}

MouseButton button_of(UINT message) {
  if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) return MouseButton::Right;
  if (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP) return MouseButton::Middle;
  return MouseButton::Left;
}

// True when the message was an input message of the portal.
bool mouse_message(HWND window, PortalWindowState& state, UINT message, WPARAM wparam, LPARAM lparam) {
  PortalInput& input = *state.input;
  switch (message) {
    case WM_MOUSEMOVE: {
      const PackedPoint p = unpack_point(lparam);
      const RECT client = client_rect(window);
      input.mouse_move(remote_point(window, state, p.x, p.y), inside_client(p.x, p.y, client.right, client.bottom),
                       current_modifiers());
      return true;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      const PackedPoint p = unpack_point(lparam);
      // Presses on the notice band are the band's own.
      if (const auto& band = state.frame.notice_layout(); band && state.frame.notice().text()) {
        auto inside = [&p](const PixelRect& r) {
          return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
        };
        if (inside(band->band)) {
          if (message == WM_LBUTTONDOWN && band->stop_control && inside(band->control)) {
            state.frame.link().cancel_transfer();
          }
          return true;
        }
      }
      SetCapture(window);
      input.mouse_down(button_of(message), WindowPixel{p.x, p.y}, remote_point(window, state, p.x, p.y),
                       current_modifiers(), state.clock.now());
      return true;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const PackedPoint p = unpack_point(lparam);
      if (input.mouse_up(remote_point(window, state, p.x, p.y), current_modifiers(), state.clock.now())) {
        SetTimer(window, kHoldTimer, 100, nullptr);
      }
      ReleaseCapture();
      return true;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      const PackedPoint p = unpack_point(lparam);
      POINT point{p.x, p.y};
      ScreenToClient(window, &point);
      const std::int32_t distance = wheel_distance(wparam);
      const Point at = remote_point(window, state, point.x, point.y);
      input.send_event(message == WM_MOUSEWHEEL ? wheel_input_event(at, distance, 0, current_modifiers())
                                                : wheel_input_event(at, 0, distance, current_modifiers()));
      return true;
    }
    default: return false;
  }
}

// The host's dragged files leave through the system's drag loop, during
// which this procedure keeps running; a close meanwhile waits for its end.
void drag_out(HWND window, PortalWindowState& state) {
  std::optional<DragOut> offer = state.input->take_drag_out();
  if (!offer) return;
  ReleaseCapture();
  state.frame.set_drag_out(true);
  std::optional<std::string> text = state.drag_out ? state.drag_out(std::move(offer->files), std::move(offer->job))
                                                   : drag_files_out(std::move(offer->files), std::move(offer->job));
  // The window may have been destroyed while the loop ran.
  PortalWindowState* after = portal_state_of(window);
  if (after == nullptr) return;
  if (text) after->frame.show_notice(std::move(*text));
  after->frame.drag_out_ended();
}

void apply_items(HWND window, PortalWindowState& state) {
  while (std::optional<PortalWindowItem> item = state.next_item()) {
    // The host's answer to a drag out belongs to the input.
    if (const auto* event = std::get_if<PortalEvent>(&item->value); event && state.input) {
      if (const auto* answer = event->get_if<PortalEventKinds::DragAnswer>()) {
        on_held_action(window, state, state.input->drag_answer(answer->answer));
        continue;
      }
    }
    // After the end of the remote window the state may be gone.
    if (!state.frame.apply(*item)) return;
    if (portal_state_of(window) == nullptr) return;
  }
}

}  // namespace

PortalWindowState::PortalWindowState(PortalLink& link, const Clock& clock, std::string computer_name,
                                     RemoteWindow window, double scale, std::shared_ptr<PictureSlot> slot,
                                     std::function<std::optional<PortalWindowItem>()> next_item, InputSink* input_sink)
    : frame(desk, link, clock, computer_name, std::move(window), scale),
      link(link),
      clock(clock),
      computer_name(std::move(computer_name)),
      slot(std::move(slot)),
      next_item(std::move(next_item)) {
  desk.font = create_portal_message_font(scale);
  if (input_sink != nullptr) {
    // Half the double-click rectangle each way, truncating.
    input = std::make_unique<PortalInput>(*input_sink, std::chrono::milliseconds(GetDoubleClickTime()),
                                          GetSystemMetrics(SM_CXDOUBLECLK) / 2, GetSystemMetrics(SM_CYDOUBLECLK) / 2);
    desk.input = input.get();
  }
}

PortalWindowState::~PortalWindowState() {
  if (desk.font != nullptr) DeleteObject(desk.font);
}

LRESULT CALLBACK portal_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* state = static_cast<PortalWindowState*>(create->lpCreateParams);
    if (state != nullptr) {
      state->desk.window = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  PortalWindowState* state = portal_state_of(window);
  if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);

  if (state->input) {
    switch (message) {
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_SYSKEYDOWN:
      case WM_SYSKEYUP: key_message(window, *state, message, wparam, lparam); return 0;
      case WM_CHAR:
      case WM_DEADCHAR:
      case WM_SYSCHAR:
      case WM_SYSDEADCHAR: return 0;
      case WM_CAPTURECHANGED:
        if (state->input->held_button()) state->desk.release_input();
        return DefWindowProcW(window, message, wparam, lparam);
      case WM_KILLFOCUS:
      case WM_CANCELMODE: state->desk.release_input(); return DefWindowProcW(window, message, wparam, lparam);
      case kStartDragOutMessage: drag_out(window, *state); return 0;
      case kPastedFilesArrivedMessage: state->input->send_deferred_key(GetKeyState(VK_CONTROL) < 0); return 0;
      default:
        if (mouse_message(window, *state, message, wparam, lparam)) return 0;
        break;
    }
    if (message == WM_TIMER && wparam == kHoldTimer) {
      if (std::optional<PortalInputAction> action = state->input->hold_tick(state->clock.now())) {
        on_held_action(window, *state, *action);
      }
      if (portal_state_of(window) != nullptr && !state->input->release_pending() &&
          state->input->drag_state() == DragState::Idle) {
        KillTimer(window, kHoldTimer);
      }
      return 0;
    }
  }
  switch (message) {
    case WM_DESTROY:
      state->desk.release_input();
      state->link.close();
      if (state->on_destroy) state->on_destroy(window);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      if (state->on_nc_destroy) state->on_nc_destroy(window);
      delete state;
      return DefWindowProcW(window, message, wparam, lparam);
    case WM_CLOSE: state->frame.close(); return 0;
    case WM_NCCALCSIZE:
      if (wparam != FALSE) {
        calc_client(window, reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0]);
      } else {
        calc_client(window, *reinterpret_cast<RECT*>(lparam));
      }
      return 0;
    case WM_NCHITTEST: return hit_test(window, *state, lparam);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint(window, *state); return 0;
    case WM_SIZE:
      state->frame.on_size(static_cast<std::int32_t>(LOWORD(lparam)), static_cast<std::int32_t>(HIWORD(lparam)),
                           wparam == SIZE_MINIMIZED);
      return 0;
    case WM_ENTERSIZEMOVE: state->frame.enter_size_move(); return 0;
    case WM_EXITSIZEMOVE: state->frame.exit_size_move(); return 0;
    case WM_DPICHANGED: {
      // The font first, so that the notice is laid out in the new one.
      HFONT font = create_portal_message_font(portal_scale_from_dpi_word(wparam));
      if (font != nullptr) {
        if (state->desk.font != nullptr) DeleteObject(state->desk.font);
        state->desk.font = font;
      }
      const auto* r = reinterpret_cast<const RECT*>(lparam);
      state->frame.on_dpi_changed(wparam, PortalRect{r->left, r->top, r->right, r->bottom});
      return 0;
    }
    case WM_TIMER:
      if (state->frame.on_timer(static_cast<std::uint32_t>(wparam))) return 0;
      break;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == kMuteCommand) {
        state->muted = toggle_portal_mute(state->muted, state->sound ? state->sound->player().get() : nullptr,
                                          state->link);
        if (HMENU menu = GetSystemMenu(window, FALSE); menu != nullptr) {
          CheckMenuItem(menu, kMuteCommand, MF_BYCOMMAND | (state->muted ? MF_CHECKED : MF_UNCHECKED));
        }
        return 0;
      }
      break;
    case kPictureReadyMessage: state->frame.picture_ready(); return 0;
    case kItemsQueuedMessage: apply_items(window, *state); return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace pavrel::win
