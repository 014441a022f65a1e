// The opener window of the portals' thread, and the opening of one portal
// window with its threads.
#include "portal_opener.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include "pavrel/core/viewer/pipeline/picture_slot.hpp"
#include "pavrel/core/viewer/pipeline/video_pipeline.hpp"
#include "pavrel/core/viewer/portal/portal_texts.hpp"
#include "pavrel/core/viewer/sound/sound_feeder.hpp"
#include "pavrel/windows/win32/file_drop_target.hpp"
#include "pavrel/windows/win32/portal_window_proc.hpp"
#include "pavrel/windows/win32/wide_text.hpp"
#include "owned_portal_window.hpp"
#include "portal_window_poster.hpp"

namespace pavrel::win {
namespace {

constexpr const wchar_t* kPortalClass = L"PavrelPortal";

// A player without a decoder or a thread: the portal's sound when it has
// no playback of its own.
std::shared_ptr<SoundPlayerHold> silent_sound() {
  return std::make_shared<SoundPlayerHold>(SoundPlayer::without_decoder());
}

void open_portal(PortalOpener& opener, PortalRequest request) {
  const PortalPlacement place =
      place_portal(request.window.frame.width, request.window.frame.height, request.scale, request.work_area);
  auto slot = std::make_shared<PictureSlot>();
  auto [item_sender, item_receiver] = make_portal_window_queue(request.portal->link()->bounds().window_items);
  // Every thread of a portal is asked for by this computer's user opening
  // it: one the system will not start fails this portal alone, whose window
  // shows the system's words.
  std::optional<IoError> refused;
  std::shared_ptr<SoundPlayerHold> sound;
  if (opener.services.start_sound) {
    auto started = opener.services.start_sound(opener.threads);
    if (started) {
      sound = std::move(*started);
    } else {
      refused = std::move(started.error());
    }
  }
  if (!sound) sound = silent_sound();
  auto* state = new OwnedPortalWindow(request.portal, opener.services, std::move(item_receiver), request.host,
                                      request.window, request.scale, slot);
  state->sound = sound;
  state->drag_out = opener.services.drag_out;
  auto gone = std::make_shared<bool>(false);
  state->on_nc_destroy = [list = opener.list, gone](HWND window) {
    *gone = true;
    auto held = list->lock();
    std::erase(*held, window);
  };

  const std::wstring title = wide(portal_window_title(request.window, request.host));
  HWND window = CreateWindowExW(WS_EX_APPWINDOW, kPortalClass, title.c_str(),
                                WS_POPUP | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, place.x,
                                place.y, place.size.width, place.size.height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), state);
  if (window == nullptr) {
    // A window that got as far as its end has freed the state already.
    if (!*gone) delete state;
    request.portal->close();
    return;
  }
  state->made(window);
  opener.list->lock()->push_back(window);

  if (request.portal->host_can("sound")) {
    if (HMENU menu = GetSystemMenu(window, FALSE); menu != nullptr) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING, kMuteCommand, L"Mute Sound");
    }
  }
  if (opener.services.files_dropped && request.portal->host_can("files")) {
    DropTargetCallbacks callbacks;
    callbacks.enter = [window](bool accepts) {
      if (PortalWindowState* s = portal_state_of(window)) s->frame.drag_entered(accepts);
    };
    callbacks.leave = [window] {
      if (PortalWindowState* s = portal_state_of(window)) s->frame.drag_left();
    };
    callbacks.drop = [&services = opener.services, link = request.portal->link(),
                      id = request.portal->portal_id()](std::vector<std::filesystem::path> paths) {
      services.files_dropped(link, id, std::move(paths));
    };
    state->take_drops(window, std::move(callbacks));
  }

  auto [pipeline_sender, pipeline_receiver] = make_portal_event_queue(request.portal->backlog()->bound());
  if (!refused) {
    auto fed = opener.threads.try_start(run_sound_feeder, std::move(request.portal->events()), sound,
                                        std::move(pipeline_sender), request.portal->backlog());
    if (!fed) refused = std::move(fed.error());
  }
  if (!refused) {
    VideoPipelineParts pipeline{std::move(pipeline_receiver),
                                request.portal,
                                slot,
                                std::move(item_sender),
                                std::make_shared<PortalWindowPoster>(window),
                                opener.services.make_decoder,
                                opener.services.clock};
    auto piped = opener.threads.try_start(run_video_pipeline_thread, std::move(pipeline));
    if (!piped) refused = std::move(piped.error());
  }
  if (refused) {
    // Closed on its link, which ends whatever of it did start; the window
    // stays with the reason until the user closes it. Its sound thread ends
    // with the last hold on its player.
    request.portal->close();
    sound.reset();
    if (PortalWindowState* s = portal_state_of(window)) {
      s->sound = silent_sound();
      s->frame.apply(PortalWindowItem{PortalWindowFailure{refused->message()}});
    }
  }

  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  // From now on every size change is the user's.
  if (PortalWindowState* s = portal_state_of(window)) s->frame.shown();
  if (opener.services.opened) opener.services.opened(window);
}

}  // namespace

void register_portal_class() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = portal_window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.lpszClassName = kPortalClass;
  // Registered before by an earlier start: that class serves.
  RegisterClassW(&window_class);
}

LRESULT CALLBACK portal_opener_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kOpenRequestsMessage) return DefWindowProcW(window, message, wparam, lparam);
  auto* opener = reinterpret_cast<PortalOpener*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (opener == nullptr) return 0;
  while (auto request = opener->requests.try_recv()) open_portal(*opener, std::move(*request));
  return 0;
}

}  // namespace pavrel::win
