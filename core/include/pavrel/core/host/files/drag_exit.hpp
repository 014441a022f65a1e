#pragma once
// The host's answer when a drag leaves a portal with the left button down:
// whether this computer is dragging files out of the stream's window, and if
// so an offer of them that the viewer can fetch.

#include <functional>
#include <string>

#include "pavrel/core/host/files/file_offers.hpp"
#include "pavrel/core/host/held_input.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel {

// For a session that found this computer unlocked. `held` is the stream's
// held input and `window` its window, both null for an unknown stream;
// `check_lock` is the session's lock check, asked again once files were
// caught (a lock then closes the stream: neither is touched after a check
// that found it locked). A caught drag ends the left button's hold: the
// drop happened in the portal, so the stream's end must not release the
// button on this computer.
DragAnswer answer_drag_exit(HeldInput* held, const RemoteWindow* window, const std::function<bool()>& check_lock,
                            PlatformBackend& backend, FileOffers& offers, const std::string& host_name);

}  // namespace pavrel
