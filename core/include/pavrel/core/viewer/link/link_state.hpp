#pragma once
// Everything a link keeps under its "link" lock, and the steps that send to
// the host or to the portals while that lock is held. No send here ever
// blocks: past its bound each queue drops or keeps only the newest instead.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pavrel/base/queue.hpp"
#include "pavrel/base/clock.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/viewer/link/link_snapshot.hpp"
#include "pavrel/core/viewer/link/link_status.hpp"
#include "pavrel/core/viewer/link/portal_entry.hpp"
#include "pavrel/core/viewer/link/portal_event.hpp"
#include "pavrel/core/viewer/transfer/viewer_transfer.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/control_message.hpp"

namespace pavrel {

// The most recent input the user gave any portal of the link.
struct LastInput {
  std::uint64_t portal_id = 0;
  Clock::Instant at;
};

// What the app shows (the LinkSnapshot part), and what only the link uses.
struct LinkState : LinkSnapshot {
  std::optional<ViewerTransfer> transfer;
  // Present exactly while a session is open.
  std::optional<WriterSender> writer;
  std::optional<LastInput> last_input;
  std::map<std::uint64_t, PortalEntry> portals;
  std::uint64_t next_portal_id = 1;
  std::uint64_t next_transfer_id = 1;
  // Stream ids are never reused on a link, so late replies for a closed or
  // replaced stream reach nobody.
  std::uint32_t next_stream_id = 1;
  // The windows and applications of the host's latest list: only theirs
  // are the thumbnails and icons kept, so a host makes this computer hold
  // no more of them than it lists.
  std::set<std::uint32_t> listed_windows;
  std::set<std::string> listed_apps;
  // What the thumbnails and icons kept hold together, and the most they
  // may: past it a new one is dropped, so a host listing many windows with
  // large pictures makes this computer hold no more than the bound.
  std::uint64_t picture_bytes = 0;
  std::uint64_t picture_bytes_bound = 0;

  // The host's new list: the thumbnails and icons of what it no longer
  // lists go.
  void take_window_list(std::vector<RemoteWindow> list);
  // Each kept only for a window, or an application, of the latest list,
  // and only while all of them together stay within the bound.
  void take_thumbnail(std::uint32_t window_id, Bytes jpeg);
  void take_app_icon(std::string bundle_id, Bytes png);
  // The host locked: its windows and their thumbnails go until its next
  // list. The icons stay, since its session sends each only once.
  void drop_windows();
  // The session ended: everything its host listed goes with it; the next
  // session's host sends it all again.
  void drop_host_lists();

  // Sends the event to the portal when it is registered; with no target, or
  // one that has gone, the event is dropped.
  void send_to_portal(std::optional<std::uint64_t> target, PortalEvent event);
  void notice_to_portal(std::optional<std::uint64_t> target, std::string text, bool sticky, bool stop_control);
};

// Marks every portal's stream closed and sends each a copy of the event.
void broadcast_portal_event(LinkState& state, const PortalEvent& event);

// The portal whose open stream has this id, or none.
PortalEntry* portal_of_stream(LinkState& state, std::uint32_t stream_id);
// The id of that portal, or none: what the portal's messages to the host
// are keyed by (a portal's stream changes, the portal does not).
std::optional<std::uint64_t> portal_id_of_stream(const LinkState& state, std::uint32_t stream_id);

// Gives the portal a new stream and asks the host for it, when a session is
// open and the host is not locked; otherwise the stream waits for the next
// session or the unlock.
void open_stream_for_portal(LinkState& state, std::uint64_t portal_id);
// The same for every portal.
void reopen_streams(LinkState& state);

}  // namespace pavrel
