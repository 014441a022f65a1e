#include "pavrel/core/host/session_sound.hpp"

#include <utility>

namespace pavrel {
namespace {

// The platform's capture as the sound thread reads it.
class PlatformSamples final : public SampleSource {
 public:
  explicit PlatformSamples(std::unique_ptr<SoundSource> source) : source_(std::move(source)) {}
  std::optional<std::vector<float>> read(std::chrono::milliseconds timeout) override { return source_->read(timeout); }

 private:
  std::unique_ptr<SoundSource> source_;
};

// The thread's ways out: the window's capture through the backend, its
// reports into the session's inbox, its packets to the writer.
SoundStreamLinks sound_links(std::uint32_t stream_id, RemoteWindow window, const StreamContext& context) {
  SoundStreamLinks links;
  links.capture = [backend = context.backend,
                   window = std::move(window)]() -> std::expected<std::unique_ptr<SampleSource>, std::string> {
    auto source = backend->capture_app_sound(window);
    if (!source) return std::unexpected(std::move(source.error()));
    return std::make_unique<PlatformSamples>(std::move(*source));
  };
  links.started = [inbox = context.inbox, stream_id] { return inbox.send(SessionInput::SoundStarted{stream_id}); };
  links.failed = [inbox = context.inbox, stream_id](std::string reason) {
    (void)inbox.send(SessionInput::SoundFailed{stream_id, SoundState::Unavailable{std::move(reason)}});
  };
  // A packet made while the writer's queue is over its bound is dropped:
  // its sequence number still counts, so the viewer's jitter buffer sees
  // the gap and rides over it, and a viewer that reads slower than the
  // sound keeps its session with gaps in its sound.
  links.send = [writer = context.writer, bound = context.writer_bound](SoundPacket packet) {
    if (held_within(writer.gauge().held(), bound)) send_record(writer, FrameKind::Sound, packet.serialize());
  };
  return links;
}

}  // namespace

void SessionSound::opened(std::uint32_t stream_id, std::string bundle_id, std::uint64_t opening) {
  StreamSound& sound = sounds_[stream_id];
  sound = StreamSound{};
  sound.bundle_id = std::move(bundle_id);
  sound.opening = opening;
}

void SessionSound::start(std::uint32_t stream_id, HostStreams& streams, const SessionLinks& links) {
  apply(stream_id, start_sound(sounds_, stream_id), streams, links);
}

void SessionSound::closed(std::uint32_t stream_id, HostStreams& streams, const SessionLinks& links) {
  apply(stream_id, sound_closed(sounds_, stream_id), streams, links);
}

void SessionSound::set(const ControlMessage::SetSound& message, HostStreams& streams, const SessionLinks& links) {
  if (!streams.contains(message.streamID)) return;
  apply(message.streamID, set_sound(sounds_, message.streamID, message.on), streams, links);
}

void SessionSound::started(std::uint32_t stream_id, HostStreams& streams, const SessionLinks& links) {
  auto found = streams.find(stream_id);
  if (found == streams.end()) return;
  // A report from a thread stopped since (the sound was turned off) finds
  // the rules ignoring it.
  if (found->second.sound) found->second.sound->started = true;
  apply(stream_id, sound_started(sounds_, stream_id), streams, links);
}

void SessionSound::failed(std::uint32_t stream_id, SoundState state, HostStreams& streams,
                          const SessionLinks& links) {
  if (!streams.contains(stream_id)) return;
  apply(stream_id, sound_failed(sounds_, stream_id, std::move(state)), streams, links);
}

void SessionSound::apply(std::uint32_t stream_id, SoundActions actions, HostStreams& streams,
                         const SessionLinks& links) {
  const auto found = streams.find(stream_id);
  if (found != streams.end()) {
    HostStream& stream = found->second;
    if (actions.stop_worker && stream.sound) {
      stream.sound->stop();
      stream.sound.reset();
    }
    if (actions.start_worker) {
      StreamContext context{links.writer,        links.inbox,   links.created,          links.options.clock,
                            links.backend,       links.options.activity, links.options.bounds.writer};
      auto worker = start_sound_stream(stream_id, sound_links(stream_id, stream.window, context));
      if (worker) {
        stream.sound.emplace(std::move(*worker));
      } else {
        // A stream whose sound cannot have its thread fails as one whose
        // picture cannot: the session removes it when it takes this up.
        (void)links.inbox.send(SessionInput::StreamFailed{stream_id, kStreamNotStarted});
      }
    }
  }
  for (const auto& flag : actions.sending) {
    const auto sending = streams.find(flag.stream_id);
    if (sending != streams.end() && sending->second.sound) sending->second.sound->set_sending(flag.sending);
  }
  for (auto& notice : actions.notices)
    links.send(ControlMessage::SoundState{notice.stream_id, std::move(notice.state)});
}

}  // namespace pavrel
