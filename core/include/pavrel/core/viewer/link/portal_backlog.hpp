#pragma once
// What the stages of one portal (the link, the sound feeder, the video
// pipeline) share about what its host sends: how much each queue between
// them may hold, whether video was dropped since the decoder last caught
// up, and whether the portal has closed. A host within its flow control
// never comes near the bound; one that ignores it has its packets dropped,
// and its notices reduced to the newest of each kind, rather than queued
// without end.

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

  // The portal has closed: what its queues still hold is for nobody, and
  // the stages let it go instead of decoding or playing it.
  void close() { closed_.store(true, std::memory_order_release); }
  [[nodiscard]] bool closed() const { return closed_.load(std::memory_order_acquire); }

 private:
  const Held bound_;
  std::atomic<bool> video_dropped_{false};
  std::atomic<bool> closed_{false};
};

// The bytes of the host's packet an event carries (none for the others,
// which the count of items bounds): the measure of a portal's queues.
std::uint64_t portal_event_bytes(const PortalEvent& event);

// The key of an event that says how things stand now (the stream's
// opening, geometry and title bar, its sound, a refusal of input, the
// notice line, a drag's answer, the connection's loss, the host's lock, the
// stream's end), of which only the newest matters; none for the host's
// packets, each of which counts. Every kind of event is classified here: a
// kind added to PortalEvent does not build until it is.
std::optional<NoticeKey> newest_only_kind(const PortalEvent& event);

// A queue between two stages of a portal: the link's to the sound feeder,
// and the feeder's to the video pipeline. It counts its items and the bytes
// of the host's packets. Past `bound` an event with a key waits beside it,
// replacing the one of its key, so whatever the host sends the queue holds
// no more than the bound and one event of each key; the host's packets are
// dropped before they are sent instead (takes_packet).
using PortalEventSender = NoticeQueueSender<PortalEvent, newest_only_kind>;
using PortalEventReceiver = NoticeQueueReceiver<PortalEvent, newest_only_kind>;
std::pair<PortalEventSender, PortalEventReceiver> make_portal_event_queue(Held bound);

}  // namespace pavrel
