#pragma once
// The relay client's times and sizes: what its connections, its wait and
// its pairs share, and what its tests measure against.

#include <chrono>
#include <cstddef>

namespace pavrel {

// Opening a connection to the relay, and a pair's wait for "go", give up
// after this long.
inline constexpr std::chrono::seconds kRelayOpenLimit{35};
inline constexpr std::chrono::seconds kRelayPingPeriod{60};
// The largest WebSocket message taken on a pair connection: a whole frame of
// the peer protocol (64 MiB) with the overhead of its encrypted records, and
// room to spare. The waiting connection carries only short texts.
inline constexpr std::size_t kPairMessageLimit = 80u * 1024 * 1024;
inline constexpr std::size_t kWaitMessageLimit = 1u * 1024 * 1024;
// The pairs running at once: a notice past it is passed over (that browser
// does not get through and may ask again). The web listener itself takes no
// more connections than this while they start.
inline constexpr std::size_t kRelayPairLimit = 32;
// The most a pair holds of one message before "go", which is a short text:
// a text up to this long is read whole and may be the go; a longer text and
// every binary message are read through this much and dropped. What all
// pairs hold before go stays under kRelayPairLimit times this, whatever the
// relay sends.
inline constexpr std::size_t kGoTextLimit = 65'536;
// Bytes read from the loopback connection at once, each read one message.
inline constexpr std::size_t kBridgeChunk = 65'536;
// The most of a relay's message held at once on its way to the host, and
// written to the loopback connection at once: a message up to this size
// (a file chunk's frame nearly) goes in one write, a longer one in pieces.
inline constexpr std::size_t kBridgePiece = 262'144;

}  // namespace pavrel
