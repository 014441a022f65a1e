#include "pavrel/app/win32/tray.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "pavrel/windows/clipboard_image.hpp"
#include "pavrel/windows/utf16.hpp"

namespace pavrel::app::win32 {

namespace {

constexpr wchar_t kOwnerClass[] = L"Pavrel.tray";
// Larger than any picture of the program's own.
constexpr std::uint64_t kMaxIconPixels = 256 * 256;
// The tip's buffer holds 128 units with its terminator.
constexpr std::size_t kTipUnits = 127;

// A built menu and the entry ids its command numbers stand for: command n
// is ids[n - 1], so 0 stays "nothing chosen".
struct Menu {
  HMENU handle = nullptr;
  std::vector<std::string> ids;
};

void destroy(Menu& menu) {
  if (menu.handle != nullptr) DestroyMenu(menu.handle);
  menu = {};
}

std::optional<Menu> build_menu(const std::vector<TrayMenuItem>& items) {
  Menu menu;
  menu.handle = CreatePopupMenu();
  if (menu.handle == nullptr) return std::nullopt;
  for (const TrayMenuItem& item : items) {
    BOOL added = FALSE;
    if (item.kind == TrayMenuItem::Kind::separator) {
      added = AppendMenuW(menu.handle, MF_SEPARATOR, 0, nullptr);
    } else {
      UINT flags = MF_STRING;
      const bool enabled = item.kind != TrayMenuItem::Kind::header && item.enabled;
      flags |= enabled ? MF_ENABLED : MF_GRAYED;
      if (item.kind == TrayMenuItem::Kind::check) flags |= item.checked ? MF_CHECKED : MF_UNCHECKED;
      menu.ids.push_back(item.id);
      const std::u16string text = win::utf8_to_utf16(item.text);
      const std::wstring wide(text.begin(), text.end());
      added = AppendMenuW(menu.handle, flags, menu.ids.size(), wide.c_str());
    }
    if (!added) {
      destroy(menu);
      return std::nullopt;
    }
  }
  return menu;
}

// The state's picture as an icon with its own alpha; none when the PNG
// does not decode.
HICON icon_from_png(std::span<const std::uint8_t> png) {
  const auto dib = win::png_to_dib(png, kMaxIconPixels);
  if (!dib || dib->size() < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFO info{};
  std::memcpy(&info.bmiHeader, dib->data(), sizeof(BITMAPINFOHEADER));
  const LONG width = info.bmiHeader.biWidth;
  const LONG height = info.bmiHeader.biHeight;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (width <= 0 || height <= 0 || dib->size() < sizeof(BITMAPINFOHEADER) + bytes) return nullptr;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (colour == nullptr) return nullptr;
  std::memcpy(bits, dib->data() + sizeof(BITMAPINFOHEADER), bytes);
  // The alpha decides what shows; the mask only has to be there. Its rows
  // are padded to 16 bits.
  const std::vector<std::uint8_t> clear(static_cast<std::size_t>((width + 15) / 16) * 2 * height, 0);
  HBITMAP mask = CreateBitmap(width, height, 1, 1, clear.data());
  HICON icon = nullptr;
  if (mask != nullptr) {
    ICONINFO parts{};
    parts.fIcon = TRUE;
    parts.hbmMask = mask;
    parts.hbmColor = colour;
    icon = CreateIconIndirect(&parts);
    DeleteObject(mask);
  }
  DeleteObject(colour);
  return icon;
}

// At most the tip's units, never ending inside a pair of surrogates.
std::wstring tip_of(std::string_view text) {
  std::u16string units = win::utf8_to_utf16(text);
  if (units.size() > kTipUnits) {
    std::size_t keep = kTipUnits;
    if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
    units.resize(keep);
  }
  return {units.begin(), units.end()};
}

}  // namespace

struct Tray::State {
  HWND owner = nullptr;
  UINT taskbar_created = 0;
  NotifyIconCall notify;
  TrayHandlers handlers;
  // What the icon shows, kept so that it can be added again as it stood.
  HICON icon = nullptr;
  std::wstring tip;
  Menu menu;
  // A menu set while the old one is open: it replaces it once that closes.
  std::optional<Menu> next;
  bool tracking = false;

  [[nodiscard]] NOTIFYICONDATAW data() const {
    NOTIFYICONDATAW out{};
    out.cbSize = sizeof(out);
    out.hWnd = owner;
    out.uID = kTrayIconId;
    return out;
  }

  void copy_tip(NOTIFYICONDATAW& out) const {
    std::copy(tip.begin(), tip.end(), out.szTip);
    out.szTip[tip.size()] = L'\0';
  }

  // Adds the icon with its picture and tip, then asks for version 4, whose
  // callback carries the event in its low word and sends the context-menu
  // event.
  bool add() {
    NOTIFYICONDATAW added = data();
    added.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    added.uCallbackMessage = kTrayCallbackMessage;
    added.hIcon = icon;
    copy_tip(added);
    if (!notify(NIM_ADD, &added)) return false;
    NOTIFYICONDATAW version = data();
    version.uVersion = NOTIFYICON_VERSION_4;
    return notify(NIM_SETVERSION, &version) != FALSE;
  }

  void remove() {
    NOTIFYICONDATAW gone = data();
    notify(NIM_DELETE, &gone);
  }

  void show_menu() {
    if (tracking || menu.handle == nullptr) return;
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would stay open after a click
    // elsewhere.
    SetForegroundWindow(owner);
    tracking = true;
    const auto chosen = static_cast<UINT>(
        TrackPopupMenu(menu.handle, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr));
    tracking = false;
    PostMessageW(owner, WM_NULL, 0, 0);
    std::string id;
    if (chosen >= 1 && chosen <= menu.ids.size()) id = menu.ids[chosen - 1];
    if (next) {
      destroy(menu);
      menu = std::move(*next);
      next.reset();
    }
    if (!id.empty() && handlers.on_menu) handlers.on_menu(id);
  }

  void on_callback(std::uint32_t event) {
    const TrayCallback callback = tray_callback(event);
    if (callback.opens_menu) show_menu();
    if (callback.event && handlers.on_icon) handlers.on_icon(*callback.event);
  }
};

namespace {

LRESULT CALLBACK owner_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  auto* state = reinterpret_cast<Tray::State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (state != nullptr) {
    if (message == kTrayCallbackMessage) {
      state->on_callback(LOWORD(lparam));
      return 0;
    }
    if (state->taskbar_created != 0 && message == state->taskbar_created) {
      // The taskbar started again and knows no icon: add it as it stood.
      static_cast<void>(state->add());
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(std::span<const std::uint8_t> png,
                                                               std::string_view tooltip,
                                                               const std::vector<TrayMenuItem>& items,
                                                               TrayHandlers handlers, NotifyIconCall notify) {
  auto state = std::make_unique<State>();
  state->notify = notify ? std::move(notify) : NotifyIconCall(Shell_NotifyIconW);
  state->handlers = std::move(handlers);
  state->tip = tip_of(tooltip);
  state->icon = icon_from_png(png);
  if (state->icon == nullptr) return std::unexpected("The tray icon's picture could not be made.");
  auto menu = build_menu(items);
  if (!menu) {
    DestroyIcon(state->icon);
    return std::unexpected("The tray menu could not be made.");
  }
  state->menu = std::move(*menu);
  auto tray = std::make_unique<Tray>(std::move(state));
  State& made = *tray->state_;

  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.lpfnWndProc = owner_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kOwnerClass;
  // Registered by the first tray of the process; later ones find it.
  RegisterClassExW(&type);
  // Top-level and never shown: only top-level windows hear the taskbar's
  // restart.
  made.owner = CreateWindowExW(WS_EX_TOOLWINDOW, kOwnerClass, L"Pavrel", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleW(nullptr), &made);
  if (made.owner == nullptr) return std::unexpected("The tray icon's window could not be made.");
  made.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  // An elevated program would not hear the taskbar of the user's own
  // level otherwise; where the filter is missing there is nothing to let
  // through.
  if (made.taskbar_created != 0) ChangeWindowMessageFilterEx(made.owner, made.taskbar_created, MSGFLT_ALLOW, nullptr);
  // A half-made icon goes with the tray.
  if (!made.add()) return std::unexpected("The tray icon could not be added.");
  return tray;
}

Tray::Tray(std::unique_ptr<State> state) : state_(std::move(state)) {}

Tray::~Tray() {
  if (state_->owner != nullptr) {
    state_->remove();
    DestroyWindow(state_->owner);
  }
  if (state_->icon != nullptr) DestroyIcon(state_->icon);
  destroy(state_->menu);
  if (state_->next) destroy(*state_->next);
}

bool Tray::set_image(std::span<const std::uint8_t> png) {
  HICON icon = icon_from_png(png);
  if (icon == nullptr) return false;
  NOTIFYICONDATAW changed = state_->data();
  changed.uFlags = NIF_ICON;
  changed.hIcon = icon;
  const bool shown = state_->notify(NIM_MODIFY, &changed) != FALSE;
  // Kept even when the taskbar refused it: the refresh takes this picture
  // as the one shown, and adding the icon again must show it.
  DestroyIcon(std::exchange(state_->icon, icon));
  return shown;
}

bool Tray::set_tooltip(std::string_view text) {
  state_->tip = tip_of(text);
  NOTIFYICONDATAW changed = state_->data();
  changed.uFlags = NIF_TIP | NIF_SHOWTIP;
  state_->copy_tip(changed);
  return state_->notify(NIM_MODIFY, &changed) != FALSE;
}

bool Tray::set_menu(const std::vector<TrayMenuItem>& items) {
  auto menu = build_menu(items);
  if (!menu) return false;
  if (state_->tracking) {
    // The open menu and its ids stay until it closes.
    if (state_->next) destroy(*state_->next);
    state_->next = std::move(*menu);
    return true;
  }
  destroy(state_->menu);
  state_->menu = std::move(*menu);
  return true;
}

HWND Tray::owner() const { return state_->owner; }

}  // namespace pavrel::app::win32
