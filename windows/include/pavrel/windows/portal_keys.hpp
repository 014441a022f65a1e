#pragma once
// What a portal does with a key for the host: a paste makes the local
// clipboard's files or contents arrive on the host before the host's
// application sees the keystroke; Shift+Insert becomes Control+V for a
// macOS host. Also the portal's mute. The window hands in the decoded key;
// the link and the clipboard are seams that tests script.

#include <filesystem>
#include <string_view>
#include <vector>

#include "pavrel/core/viewer/portal/portal_input.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"
#include "pavrel/proto/clipboard_records.hpp"
#include "pavrel/windows/clipboard_formats.hpp"
#include "pavrel/windows/portal_frame.hpp"
#include "pavrel/windows/portal_window_decisions.hpp"

namespace pavrel::win {

// Everything a portal window asks of its link.
class PortalLink : public PortalFrameLink {
 public:
  virtual void set_sound(bool on) = 0;
  virtual void send_clipboard(ClipboardPayload payload) = 0;
  [[nodiscard]] virtual bool host_can(std::string_view word) = 0;
  [[nodiscard]] virtual bool host_is_mac() = 0;
  // Closes the stream and removes the portal from its link.
  virtual void close() = 0;
};

// The local clipboard and the sending of pasted files.
class PasteDesk {
 public:
  virtual ~PasteDesk() = default;
  virtual PasteContent read_clipboard(bool want_files) = 0;
  // Starts sending the files to the host's clipboard; the held-back key goes
  // once they arrived (the window's WM_APP + 4).
  virtual void send_pasted_files(std::vector<std::filesystem::path> paths) = 0;
};

// The HID usage of the V key.
inline constexpr std::uint16_t kUsageV = 25;

// One decoded key message for the host.
void portal_key_event(PortalInput& input, const PortalKey& key, PortalLink& link, PasteDesk& paste);

// Flips the mute: the player stays silent (when there is one) and the host
// stops sending sound. Gives the new state.
bool toggle_portal_mute(bool muted, SoundPlayer* player, PortalLink& link);

}  // namespace pavrel::win
