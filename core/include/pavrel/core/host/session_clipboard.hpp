#pragma once
// A host session's clipboard both ways: the viewer's written here, and this
// computer's changes noticed on the tick and handed to the watcher thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/host/clipboard_watcher.hpp"
#include "pavrel/core/host/session_links.hpp"
#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel {

class SessionClipboard {
 public:
  // The platform's clipboard sequence as the session starts.
  explicit SessionClipboard(std::uint64_t sequence) : sequence_(sequence) {}

  // The viewer's clipboard, written here unless this computer is locked.
  void received(ClipboardPayload payload, const SessionLinks& links);
  // Writes the viewer's clipboard here and notes the sequence number that
  // follows, so that the write is not sent back as a change of this host.
  void write_own(const ClipboardPayload& payload, const SessionLinks& links);
  // Puts received files on this computer's clipboard as write_own does;
  // false when the clipboard was busy.
  bool put_files(const std::vector<std::filesystem::path>& files, const SessionLinks& links);
  // On the tick: a change of this computer's clipboard shortly after the
  // viewer's last input goes to the viewer through the watcher thread.
  void notice_change(bool now_locked, std::optional<Clock::Instant> last_input, const SessionLinks& links);
  // Ends the watcher thread (when the session's workers are joined).
  void stop() { watcher_pokes_.reset(); }

  [[nodiscard]] std::uint64_t sequence() const { return sequence_; }

 private:
  void poke_watcher(const SessionLinks& links);

  std::uint64_t sequence_ = 0;  // holds the platform's 32-bit number
  std::optional<Sender<ClipboardPoke>> watcher_pokes_;
};

}  // namespace pavrel
