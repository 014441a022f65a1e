#pragma once
// The host's wait at the relay: one waiting connection at a time, pinged
// every period, starting a pair for each notice while fewer than the limit
// run, and a new attempt after the delay its end calls for.

#include "relay/relay_context.hpp"

namespace pavrel::relay {

// Waits at the relay again and again until the runtime stops.
asio::awaitable<void> wait_at_relay(RelayContext& context);

}  // namespace pavrel::relay
