#pragma once
// Whether this computer's session is locked, asked of Windows at most every
// 100 ms however many sessions and threads ask: the answer is kept behind
// the lock labelled "lock", and concurrent callers wait for one query and
// share its answer. A failed query keeps the previous answer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"

namespace pavrel::win {

inline constexpr std::chrono::milliseconds kLockAnswerAge{100};

// The session-information record (WTSINFOEXW) as bytes: its level at 0, the
// level-1 record at 8 and that record's session flags at 8 in it. Level 1:
// locked when the flags are 0 (WTS_SESSIONSTATE_LOCK); another level: not
// locked. None when the bytes are too short to hold what is read.
std::optional<bool> session_locked_from_info(std::span<const std::uint8_t> info);

inline constexpr std::size_t kSessionInfoLevelOffset = 0;
inline constexpr std::size_t kSessionInfoRecordOffset = 8;
inline constexpr std::size_t kSessionFlagsOffset = 8;

class LockCache {
 public:
  // Gives the session's answer, or none when the query failed or gave no
  // buffer.
  using Query = std::function<std::optional<bool>()>;

  LockCache(std::shared_ptr<const Clock> clock, Query query);

  bool is_locked();

 private:
  struct State {
    std::optional<Clock::Instant> checked_at;
    bool locked = false;
  };
  std::shared_ptr<const Clock> clock_;
  Query query_;
  Guarded<State> state_;
};

}  // namespace pavrel::win
