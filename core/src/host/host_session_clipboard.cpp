// The clipboard both ways: the viewer's written here, and this computer's
// changes noticed on the tick and handed to the watcher thread.

#include <utility>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/host/host_session.hpp"

namespace pavrel {

void HostSession::clipboard_received(ClipboardPayload payload) {
  if (check_lock()) return;
  auto usable = sanitize_clipboard_payload(std::move(payload));
  if (!usable) return;
  emit(HostActivity::Clipboard{TransferDirection::received, clipboard_format_names(*usable)});
  write_own_clipboard(*usable);
}

void HostSession::write_own_clipboard(const ClipboardPayload& payload) {
  // Held across the write, so that no tick takes the write for a change
  // made on this computer.
  auto own = shared_->own_clipboard.lock();
  const std::uint32_t sequence = backend_->write_clipboard(payload);
  *own = sequence;
  own.unlock();
  clipboard_sequence_ = sequence;
}

void HostSession::notice_clipboard_change(bool now_locked) {
  if (backend_->clipboard_sequence() == clipboard_sequence_) return;
  {
    auto own = shared_->own_clipboard.lock();
    const std::uint32_t sequence = backend_->clipboard_sequence();
    clipboard_sequence_ = sequence;
    if (*own == sequence || now_locked) return;
  }
  // Only a change that follows the viewer's input closely is the user's
  // copy meant for the viewer: exactly 2 s still counts.
  if (!last_input_ || options_.clock->now() - *last_input_ > std::chrono::seconds(2)) return;
  poke_clipboard_watcher();
}

void HostSession::poke_clipboard_watcher() {
  if (!watcher_pokes_) {
    auto [pokes, woken] = make_channel<ClipboardPoke>();
    workers_.start(clipboard_watcher_thread, std::move(woken), backend_, writer_, shared_, options_.activity);
    watcher_pokes_ = std::move(pokes);
  }
  (void)watcher_pokes_->send(ClipboardPoke{});
}

}  // namespace pavrel
