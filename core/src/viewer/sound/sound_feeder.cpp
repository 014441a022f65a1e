#include "pavrel/core/viewer/sound/sound_feeder.hpp"

namespace pavrel {

void run_sound_feeder(PortalEventReceiver events, std::shared_ptr<SoundPlayerHold> player,
                      PortalEventSender to_pipeline, std::shared_ptr<PortalBacklog> backlog) {
  const ChannelGauge pipeline_held = to_pipeline.gauge();
  for (;;) {
    auto event = events.recv();
    if (!event) return;
    // The portal has closed, or its pipeline has ended (its window went):
    // what is queued here is let go with this thread, not decoded or played.
    if (backlog->closed() || to_pipeline.is_closed()) return;
    if (auto* sound = event->get_if<PortalEvent::Sound>()) {
      (*player)->push_packet(sound->packet.opus);
      continue;
    }
    if (auto* state = event->get_if<PortalEvent::SoundState>()) {
      if (!state->state.is<SoundState::Playing>()) (*player)->clear_buffer();
      continue;
    }
    if (event->is<PortalEvent::Video>() && !backlog->takes_packet(pipeline_held.held())) {
      backlog->video_dropped();
      continue;
    }
    if (event->is<PortalEvent::ConnectionLost>() || event->is<PortalEvent::HostLocked>()) (*player)->clear_buffer();
    if (!to_pipeline.send(std::move(*event))) return;
  }
}

}  // namespace pavrel
