#pragma once
// A viewer link connected over 127.0.0.1 to a scripted host, with one portal
// on window 10 whose stream the host has been asked to open. The test plays
// the host through `peer` and runs the portal's consumers on the handle.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/testing/scripted_host.hpp"

namespace pavrel::testing {

class PortalOverLoopback {
 public:
  // The link holds what the host sends to these bounds.
  explicit PortalOverLoopback(const ViewerBounds& bounds = ViewerBounds{});
  ~PortalOverLoopback();
  PortalOverLoopback(const PortalOverLoopback&) = delete;
  PortalOverLoopback& operator=(const PortalOverLoopback&) = delete;

  // The host sends a frame of this kind for the portal's stream.
  bool send_video(const VideoPacket& packet);
  bool send_sound(const SoundPacket& packet);
  bool send(const ControlMessage& message) { return peer->send(message); }
  // The viewer's next control message.
  ConnResult<ControlMessage> next_message() { return peer->next_message(); }

  // What the viewer's pipeline answered to video: acknowledgements, newest
  // last, and how many key frames it asked for.
  struct VideoReplies {
    std::vector<std::uint64_t> acks;
    std::size_t keyframe_requests = 0;
  };
  // The viewer's messages since the last read, up to a resize queued now
  // (behind everything the pipeline has sent so far): call it once the
  // pipeline has handled the packets. Acknowledgements waiting to be written
  // give way to newer ones, so a burst may be answered by fewer than one a
  // packet, but each is newer than the one before; anything else fails.
  VideoReplies video_replies();

  ScriptedHost host;
  std::shared_ptr<ViewerLink> link;
  std::optional<HostPeer> peer;
  std::shared_ptr<PortalHandle> portal;
  std::uint32_t stream = 0;
};

}  // namespace pavrel::testing
