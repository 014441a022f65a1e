#pragma once
// Everything a link keeps under its "link" lock, the entry of each portal
// registered on it, and the steps that send to the host or to the portals
// while that lock is held, the transfer slot's progress and notices among
// them. Both kinds of channel are unbounded, so no send here ever blocks.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/base/queue.hpp"
#include "pavrel/base/clock.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/viewer/link/link_snapshot.hpp"
#include "pavrel/core/viewer/link/link_status.hpp"
#include "pavrel/core/viewer/link/portal_event.hpp"
#include "pavrel/core/viewer/transfer/viewer_transfer.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/control_message.hpp"

namespace pavrel {

// One portal registered on a link.
struct PortalEntry {
  Sender<PortalEvent> events;
  // The id of the portal's open stream; none while it has none.
  std::optional<std::uint32_t> stream;
  double backing_scale = 1.0;
  std::uint32_t window_id = 0;
  // The user turned the portal's sound off; kept across streams.
  bool muted = false;
  // The host has reported the current stream's sound.
  bool sound_state_seen = false;
};

// The most recent input the user gave any portal of the link.
struct LastInput {
  std::uint64_t portal_id = 0;
  Clock::Instant at;
};

// What the app shows (the LinkSnapshot part), and what only the link uses.
struct LinkState : LinkSnapshot {
  std::optional<ViewerTransfer> transfer;
  // Present exactly while a session is open.
  std::optional<Sender<WriterItem>> writer;
  std::optional<LastInput> last_input;
  std::map<std::uint64_t, PortalEntry> portals;
  std::uint64_t next_portal_id = 1;
  std::uint64_t next_transfer_id = 1;
  // Stream ids are never reused on a link, so late replies for a closed or
  // replaced stream reach nobody.
  std::uint32_t next_stream_id = 1;

  // Sends the event to the portal when it is registered; with no target, or
  // one that has gone, the event is dropped.
  void send_to_portal(std::optional<std::uint64_t> target, PortalEvent event);
  void notice_to_portal(std::optional<std::uint64_t> target, std::string text, bool sticky, bool stop_control);

  // Only for the transfer in the slot with this id: stores the whole
  // percent (100 for a total of 0) and shows it when it changed.
  void set_transfer_progress(std::uint64_t id, std::uint64_t done, std::uint64_t total);
  // When the slot's transfer shows progress: "{text}… {percent}%", sticky
  // and with the Stop control, to its portal.
  void show_transfer_progress();
  // A text from the host while it makes the transfer wait: from now on the
  // transfer shows progress; dropped unless the slot holds this id.
  void show_transfer_message(std::uint64_t id, const std::string& text);
};

// Marks every portal's stream closed and sends each a copy of the event.
void broadcast_portal_event(LinkState& state, const PortalEvent& event);

// The portal whose open stream has this id, or none.
PortalEntry* portal_of_stream(LinkState& state, std::uint32_t stream_id);

// Gives the portal a new stream and asks the host for it, when a session is
// open and the host is not locked; otherwise the stream waits for the next
// session or the unlock.
void open_stream_for_portal(LinkState& state, std::uint64_t portal_id);
// The same for every portal.
void reopen_streams(LinkState& state);

}  // namespace pavrel
