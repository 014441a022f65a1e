#include "pavrel/core/viewer/link/link_dispatch.hpp"

#include <tuple>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/viewer/link/link_core.hpp"
#include "pavrel/core/viewer/transfer/receive_files.hpp"

namespace pavrel {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The event goes only to the portal whose open stream has the id; with no
// such portal, or one that has gone, it is dropped.
void to_stream_portal(LinkState& state, std::uint32_t stream_id, PortalEvent event) {
  if (PortalEntry* entry = portal_of_stream(state, stream_id)) (void)entry->events.send(std::move(event));
}

// A packet goes to the portal whose open stream has the id only while the
// portal's queue is within its bound: a host that sends faster than the
// portal takes its packets, ignoring the flow control, loses them instead
// of growing the queue. A dropped picture breaks the stream until a key
// frame, which the portal asks for once it has caught up.
void packet_to_stream_portal(LinkState& state, std::uint32_t stream_id, PortalEvent event) {
  PortalEntry* entry = portal_of_stream(state, stream_id);
  if (entry == nullptr) return;
  if (!entry->backlog->takes_packet(entry->events.gauge().held())) {
    if (event.is<PortalEvent::Video>()) entry->backlog->video_dropped();
    return;
  }
  (void)entry->events.send(std::move(event));
}

// Taken only shortly after the user's own input in one of this link's
// portals, trimmed, and only when there is a clipboard to write to.
void take_host_clipboard(LinkCore& link, ClipboardPayload payload) {
  if (!link.has_recent_input()) return;
  auto trimmed = sanitize_clipboard_payload(std::move(payload));
  if (trimmed && link.platform()) link.platform()->write_clipboard(*trimmed);
}

// Files copied on the host come here only shortly after the user's own
// input, up to 1 GB, and never while files are on their way elsewhere; a
// newer copy replaces one still running.
void take_host_files(LinkCore& link, ControlMessage::ClipboardFiles files) {
  if (!link.has_recent_input()) return;
  const std::shared_ptr<ViewerPlatform>& platform = link.platform();
  if (!platform) return;
  std::uint64_t id = 0;
  CancelFlag cancel;
  std::uint32_t sequence = 0;
  const std::uint64_t total = offered_total(files.offer.files);
  {
    auto held = link.lock_state();
    LinkState& state = *held;
    const std::optional<std::uint64_t> target =
        state.last_input ? std::optional<std::uint64_t>(state.last_input->portal_id) : std::nullopt;
    const std::string what = files_name_text(files.offer.files);
    if (total > kBringLimit) {
      state.notice_to_portal(target, "Copied " + what + " on " + state.host_name + ". That's more than 1 GB, so it stays there.",
                             false, false);
      return;
    }
    if (state.transfer && state.transfer->kind != TransferKind::Copy) {
      state.notice_to_portal(
          target, "Copied " + what + " on " + state.host_name + ", but other files are on their way, so it stays there.",
          false, false);
      return;
    }
    if (state.transfer) state.transfer->cancel->store(true);
    sequence = platform->clipboard_sequence();
    std::tie(id, cancel) = link.begin_transfer(state, TransferKind::Copy, what, target);
  }
  auto started = link.threads().try_start(run_receive_files_thread, link.shared_from_this(), platform, id, cancel,
                                         std::move(files.token), total, sequence);
  // Without a thread for it the copy fails with the system's words, as one
  // whose transfer broke does.
  if (!started) run_receive_files(link, *platform, id, sequence, TransferResult::Failed{started.error().message()});
}

void sound_state(LinkState& state, ControlMessage::SoundState& message) {
  PortalEntry* entry = portal_of_stream(state, message.streamID);
  if (entry == nullptr) return;
  const bool first = !entry->sound_state_seen;
  entry->sound_state_seen = true;
  const bool muted = entry->muted;
  (void)entry->events.send(PortalEvent::SoundState{std::move(message.state)});
  // A portal the user muted tells the host once per stream.
  if (first && muted && state.writer) {
    send_control(*state.writer, ControlMessage::SetSound{message.streamID, false},
                 portal_id_of_stream(state, message.streamID).value_or(kAboutNoStream));
  }
}

void host_lock(LinkState& state, bool locked) {
  if (locked) {
    state.status = LinkStatus::Locked{};
    state.drop_windows();
    broadcast_portal_event(state, PortalEvent::HostLocked{});
    return;
  }
  if (!state.status.is<LinkStatus::Locked>()) return;
  state.status = LinkStatus::Connected{};
  if (state.writer) send_control(*state.writer, ControlMessage::ListWindows{});
  reopen_streams(state);
}

void stream_closed(LinkState& state, std::uint32_t stream_id) {
  PortalEntry* entry = portal_of_stream(state, stream_id);
  if (entry == nullptr) return;
  entry->stream.reset();
  (void)entry->events.send(PortalEvent::Closed{});
}

void control(LinkCore& link, ControlMessage message) {
  if (auto* clipboard = std::get_if<ControlMessage::Clipboard>(&message.value())) {
    take_host_clipboard(link, std::move(clipboard->payload));
    return;
  }
  if (auto* files = std::get_if<ControlMessage::ClipboardFiles>(&message.value())) {
    take_host_files(link, std::move(*files));
    return;
  }

  auto held = link.lock_state();
  LinkState& state = *held;
  std::visit(
      Overloaded{
          [&](ControlMessage::WindowList& list) { state.take_window_list(std::move(list.windows)); },
          [&](ControlMessage::Thumbnail& thumbnail) {
            state.take_thumbnail(thumbnail.windowID, std::move(thumbnail.jpeg));
          },
          [&](ControlMessage::AppIcon& icon) { state.take_app_icon(std::move(icon.bundleID), std::move(icon.png)); },
          [&](ControlMessage::StreamOpened& opened) {
            to_stream_portal(state, opened.streamID, PortalEvent::StreamOpened{std::move(opened.window)});
          },
          [&](ControlMessage::StreamGeometry& geometry) {
            to_stream_portal(state, geometry.streamID, PortalEvent::Geometry{std::move(geometry.window)});
          },
          [&](ControlMessage::TitleBar& bar) {
            to_stream_portal(state, bar.streamID, PortalEvent::TitleBar{std::move(bar.titleBar)});
          },
          [&](ControlMessage::InputRefused& refused) {
            to_stream_portal(state, refused.streamID, PortalEvent::InputRefused{refused.reason});
          },
          [&](ControlMessage::DragAnswer& answer) {
            to_stream_portal(state, answer.streamID, PortalEvent::DragAnswer{std::move(answer.answer)});
          },
          [&](ControlMessage::SoundState& sound) { sound_state(state, sound); },
          [&](ControlMessage::StreamEnded& ended) { stream_closed(state, ended.streamID); },
          [&](ControlMessage::StreamFailed& failed) { stream_closed(state, failed.streamID); },
          [&](ControlMessage::HostLock& lock) { host_lock(state, lock.isLocked); },
          [](auto&) {},
      },
      message.value());
}

}  // namespace

void handle_incoming(LinkCore& link, Incoming item) {
  std::visit(Overloaded{
                 [&](Incoming::Control& c) { control(link, std::move(c.message)); },
                 [&](Incoming::Video& video) {
                   const std::uint32_t stream = video.packet.stream_id;
                   packet_to_stream_portal(*link.lock_state(), stream, PortalEvent::Video{std::move(video.packet)});
                 },
                 [&](Incoming::Sound& sound) {
                   const std::uint32_t stream = sound.packet.stream_id;
                   packet_to_stream_portal(*link.lock_state(), stream, PortalEvent::Sound{std::move(sound.packet)});
                 },
                 // File contents travel on a transfer's own session, never on a link's.
                 [](Incoming::FileData&) {},
             },
             item.value());
}

}  // namespace pavrel
