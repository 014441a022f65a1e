#pragma once
// What a session's reader may have read and not yet seen handled: at most
// so many inputs (control messages and file bytes) and so many bytes of
// their frames, or one larger frame when nothing else waits. The reader
// stops reading the socket while the budget is spent, so the peer's own
// connection holds it back, whatever it sends.

#include <condition_variable>
#include <cstddef>
#include <cstdint>

#include "pavrel/base/guarded.hpp"
#include "pavrel/base/queue.hpp"

namespace pavrel {

inline constexpr std::uint64_t kReadBudgetLimit = 4'194'304;
inline constexpr std::size_t kReadBudgetMessages = 1024;

class ReadBudget {
 public:
  explicit ReadBudget(Held limit = Held{kReadBudgetMessages, kReadBudgetLimit}) : limit_(limit) {}

  // The reader, before it posts one input of n bytes: waits while the budget
  // is open, something is queued, and one more input or n more bytes would
  // pass the limit; then counts it, unless the budget has closed.
  void take(std::uint64_t n);
  // The session loop, once it has handled one input of n bytes: lowers the
  // counts (not below 0) and wakes every waiting reader.
  void give_back(std::uint64_t n);
  // The session has ended: no reader waits any more, and nothing more is
  // counted.
  void close();

  [[nodiscard]] Held queued();
  // The most that was ever queued: what the peer made this computer hold.
  [[nodiscard]] Held most();
  // How many readers wait in take now: a reader the budget holds back, seen
  // from outside.
  [[nodiscard]] std::size_t waiting();

 private:
  struct State {
    Held queued;
    Held most;
    std::size_t waiting = 0;
    bool closed = false;
  };
  const Held limit_;
  Guarded<State> state_{"budget"};
  std::condition_variable changed_;
};

}  // namespace pavrel
