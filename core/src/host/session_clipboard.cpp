#include "pavrel/core/host/session_clipboard.hpp"

#include <utility>

namespace pavrel {

void SessionClipboard::received(ClipboardPayload payload, const SessionLinks& links) {
  if (links.check_lock()) return;
  auto usable = sanitize_clipboard_payload(std::move(payload));
  if (!usable) return;
  links.emit(HostActivity::Clipboard{TransferDirection::received, clipboard_format_names(*usable)});
  write_own(*usable, links);
}

void SessionClipboard::write_own(const ClipboardPayload& payload, const SessionLinks& links) {
  // Held across the write, so that no tick takes the write for a change
  // made on this computer.
  auto own = links.shared->own_clipboard.lock();
  const std::uint32_t sequence = links.backend->write_clipboard(payload);
  *own = sequence;
  own.unlock();
  sequence_ = sequence;
}

bool SessionClipboard::put_files(const std::vector<std::filesystem::path>& files, const SessionLinks& links) {
  auto own = links.shared->own_clipboard.lock();
  auto sequence = links.backend->put_files_on_clipboard(files);
  if (!sequence) return false;
  *own = *sequence;
  own.unlock();
  sequence_ = *sequence;
  return true;
}

void SessionClipboard::notice_change(bool now_locked, std::optional<Clock::Instant> last_input,
                                     const SessionLinks& links) {
  if (links.backend->clipboard_sequence() == sequence_) return;
  {
    auto own = links.shared->own_clipboard.lock();
    const std::uint32_t sequence = links.backend->clipboard_sequence();
    sequence_ = sequence;
    if (*own == sequence || now_locked) return;
  }
  // Only a change that follows the viewer's input closely is the user's
  // copy meant for the viewer: exactly 2 s still counts.
  if (!last_input || links.options.clock->now() - *last_input > std::chrono::seconds(2)) return;
  poke_watcher(links);
}

void SessionClipboard::poke_watcher(const SessionLinks& links) {
  if (!watcher_pokes_) {
    auto [pokes, woken] = make_channel<ClipboardPoke>();
    // Without a thread for the watcher this change goes unsent; the next
    // one tries again.
    if (!links.workers.try_start(clipboard_watcher_thread, std::move(woken), links.backend, links.writer,
                                 links.shared, links.options.activity)) {
      return;
    }
    watcher_pokes_ = std::move(pokes);
  }
  (void)watcher_pokes_->send(ClipboardPoke{});
}

}  // namespace pavrel
