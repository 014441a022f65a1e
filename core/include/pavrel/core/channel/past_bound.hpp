#pragma once
// What a connection's writer queue does with each kind of control message
// once it holds its bound. Every kind is named in past_bound.cpp, so that a
// kind added to the protocol does not build until somebody has said which
// of these it is.

#include <cstdint>
#include <limits>

namespace pavrel {

class ControlMessage;

enum class PastBound {
  // Queued all the same: what sends it is bounded on its own (an answer to
  // a request that waits while the queue is over its bound, a message sent
  // once a stream, a session or a user's action).
  Queued,
  // Only the newest of its kind waits beside the queue: a state that a
  // newer one makes moot, or a request asked again.
  NewestOfKind,
  // Only the newest of its kind about one stream (one key per stream the
  // sender serves, and one shared by all others) waits beside the queue.
  NewestPerStream,
};

PastBound past_bound(const ControlMessage& message);

// The key that every message about a stream the sender does not serve
// shares: such messages, whatever stream id a peer names, take one slot.
inline constexpr std::uint64_t kAboutNoStream = std::numeric_limits<std::uint64_t>::max();

}  // namespace pavrel
