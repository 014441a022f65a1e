// The sound of a session's streams: starting and stopping each stream's
// sound thread, and letting one stream per application play, as the sound
// rules decide.

#include <utility>

#include "pavrel/core/host/host_session.hpp"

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
  links.send = [writer = context.writer](SoundPacket packet) {
    send_record(writer, FrameKind::Sound, packet.serialize());
  };
  return links;
}

}  // namespace

void HostSession::start_sound(std::uint32_t stream_id) { apply_sound(stream_id, pavrel::start_sound(sounds_, stream_id)); }

void HostSession::assign_sound() { apply_sound(0, pavrel::assign_sound(sounds_)); }

void HostSession::set_sound(const ControlMessage::SetSound& message) {
  if (!streams_.contains(message.streamID)) return;
  apply_sound(message.streamID, pavrel::set_sound(sounds_, message.streamID, message.on));
}

void HostSession::sound_started(std::uint32_t stream_id) {
  auto found = streams_.find(stream_id);
  if (found == streams_.end()) return;
  // A report from a thread stopped since (the sound was turned off) finds
  // the rules ignoring it.
  if (found->second.sound) found->second.sound->started = true;
  apply_sound(stream_id, pavrel::sound_started(sounds_, stream_id));
}

void HostSession::sound_failed(std::uint32_t stream_id, SoundState state) {
  if (!streams_.contains(stream_id)) return;
  apply_sound(stream_id, pavrel::sound_failed(sounds_, stream_id, std::move(state)));
}

void HostSession::apply_sound(std::uint32_t stream_id, SoundActions actions) {
  const auto found = streams_.find(stream_id);
  if (found != streams_.end()) {
    HostStream& stream = found->second;
    if (actions.stop_worker && stream.sound) {
      stream.sound->stop();
      stream.sound.reset();
    }
    if (actions.start_worker) {
      StreamContext context{writer_, inbox_, created_, options_.clock, backend_, options_.activity};
      stream.sound.emplace(start_sound_stream(stream_id, sound_links(stream_id, stream.window, context)));
    }
  }
  for (const auto& flag : actions.sending) {
    const auto sending = streams_.find(flag.stream_id);
    if (sending != streams_.end() && sending->second.sound) sending->second.sound->set_sending(flag.sending);
  }
  for (auto& notice : actions.notices) send(ControlMessage::SoundState{notice.stream_id, std::move(notice.state)});
}

}  // namespace pavrel
