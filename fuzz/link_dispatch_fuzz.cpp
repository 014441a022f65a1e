// Items from the host through a link's dispatch, on a link with portals and
// a writer queue but no socket. The input is a list of chunks: a kind byte,
// a 2-byte big-endian length and a payload. Kinds below 0xF0 are frame
// kinds whose payload goes through decode_incoming and handle_incoming;
// 0xF0 and up are portal operations that move the streams meanwhile.
// Invariants: an event that names a stream reaches only the portal whose
// open stream had that id; after HostLocked or ConnectionLost no stream is
// open; dispatch moves the status only between Connected and Locked; every
// message the link sends decodes again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/viewer/link/link_dispatch.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"

namespace {

using namespace pavrel;

class CountingPlatform final : public ViewerPlatform {
 public:
  void write_clipboard(const ClipboardPayload& payload) override {
    if (!payload.text && !payload.rtf && !payload.html && !payload.png) std::abort();  // trimmed to nothing
  }
  std::uint32_t clipboard_sequence() override { return 1; }
  PutFilesResult put_files_on_clipboard(const std::vector<std::filesystem::path>&) override {
    return PutFilesResult::Busy;
  }
  std::filesystem::path data_dir() override { return {}; }
  std::expected<void, IoError> mark_downloaded(const std::filesystem::path&) override { return {}; }
  std::optional<std::uint64_t> free_space(const std::filesystem::path&) override { return std::nullopt; }
};

// The stream an item names, if it names one.
std::optional<std::uint32_t> named_stream(const Incoming& item) {
  if (const auto* video = item.get_if<Incoming::Video>()) return video->packet.stream_id;
  if (const auto* sound = item.get_if<Incoming::Sound>()) return sound->packet.stream_id;
  const auto* control = item.get_if<Incoming::Control>();
  if (control == nullptr) return std::nullopt;
  return std::visit(
      [](const auto& message) -> std::optional<std::uint32_t> {
        using M = std::decay_t<decltype(message)>;
        if constexpr (requires { message.streamID; }) {
          return std::is_same_v<M, ControlMessage::StreamOpened> || std::is_same_v<M, ControlMessage::StreamGeometry> ||
                         std::is_same_v<M, ControlMessage::TitleBar> || std::is_same_v<M, ControlMessage::InputRefused> ||
                         std::is_same_v<M, ControlMessage::DragAnswer> || std::is_same_v<M, ControlMessage::SoundState> ||
                         std::is_same_v<M, ControlMessage::StreamEnded> || std::is_same_v<M, ControlMessage::StreamFailed>
                     ? std::optional<std::uint32_t>(message.streamID)
                     : std::nullopt;
        } else {
          return std::nullopt;
        }
      },
      control->message.value());
}

bool names_a_stream(const PortalEvent& event) {
  return !(event.is<PortalEvent::Notice>() || event.is<PortalEvent::ClearNotice>() ||
           event.is<PortalEvent::ConnectionLost>() || event.is<PortalEvent::HostLocked>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto clock = std::make_shared<ManualClock>();
  LinkConfig config;
  config.platform = std::make_shared<CountingPlatform>();
  config.clock = clock;
  auto link = ViewerLink::create(Address{"fuzz", 1}, nullptr, std::move(config));
  auto [writer, sent] = pavrel::testing::unbounded_writer_queue();
  {
    auto state = link->lock_state();
    state->host_machine_id = "host";
    state->capabilities = {"clipboard"};
    state->status = LinkStatus::Connected{};
    state->writer = writer;
  }
  std::vector<PortalHandle> portals;
  for (std::uint32_t window : {10u, 20u, 30u}) portals.push_back(link->open_portal(window, 1.0));
  portals[1].set_sound(false);

  std::size_t at = 0;
  while (at + 3 <= size) {
    const std::uint8_t kind = data[at];
    const std::size_t length = std::min<std::size_t>((std::size_t{data[at + 1]} << 8) | data[at + 2], size - at - 3);
    const std::span<const std::uint8_t> payload(data + at + 3, length);
    at += 3 + length;

    if (kind >= 0xF0) {
      PortalHandle& portal = portals[(kind & 0x0F) % portals.size()];
      const std::uint8_t arg = payload.empty() ? 0 : payload[0];
      switch (arg % 6) {
        case 0: portal.send_input(InputEvent::MouseMove{}); break;
        case 1: portal.set_backing_scale(1.0 + arg / 64); break;
        case 2: portal.set_sound((arg & 0x40) != 0); break;
        case 3: clock->advance(std::chrono::milliseconds(arg * 50)); break;
        case 4: portal.ack_frame(arg, 1); break;
        case 5:
          portal.close();
          portal = link->open_portal(arg, 1.0);
          break;
      }
      continue;
    }

    auto item = decode_incoming(kind, payload);
    if (!item) continue;
    const auto named = named_stream(*item);
    std::map<std::uint64_t, std::optional<std::uint32_t>> before;
    LinkStatus status_before;
    {
      auto state = link->lock_state();
      for (const auto& [id, entry] : state->portals) before[id] = entry.stream;
      status_before = state->status;
    }
    const bool unlock = item->get_if<Incoming::Control>() != nullptr &&
                        item->get_if<Incoming::Control>()->message == ControlMessage(ControlMessage::HostLock{false});

    handle_incoming(*link, std::move(*item));

    bool broadcast = false;
    for (PortalHandle& portal : portals) {
      while (auto event = portal.events().try_recv()) {
        if (event->is<PortalEvent::HostLocked>() || event->is<PortalEvent::ConnectionLost>()) broadcast = true;
        if (!names_a_stream(*event)) continue;
        if (!named || before.at(portal.portal_id()) != named) std::abort();  // reached a portal not on that stream
      }
    }
    auto state = link->lock_state();
    if (broadcast) {
      for (const auto& [id, entry] : state->portals) {
        if (entry.stream) std::abort();
      }
    }
    const LinkStatus& now = state->status;
    if (!now.is<LinkStatus::Connected>() && !now.is<LinkStatus::Locked>()) std::abort();
    if (status_before.is<LinkStatus::Locked>() && now.is<LinkStatus::Connected>() && !unlock) std::abort();
  }

  while (auto item = sent.try_recv()) {
    const Bytes* frame = frame_of(*item);
    if (frame == nullptr) std::abort();
    Bytes bytes = *frame;
    auto decoded = decode_frame(bytes);
    if (!decoded || !std::holds_alternative<Frame>(*decoded)) std::abort();
    if (!decode_control_message(std::get<Frame>(*decoded).payload)) std::abort();
  }
  return 0;
}
