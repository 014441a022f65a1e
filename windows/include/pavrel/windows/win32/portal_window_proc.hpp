#pragma once
// The portal window's procedure for its frame, picture and notices: the
// whole window is client area (inset only when maximized), its edges and
// the remote title band answer as sizing borders and caption, sizes and DPI
// changes go to the portal's frame state, and the picture and banner are
// painted from the shared slot. The state lives in GWLP_USERDATA from
// WM_NCCREATE to WM_NCDESTROY, which frees it.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/core/viewer/pipeline/picture_slot.hpp"
#include "pavrel/core/viewer/pipeline/portal_window_item.hpp"
#include "pavrel/core/viewer/portal/input_sink.hpp"
#include "pavrel/core/viewer/portal/portal_input.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"
#include "pavrel/windows/portal_frame.hpp"
#include "pavrel/windows/portal_keys.hpp"
#include "pavrel/windows/win32/portal_window_desk.hpp"

namespace pavrel::win {

inline constexpr UINT kPictureReadyMessage = WM_APP + 2;
inline constexpr UINT kItemsQueuedMessage = WM_APP + 3;
inline constexpr UINT kPastedFilesArrivedMessage = WM_APP + 4;
inline constexpr UINT kStartDragOutMessage = WM_APP + 5;

// The system menu's "Mute Sound" item.
inline constexpr UINT kMuteCommand = 16;

struct PortalWindowState {
  PortalWindowState(PortalLink& link, const Clock& clock, std::string computer_name, RemoteWindow window,
                    double scale, std::shared_ptr<PictureSlot> slot,
                    std::function<std::optional<PortalWindowItem>()> next_item, InputSink* input_sink = nullptr);
  // Virtual: a portal's window frees its state together with the parts
  // the state points into (see the portals' owned_portal_window).
  virtual ~PortalWindowState();
  PortalWindowState(const PortalWindowState&) = delete;
  PortalWindowState& operator=(const PortalWindowState&) = delete;

  PortalWindowDesk desk;
  PortalFrame frame;
  PortalLink& link;
  const Clock& clock;
  std::unique_ptr<PortalInput> input;
  std::string computer_name;
  std::shared_ptr<PictureSlot> slot;
  // Takes the next item of the window channel without waiting.
  std::function<std::optional<PortalWindowItem>()> next_item;
  // Pastes read the clipboard and send files through it; none takes no
  // pastes (keys go to the host as they are).
  PasteDesk* paste = nullptr;
  std::shared_ptr<SoundPlayerHold> sound;
  bool muted = false;
  // Runs a drag of the host's files out of the portal until it ends (the
  // system's drag loop when none is given); the text of a failed drag.
  std::function<std::optional<std::string>(std::vector<OfferedFile> files, DragFetchJob job)> drag_out;
  // At WM_DESTROY, after the link was closed (the drop target's revoke);
  // at WM_NCDESTROY, before the state is freed (the portal list).
  std::function<void(HWND)> on_destroy;
  std::function<void(HWND)> on_nc_destroy;
};

LRESULT CALLBACK portal_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The state a portal window carries, or null before it has one.
inline PortalWindowState* portal_state_of(HWND window) {
  return reinterpret_cast<PortalWindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace pavrel::win
