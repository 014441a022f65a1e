#pragma once
// What one decoded control message may hold, as a test scripts it: while
// this lives, a message that would hold more than `bytes` once decoded is
// refused as malformed, so that a row sees the refusal without building
// messages as large as the real limit. The limit is the process's.

#include <cstddef>

namespace pavrel::testing {

class ControlMessageBound {
 public:
  explicit ControlMessageBound(std::size_t bytes);
  // Gives the process its own limit back.
  ~ControlMessageBound();
  ControlMessageBound(const ControlMessageBound&) = delete;
  ControlMessageBound& operator=(const ControlMessageBound&) = delete;
};

}  // namespace pavrel::testing
