#pragma once
// What the stages of one portal (the link, the sound feeder, the video
// pipeline) share about what its host sends: how much each queue between
// them may hold, and whether video was dropped since the decoder last
// caught up. A host within its flow control never comes near the bound; one
// that ignores it has its packets dropped rather than queued without end.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "pavrel/base/queue.hpp"
#include "pavrel/base/notice_queue.hpp"
#include "pavrel/core/viewer/link/portal_event.hpp"

namespace pavrel {

class PortalBacklog {
 public:
  explicit PortalBacklog(Held bound) : bound_(bound) {}

  // Whether a queue that holds `held` takes the host's next packet: only
  // while it holds fewer items and bytes than the bound, so the queue never
  // holds more items than the bound, nor more bytes than the bound and one
  // packet (a single packet larger than the bound passes an empty queue).
  [[nodiscard]] bool takes_packet(const Held& held) const {
    return held.items < bound_.items && held.bytes < bound_.bytes;
  }
  [[nodiscard]] const Held& bound() const { return bound_; }

  // A video packet was dropped: the picture is broken until a key frame.
  void video_dropped() { video_dropped_.store(true, std::memory_order_relaxed); }
  // Whether video was dropped since the last call.
  [[nodiscard]] bool take_video_dropped() { return video_dropped_.exchange(false, std::memory_order_relaxed); }

 private:
  const Held bound_;
  std::atomic<bool> video_dropped_{false};
};

// The bytes of the host's packet an event carries (none for the others,
// which the count of items bounds): the measure of a portal's queues.
std::uint64_t portal_event_bytes(const PortalEvent& event);

// A queue between two stages of a portal, counting its items and bytes.
std::pair<Sender<PortalEvent>, Receiver<PortalEvent>> make_portal_event_channel();

// The kind of a host's notice that says how things stand now (the stream's
// opening, geometry, title bar, a refusal of input, a drag's answer, the
// host's lock), of which only the newest matters; none for every other
// event.
std::optional<NoticeKey> newest_only_kind(const PortalEvent& event);

// The queue from the sound feeder to the video pipeline: past `bound` the
// host's notices keep only the newest of each kind beside it (its packets
// the feeder drops itself).
using PipelineEventSender = NoticeQueueSender<PortalEvent, newest_only_kind>;
using PipelineEventReceiver = NoticeQueueReceiver<PortalEvent, newest_only_kind>;
std::pair<PipelineEventSender, PipelineEventReceiver> make_pipeline_event_queue(Held bound);

}  // namespace pavrel
