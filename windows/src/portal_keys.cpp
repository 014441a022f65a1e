#include "pavrel/windows/portal_keys.hpp"

#include <utility>
#include <variant>

namespace pavrel::win {
namespace {

constexpr std::uint16_t kCapsLock = 0x39;

bool flag_key(std::uint16_t usage) { return (usage >= 0xE0 && usage <= 0xE7) || usage == kCapsLock; }

}  // namespace

void portal_key_event(PortalInput& input, const PortalKey& key, PortalLink& link, PasteDesk& paste) {
  // A key whose press was taken for a paste: its repeats, release and a new
  // press never reach the host; the release ends it.
  if (input.swallowed_key() == key.virtual_key) {
    if (!key.down) input.set_swallowed_key(std::nullopt);
    return;
  }
  const PasteKey pasted = paste_key(key);
  if (pasted != PasteKey::None) {
    const bool files = link.host_can("files");
    if (files || link.host_can("clipboard")) {
      PasteContent content = paste.read_clipboard(files);
      if (auto* list = std::get_if<PasteContent::Files>(&content.value)) {
        // The keystroke waits until the files are on the host's clipboard.
        input.set_swallowed_key(key.virtual_key);
        input.set_deferred_key(pasted == PasteKey::ControlV ? key.usage : kUsageV, false);
        paste.send_pasted_files(std::move(list->paths));
        return;
      }
      if (auto* payload = std::get_if<PasteContent::Payload>(&content.value)) {
        link.send_clipboard(std::move(payload->payload));
      }
    }
    if (pasted == PasteKey::ShiftInsert && link.host_is_mac()) {
      input.set_swallowed_key(key.virtual_key);
      input.send_key(kUsageV, false, key.modifiers.has(Modifiers::Control));
      return;
    }
  }
  if (flag_key(key.usage) && key.repeat) return;
  input.send_event(key_message_event(key.usage, key.down, key.repeat, key.modifiers));
}

bool toggle_portal_mute(bool muted, SoundPlayer* player, PortalLink& link) {
  const bool now = !muted;
  if (player != nullptr) player->set_muted(now);
  link.set_sound(!now);
  return now;
}

}  // namespace pavrel::win
