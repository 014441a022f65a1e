#include "pavrel/testing/portal_over_loopback.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/proto/frame.hpp"
#include "pavrel/testing/noise_peers.hpp"

namespace pavrel::testing {

namespace {

constexpr std::uint8_t kViewer = 1;
constexpr std::uint8_t kHost = 2;

AccountLog shared_log() { return LogBuilder(identity(kViewer), "account").add(identity(kHost)).log(); }

}  // namespace

PortalOverLoopback::PortalOverLoopback(const ViewerBounds& bounds) : host(kHost, shared_log()) {
  LinkConfig config = LinkConfig::create();
  config.bounds = bounds;
  config.peer_options.name = "Viewer";
  config.label = "Desk";
  config.first_delay = std::chrono::milliseconds(10);
  auto clock = std::make_shared<ManualClock>();
  config.clock = clock;
  config.sleep = [clock](std::chrono::nanoseconds d) { clock->advance(d); };
  link = ViewerLink::start(host.address(), handle_for(identity(kViewer), shared_log()), std::move(config));
  auto accepted = host.accept();
  if (!accepted) {
    ADD_FAILURE() << accepted.error().message();
    return;
  }
  peer.emplace(std::move(*accepted));
  auto first = peer->next_message();  // the window list request
  EXPECT_TRUE(first.has_value());
  portal = std::make_shared<PortalHandle>(link->open_portal(10, 1.0));
  auto open = peer->next_message();
  if (!open || !open->is<ControlMessage::OpenStream>()) {
    ADD_FAILURE() << "the portal's stream was not asked for";
    return;
  }
  stream = open->get_if<ControlMessage::OpenStream>()->streamID;
}

PortalOverLoopback::~PortalOverLoopback() {
  link->stop();
  portal.reset();
  link->close();
  link.reset();
}

bool PortalOverLoopback::send_video(const VideoPacket& packet) {
  auto payload = packet.serialize();
  if (!payload) return false;
  return peer->write(encode_frame(FrameKind::Video, *payload));
}

PortalOverLoopback::VideoReplies PortalOverLoopback::video_replies() {
  portal->resize_window(1, 1);
  VideoReplies replies;
  for (;;) {
    auto message = peer->next_message();
    if (!message) {
      ADD_FAILURE() << "the viewer's resize never came: " << message.error().message();
      return replies;
    }
    if (message->is<ControlMessage::ResizeWindow>()) return replies;
    if (message->is<ControlMessage::RequestKeyframe>()) {
      ++replies.keyframe_requests;
    } else if (const auto* ack = message->get_if<ControlMessage::FrameAck>()) {
      if (!replies.acks.empty()) {
        EXPECT_GT(ack->ptsMicros, replies.acks.back()) << "an older acknowledgement";
      }
      replies.acks.push_back(ack->ptsMicros);
    } else {
      ADD_FAILURE() << "the viewer sent " << message->name();
    }
  }
}

bool PortalOverLoopback::send_sound(const SoundPacket& packet) {
  return peer->write(encode_frame(FrameKind::Sound, packet.serialize()));
}

}  // namespace pavrel::testing
