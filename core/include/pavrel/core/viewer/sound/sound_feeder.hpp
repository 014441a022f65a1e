#pragma once
// The first consumer of a portal's events.

#include <memory>

#include "pavrel/core/viewer/link/portal_backlog.hpp"
#include "pavrel/core/viewer/link/portal_event.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"

namespace pavrel {

// The portal's sound feeder thread: keeps the sound events for the player,
// empties the buffer when the sound stops or the connection goes, and passes
// every other event on, in order. Ends when its events end, the portal has
// closed or the pipeline has ended (looked at before each event, so a closed
// portal's backlog is let go, not decoded or played), letting go of the hold
// and of `to_pipeline`. A video packet that finds `to_pipeline` past the
// backlog's bound (a decoder slower than the host sends) is dropped; past
// the same bound (the one `to_pipeline` was made with) the host's notices
// keep only the newest of each kind.
void run_sound_feeder(PortalEventReceiver events, std::shared_ptr<SoundPlayerHold> player,
                      PortalEventSender to_pipeline, std::shared_ptr<PortalBacklog> backlog);

}  // namespace pavrel
