#include "pavrel/testing/peer_buffer_bound.hpp"

#include "pavrel/base/peer_memory.hpp"

namespace pavrel::testing {

PeerBufferBound::PeerBufferBound(std::size_t bytes) { set_peer_buffer_limit(bytes); }

PeerBufferBound::~PeerBufferBound() { set_peer_buffer_limit(kNoPeerBufferLimit); }

}  // namespace pavrel::testing
