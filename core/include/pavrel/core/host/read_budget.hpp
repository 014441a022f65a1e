#pragma once
// The file bytes a session's reader may have waiting in the inbox: at most
// 4 MiB, or one larger frame when nothing else waits. The reader stops
// reading the socket while the budget is spent, so TCP holds the viewer back.

#include <condition_variable>
#include <cstdint>

#include "pavrel/base/guarded.hpp"

namespace pavrel {

inline constexpr std::uint64_t kReadBudgetLimit = 4'194'304;

class ReadBudget {
 public:
  // The reader, before it posts n file bytes: waits while the budget is open,
  // something is queued and n more would pass the limit; then counts them.
  void take(std::uint64_t n);
  // The session loop, once it has handled n file bytes: lowers the count (not
  // below 0) and wakes every waiting reader.
  void give_back(std::uint64_t n);
  // The session has ended: no reader waits any more.
  void close();

  [[nodiscard]] std::uint64_t queued();

 private:
  struct State {
    std::uint64_t queued = 0;
    bool closed = false;
  };
  Guarded<State> state_{"budget"};
  std::condition_variable changed_;
};

}  // namespace pavrel
