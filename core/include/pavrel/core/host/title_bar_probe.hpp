#pragma once
// Looks for a window's title bar on a thread of its own (the search may take
// a while) and posts what it found to the session's inbox.

#include <cstdint>
#include <memory>

#include "pavrel/base/queue.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/core/host/session_input.hpp"

namespace pavrel {

void run_title_bar_probe(std::shared_ptr<PlatformBackend> backend, Sender<SessionInput> inbox, RemoteWindow window,
                         std::uint32_t stream_id);

}  // namespace pavrel
