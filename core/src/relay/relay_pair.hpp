#pragma once
// One pair the relay names: a fresh ticket, a connection to the pair that
// waits for "go", and a bridge to the host's own web listener on loopback.

#include <string>

#include "relay/relay_context.hpp"

namespace pavrel::relay {

// Starts the pair on the runtime, to run to its end (every failure ends it
// quietly), unless the pairs running are at their limit: then the notice is
// passed over.
void start_pair_task(RelayContext& context, std::string relay, std::string pair);

}  // namespace pavrel::relay
