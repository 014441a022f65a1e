#pragma once
// The system's memory for what a peer's bytes ask for, as a test scripts
// it: while this lives, a buffer that one connection's reader grows for the
// peer's frame past `bytes` is refused, as a system short of memory would
// refuse it, so that a row sees that connection fail (and the rest serve
// on) without exhausting the machine. The bound is the process's.

#include <cstddef>

namespace pavrel::testing {

class PeerBufferBound {
 public:
  explicit PeerBufferBound(std::size_t bytes);
  // Gives the answers back to the system.
  ~PeerBufferBound();
  PeerBufferBound(const PeerBufferBound&) = delete;
  PeerBufferBound& operator=(const PeerBufferBound&) = delete;
};

}  // namespace pavrel::testing
