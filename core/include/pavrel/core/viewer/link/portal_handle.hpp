#pragma once
// A portal's hold on its link: the portal's threads receive the link's
// events through it and send everything the portal says to the host through
// it. Every operation sends at most one message, for the portal's stream as
// it is at that moment; what cannot be sent (no session, no open stream) is
// dropped, never queued for later. No operation fails.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/viewer/link/portal_backlog.hpp"
#include "pavrel/core/viewer/link/portal_event.hpp"
#include "pavrel/proto/clipboard_records.hpp"
#include "pavrel/core/viewer/transfer/viewer_transfer.hpp"
#include "pavrel/proto/input_records.hpp"

namespace pavrel {

class LinkCore;

class PortalHandle {
 public:
  PortalHandle(PortalEventReceiver events, std::shared_ptr<PortalBacklog> backlog, std::shared_ptr<LinkCore> link,
               std::uint64_t portal_id);
  PortalHandle(PortalHandle&&) noexcept = default;
  PortalHandle& operator=(PortalHandle&&) noexcept = default;

  [[nodiscard]] PortalEventReceiver& events() { return events_; }
  // Shared by the portal's link entry, its sound feeder and its pipeline.
  [[nodiscard]] const std::shared_ptr<PortalBacklog>& backlog() const { return backlog_; }
  [[nodiscard]] const std::shared_ptr<LinkCore>& link() const { return link_; }
  [[nodiscard]] std::uint64_t portal_id() const { return portal_id_; }

  // Records this portal and the time as the link's last input, then sends
  // the event.
  void send_input(const InputEvent& event);
  // Only for the portal's current stream; an acknowledgement for an older
  // stream is dropped. Acknowledgements of a stream are gathered: while one
  // waits in the writer's queue a newer one takes its place, and the host
  // gets the newest (which covers every frame before it) as the writer
  // reaches it. So a host that reads slowly makes this computer hold at
  // most one acknowledgement per stream.
  void ack_frame(std::uint32_t stream_id, std::uint64_t pts_micros);
  void request_keyframe();
  // In points.
  void resize_window(double width, double height);
  // A new scale replaces the stream: closeStream for the old one, then a new
  // stream with the new scale.
  void set_backing_scale(double scale);
  // Kept across streams; sent at once only after the host has reported the
  // current stream's sound, otherwise on its first report.
  void set_sound(bool on);
  void drag_exited();
  // Trimmed first; sent outside the link's lock, so it may overtake other
  // messages.
  void send_clipboard(ClipboardPayload payload);
  // True before any hello; afterwards whether the host's hello named the word.
  [[nodiscard]] bool host_can(std::string_view word);
  [[nodiscard]] bool host_is_mac();
  void cancel_transfer();
  // Brings the files the host offered for a drag out of this portal into
  // "Dragged" and writes the result into the sink. While another transfer
  // runs it waits (telling the portal once): that one ends by itself, and a
  // stopping link ends the wait.
  void fetch_dragged_files(OneshotSender<TransferResult> sink, const std::string& token, const FileOffer& offer);
  // Marks the portal's backlog closed (its stages let go of what they
  // still hold), closes the stream and removes the portal, which ends its
  // event queue.
  void close();

 private:
  template <class Make>
  void send_for_stream(Make&& make);

  PortalEventReceiver events_;
  std::shared_ptr<PortalBacklog> backlog_;
  std::shared_ptr<LinkCore> link_;
  std::uint64_t portal_id_ = 0;
};

}  // namespace pavrel
