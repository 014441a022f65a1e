#pragma once
// One pair the relay names: a fresh ticket, a connection to the pair that
// waits for "go", and a bridge to the host's own web listener on loopback.

#include <string>

#include "relay/relay_context.hpp"

namespace pavrel::relay {

// Runs the pair to its end; every failure ends it quietly.
asio::awaitable<void> run_pair_task(RelayContext& context, std::string relay, std::string pair);

}  // namespace pavrel::relay
