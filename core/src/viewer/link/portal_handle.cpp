#include "pavrel/core/viewer/link/portal_handle.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>

#include "pavrel/core/viewer/link/link_core.hpp"
#include "pavrel/core/viewer/transfer/receive_files.hpp"

namespace pavrel {

namespace {

// How often a drag waiting for the transfer slot looks again.
constexpr std::chrono::milliseconds kFetchWaitLook{250};

}  // namespace

PortalHandle::PortalHandle(PortalEventReceiver events, std::shared_ptr<PortalBacklog> backlog,
                           std::shared_ptr<LinkCore> link, std::uint64_t portal_id)
    : events_(std::move(events)), backlog_(std::move(backlog)), link_(std::move(link)), portal_id_(portal_id) {}

template <class Make>
void PortalHandle::send_for_stream(Make&& make) {
  auto state = link_->lock_state();
  auto found = state->portals.find(portal_id_);
  if (found == state->portals.end() || !found->second.stream || !state->writer) return;
  // Keyed by the portal, not its stream: every unlock of the host gives the
  // portal a new stream, and an ask about the stream it replaced is moot.
  send_control(*state->writer, std::forward<Make>(make)(*found->second.stream), portal_id_);
}

void PortalHandle::send_input(const InputEvent& event) {
  const auto now = link_->clock().now();
  link_->lock_state()->last_input = LastInput{portal_id_, now};
  send_for_stream([&](std::uint32_t stream) { return ControlMessage::Input{stream, event}; });
}

void PortalHandle::ack_frame(std::uint32_t stream_id, std::uint64_t pts_micros) {
  auto state = link_->lock_state();
  auto found = state->portals.find(portal_id_);
  if (found == state->portals.end() || found->second.stream != stream_id || !state->writer) return;
  const std::shared_ptr<PendingAck>& pending = found->second.pending_ack;
  {
    auto waiting = pending->lock();
    const bool queued = waiting->has_value();
    *waiting = pts_micros;
    if (queued) return;
  }
  // Made as the writer reaches it, from the newest by then. Past the
  // writer's bound it waits beside the queue under the portal's key: a host
  // that makes the portal open stream after stream, each acknowledged once,
  // has the newest stream's acknowledgement replace the one that waits.
  const bool sent = state->writer->send(WriterItem::Latest{
      [pending, stream_id]() -> std::optional<Bytes> {
        const std::optional<std::uint64_t> newest = std::exchange(*pending->lock(), std::nullopt);
        if (!newest) return std::nullopt;
        return control_frame(ControlMessage::FrameAck{stream_id, *newest});
      },
      past_bound_key(ControlMessage::FrameAck{stream_id, pts_micros}, portal_id_)});
  // A writer that has ended takes nothing more; the next session's stream
  // has an acknowledgement of its own.
  if (!sent) pending->lock()->reset();
}

void PortalHandle::request_keyframe() {
  send_for_stream([](std::uint32_t stream) { return ControlMessage::RequestKeyframe{stream}; });
}

void PortalHandle::resize_window(double width, double height) {
  send_for_stream([&](std::uint32_t stream) { return ControlMessage::ResizeWindow{stream, Size{width, height}}; });
}

void PortalHandle::set_backing_scale(double scale) {
  auto state = link_->lock_state();
  auto found = state->portals.find(portal_id_);
  if (found == state->portals.end() || found->second.backing_scale == scale) return;
  PortalEntry& entry = found->second;
  entry.backing_scale = scale;
  const auto old = entry.stream;
  entry.stream.reset();
  if (old && state->writer) send_control(*state->writer, ControlMessage::CloseStream{*old});
  open_stream_for_portal(*state, portal_id_);
}

void PortalHandle::set_sound(bool on) {
  auto state = link_->lock_state();
  auto found = state->portals.find(portal_id_);
  if (found == state->portals.end()) return;
  PortalEntry& entry = found->second;
  entry.muted = !on;
  if (entry.sound_state_seen && entry.stream && state->writer) {
    send_control(*state->writer, ControlMessage::SetSound{*entry.stream, on}, portal_id_);
  }
}

void PortalHandle::drag_exited() {
  send_for_stream([](std::uint32_t stream) { return ControlMessage::DragExited{stream}; });
}

void PortalHandle::send_clipboard(ClipboardPayload payload) {
  if (!host_can("clipboard")) return;
  auto trimmed = sanitize_clipboard_payload(std::move(payload));
  if (!trimmed) return;
  // Encoding a large payload must not hold up the link, so the message is
  // sent on a copy of the writer taken under the lock.
  const std::optional<WriterSender> writer = link_->lock_state()->writer;
  if (writer) send_control(*writer, ControlMessage::Clipboard{std::move(*trimmed)});
}

bool PortalHandle::host_can(std::string_view word) {
  auto state = link_->lock_state();
  if (!state->host_machine_id) return true;
  return std::find(state->capabilities.begin(), state->capabilities.end(), word) != state->capabilities.end();
}

bool PortalHandle::host_is_mac() { return link_->lock_state()->host_platform == Platform::macOS; }

void PortalHandle::cancel_transfer() {
  auto state = link_->lock_state();
  if (state->transfer) state->transfer->cancel->store(true);
}

void PortalHandle::fetch_dragged_files(OneshotSender<TransferResult> sink, const std::string& token,
                                       const FileOffer& offer) {
  const std::shared_ptr<ViewerPlatform> platform = link_->platform();
  if (!platform) {
    (void)std::move(sink).send(TransferResult::Failed{"This computer can't take files."});
    return;
  }
  const std::string what = files_name_text(offer.files);
  std::uint64_t id = 0;
  CancelFlag cancel;
  bool told = false;
  for (;;) {
    {
      auto state = link_->lock_state();
      if (link_->stop_requested()) {
        (void)std::move(sink).send(TransferResult::Stopped{});
        return;
      }
      if (!state->transfer) {
        std::tie(id, cancel) = link_->begin_transfer(*state, TransferKind::Bring, what, portal_id_);
        break;
      }
      if (!told) state->notice_to_portal(portal_id_, transfer_busy_text(state->host_name), true, false);
      told = true;
    }
    std::this_thread::sleep_for(kFetchWaitLook);
  }
  TransferResult result =
      receive_offered_files(*link_, *platform, kDraggedFolder, id, cancel, token, offered_total(offer.files));
  {
    auto state = link_->lock_state();
    if (state->transfer && state->transfer->id == id) state->transfer.reset();
    if (result.is<TransferResult::Done>()) {
      state->send_to_portal(portal_id_, PortalEvent::ClearNotice{});
    } else if (result.is<TransferResult::Stopped>()) {
      state->notice_to_portal(portal_id_, "Stopped bringing " + what + ".", false, false);
    } else {
      state->notice_to_portal(portal_id_,
                              "Couldn't bring " + what + " from " + state->host_name + ". " +
                                  result.get_if<TransferResult::Failed>()->text,
                              false, false);
    }
  }
  (void)std::move(sink).send(std::move(result));
}

void PortalHandle::close() {
  backlog_->close();
  send_for_stream([](std::uint32_t stream) { return ControlMessage::CloseStream{stream}; });
  link_->lock_state()->portals.erase(portal_id_);
}

}  // namespace pavrel
